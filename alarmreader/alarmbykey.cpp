// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmbykey.h"

#include <QByteArray>
#include <QString>

namespace {

// Each followed by the alarm's key, a number.
const char *const CountAlarm = "SELECT COUNT(*) FROM Alarmes WHERE ID_Primkey = ";
const char *const DeleteAlarm = "DELETE FROM Alarmes WHERE ID_Primkey = ";

} // namespace

namespace AlarmByKey {

PatientAlarms::Result count(qlonglong key)
{
    // Kept in a named local because constData() points into its buffer, which has to live until
    // countWith() returns.
    const QByteArray what = "effacer une alarme : l'alarme " + QByteArray::number(key)
                            + " n'a pas pu être lue";
    // The key is a qlonglong, so the text appended to the statement is digits with at most a minus
    // sign and needs no quoting.
    return PatientAlarms::countWith(QLatin1String(CountAlarm) + QString::number(key),
                                    what.constData());
}

PatientAlarms::Result remove(qlonglong key)
{
    const QByteArray what = "effacer une alarme : l'alarme " + QByteArray::number(key)
                            + " n'a pas été effacée";
    // Same assembly as count(): the key ends the statement, so its condition compares ID_Primkey
    // with that one number.
    return PatientAlarms::removeWith(QLatin1String(DeleteAlarm) + QString::number(key),
                                     what.constData());
}

} // namespace AlarmByKey
