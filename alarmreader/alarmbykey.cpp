// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmbykey.h"

#include <QByteArray>
#include <QString>

#include "shared/alarmstore.h"

namespace AlarmByKey {

// Both functions hand a statement on one alarm, built by AlarmStore, to a PatientAlarms helper
// that runs it; only the key and the failure wording are set here.
DbResult<qlonglong> count(Session &session, qlonglong key)
{
    const QByteArray what = "effacer une alarme : l'alarme " + QByteArray::number(key)
                            + " n'a pas pu être lue";
    // constData() points into what, which must outlive the call.
    return PatientAlarms::countWith(session, AlarmStore::countAlarm(key), what.constData());
}

DbResult<qlonglong> remove(Session &session, qlonglong key)
{
    // Worded apart from the count's text, so a failed delete is not taken for a failed read.
    const QByteArray what = "effacer une alarme : l'alarme " + QByteArray::number(key)
                            + " n'a pas été effacée";
    return PatientAlarms::removeWith(session, AlarmStore::deleteAlarm(key), what.constData());
}

} // namespace AlarmByKey
