// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/patientalarms.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "alarmreader/alarmrows.h"
#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/sqltext.h"

namespace PatientAlarms {

Result countWith(const QString &statement, const char *what)
{
    Result result;
    const AlarmRows::Count counted = AlarmRows::countOf(statement);
    result.done = counted.ok;
    result.count = counted.count;
    if (!result.done) {
        result.error = SqlText::errorText(counted.error);
        result.unreachable = isUnreachable(counted.error);
        qCWarning(lcReader, "%s : %s", what, qUtf8Printable(result.error));
    }
    return result;
}

Result removeWith(const QString &statement, const char *what)
{
    Result result;
    // The question before it may have stayed open a long time.
    if (!ensureConnection(&result.error)) {
        result.unreachable = true;
        return result;
    }
    QSqlQuery query{QSqlDatabase()};
    result.done = query.exec(statement);
    if (!result.done) {
        result.error = SqlText::errorText(query.lastError());
        qCWarning(lcReader, "%s : %s", what, qUtf8Printable(result.error));
        return result;
    }
    result.count = query.numRowsAffected();
    return result;
}

Result count(const QString &fileId)
{
    return countWith(AlarmStore::countPatientAlarms(fileId),
                     "effacer : les alarmes du patient n'ont pas pu être comptées");
}

Result remove(const QString &fileId)
{
    return removeWith(AlarmStore::deletePatientAlarms(fileId),
                      "effacer : les alarmes du patient n'ont pas été effacées");
}

} // namespace PatientAlarms
