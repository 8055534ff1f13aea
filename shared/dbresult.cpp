// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/dbresult.h"

#include "shared/servererror.h"
#include "shared/sqltext.h"

// Sorts SQL errors into the kinds callers act on and packs them into DbError values. from() takes
// its kind from kindOf(), where the first matching test wins, while fromOpening() keeps the kind
// its caller chose.
DbFailure DbError::kindOf(const QSqlError &error)
{
    // The one place that tells an unreachable base from a refusal: no
    // connection could be opened, or the session is gone.
    if (error.type() == QSqlError::ConnectionError || ServerError::isSessionLost(error))
        return DbFailure::Unreachable;
    if (ServerError::isConflict(error))
        return DbFailure::Conflict;
    if (ServerError::isLockWaitTimeout(error))
        return DbFailure::LockTimeout;
    // A default QSqlError is not valid: no server refusal lies behind it, hence Other.
    return error.isValid() ? DbFailure::Refused : DbFailure::Other;
}

DbError DbError::from(const QSqlError &error, const QString &explanation)
{
    DbError failure;
    failure.kind = kindOf(error);
    failure.error = error;
    failure.explanation = explanation;
    return failure;
}

DbError DbError::fromOpening(DbFailure kind, const OpeningFailure::Failure &failure,
                             const QSqlError &error)
{
    DbError opening;
    opening.kind = kind;
    opening.error = error;
    // Filled from the opening's text so that text() prefers it to the bare error.
    opening.explanation = failure.text();
    opening.opening = failure;
    return opening;
}

QString DbError::text() const
{
    return explanation.isEmpty() ? SqlText::errorText(error) : explanation;
}
