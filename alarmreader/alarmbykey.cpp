// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmbykey.h"

#include <QByteArray>
#include <QString>

#include "shared/alarmstore.h"

namespace AlarmByKey {

PatientAlarms::Result count(qlonglong key)
{
    const QByteArray what = "effacer une alarme : l'alarme " + QByteArray::number(key)
                            + " n'a pas pu être lue";
    return PatientAlarms::countWith(AlarmStore::countAlarm(key), what.constData());
}

PatientAlarms::Result remove(qlonglong key)
{
    const QByteArray what = "effacer une alarme : l'alarme " + QByteArray::number(key)
                            + " n'a pas été effacée";
    return PatientAlarms::removeWith(AlarmStore::deleteAlarm(key), what.constData());
}

} // namespace AlarmByKey
