// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/patientalarms.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "alarmreader/alarmrows.h"
#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/session.h"

namespace PatientAlarms {

// A failure is logged here and still returned with its error, so the caller can tell it from a
// count of zero.
DbResult<qlonglong> countWith(Session &session, const QString &statement, const char *what)
{
    DbResult<qlonglong> counted = AlarmRows::countOf(session, statement);
    if (!counted)
        qCWarning(lcReader, "%s : %s", what, qUtf8Printable(counted.error().text()));
    return counted;
}

// The value is the driver's count of affected rows: a patient with no alarm left gives 0, which is
// a success and not an error.
DbResult<qlonglong> removeWith(Session &session, const QString &statement, const char *what)
{
    // The question before it may have stayed open a long time.
    const DbResult<void> ready = session.ensure();
    // Nothing has been sent yet, so the error keeps the kind that ensure() gave it.
    if (!ready)
        return ready.error();
    QSqlQuery query{session.database()};
    if (query.exec(statement))
        return qlonglong(query.numRowsAffected());
    // Sent: whatever the error, the delete is not said unsent.
    DbError refused = DbError::from(query.lastError());
    // A connection that drops during exec() does not tell whether the server ran the delete. The
    // kind is therefore overwritten, while the logged text still carries the driver's own message.
    refused.kind = DbFailure::Refused;
    qCWarning(lcReader, "%s : %s", what, qUtf8Printable(refused.text()));
    return refused;
}

DbResult<qlonglong> count(Session &session, const QString &fileId)
{
    return countWith(session, AlarmStore::countPatientAlarms(fileId),
                     "effacer : les alarmes du patient n'ont pas pu être comptées");
}

DbResult<qlonglong> remove(Session &session, const QString &fileId)
{
    return removeWith(session, AlarmStore::deletePatientAlarms(fileId),
                      "effacer : les alarmes du patient n'ont pas été effacées");
}

} // namespace PatientAlarms
