// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmbykey.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/sqltext.h"

namespace {

// Each followed by the alarm's key, a number.
const char *const CountAlarm = "SELECT COUNT(*) FROM Alarmes WHERE ID_Primkey = ";
const char *const DeleteAlarm = "DELETE FROM Alarmes WHERE ID_Primkey = ";

} // namespace

namespace AlarmByKey {

PatientAlarms::Result count(qlonglong key)
{
    PatientAlarms::Result result;
    const QString statement = QLatin1String(CountAlarm) + QString::number(key);
    QSqlError failure;
    result.done = runRead(
        [&](QSqlError &error) {
            QSqlQuery query{QSqlDatabase()};
            if (!query.exec(statement) || !query.next()) {
                error = query.lastError();
                return false;
            }
            result.count = query.value(0).toLongLong();
            return true;
        },
        &failure);
    if (!result.done) {
        result.error = SqlText::errorText(failure);
        result.unreachable = isUnreachable(failure);
        qCWarning(lcReader, "effacer une alarme : l'alarme %lld n'a pas pu être lue : %s", key,
                  qUtf8Printable(result.error));
    }
    return result;
}

PatientAlarms::Result remove(qlonglong key)
{
    PatientAlarms::Result result;
    // The question before it may have stayed open a long time.
    if (!ensureConnection(&result.error)) {
        result.unreachable = true;
        return result;
    }
    QSqlQuery query{QSqlDatabase()};
    result.done = query.exec(QLatin1String(DeleteAlarm) + QString::number(key));
    if (!result.done) {
        result.error = SqlText::errorText(query.lastError());
        qCWarning(lcReader, "effacer une alarme : l'alarme %lld n'a pas été effacée : %s", key,
                  qUtf8Printable(result.error));
        return result;
    }
    result.count = query.numRowsAffected();
    return result;
}

} // namespace AlarmByKey
