// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/reconnect.h"

#include <QSqlError>

#include "shared/session.h"

namespace {

// A failure as the callers of these functions read it: an opening's as a
// connection error carrying its explanation.
QSqlError legacyError(const DbError &failure)
{
    // Without an explanation the failure keeps its own QSqlError, with its type and native code.
    if (failure.explanation.isEmpty())
        return failure.error;
    // The type tells the caller that the connection failed; the native code is not carried over.
    return QSqlError(failure.explanation, failure.explanation, QSqlError::ConnectionError);
}

// Writes *error on failure only: after a success it still holds what the caller had put there. A
// null pointer is accepted.
bool legacy(const DbResult<void> &result, QString *error)
{
    if (!result && error)
        *error = result.error().text();
    return result.ok();
}

} // namespace

quint64 connectionGeneration()
{
    return Session::program().generation();
}

bool ensureConnection(QString *error)
{
    return legacy(Session::program().ensure(), error);
}

bool reopenConnection(QString *error)
{
    return legacy(Session::program().reopen(), error);
}

bool mayGoOnAfterLoss(const QElapsedTimer &clock, int attempt)
{
    return Session::program().mayGoOnAfterLoss(clock, attempt);
}

// Goes through legacyError() and not legacy(), because the caller wants a QSqlError and not just
// its text.
bool runRead(const std::function<bool(QSqlError &error)> &read, QSqlError *error)
{
    const DbResult<void> result = Session::program().runRead(read);
    if (!result && error)
        *error = legacyError(result.error());
    return result.ok();
}
