// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/servererror.h"

#include <QRegularExpression>
#include <QSqlError>

#include <initializer_list>

namespace {

// Reads a QSqlError's native error code and answers questions about it, so that callers never
// handle the numbers themselves. The yes-or-no functions compare the code, as text, with a short
// list of constants, and a code may satisfy several of them: 1047 is a lost session, a statement
// not run and an unavailable node. openingCause() turns the same codes into one cause for a failed
// opening, after missingAuthPlugin() has looked at the message's words. mayResend() joins the
// conflict test to the resend budget. An error without a code matches no list.
bool hasCode(const QSqlError &error, std::initializer_list<const char *> codes)
{
    const QString code = error.nativeErrorCode();
    for (const char *one : codes) {
        if (code == QLatin1String(one))
            return true;
    }
    return false;
}

} // namespace

namespace ServerError {

// Deadlock is left out on purpose of the list: a conflict undoes the transaction but keeps the
// session, so it calls for a resend, not a reopening.
bool isSessionLost(const QSqlError &error)
{
    return hasCode(error, {Code::ServerGone, Code::LostDuringQuery, Code::LostOnPreparedAnswer,
                           Code::ConnectionKilled, Code::ServerShutdown, Code::NodeUnavailable,
                           Code::ErrorDuringCommit});
}

bool wasNotRun(const QSqlError &error)
{
    return hasCode(error, {Code::NodeUnavailable, Code::Deadlock});
}

QString missingAuthPlugin(const QSqlError &error)
{
    // The client library says "Plugin client_ed25519 could not be loaded:
    // ..." (or the older "Authentication plugin 'x' cannot be loaded"),
    // numbered 2059, or 1045 once the server has asked for the account's
    // method: the number alone does not tell.
    if (!hasCode(error, {Code::AuthPluginCannotLoad, Code::AccessDenied}))
        return QString();
    // Anchored at the start, so an ordinary 1045 refusal does not match and gives an empty text.
    // From "Plugin client_ed25519 could not be loaded: ..." the group captures client_ed25519.
    // Being static, the pattern is built once.
    static const QRegularExpression name(
        QStringLiteral("^(?:Authentication )?[Pp]lugin '?([A-Za-z0-9_]+)'? (?:could not|cannot) "
                       "be loaded"));
    const QRegularExpressionMatch found = name.match(error.databaseText());
    return found.hasMatch() ? found.captured(1) : QString();
}

bool isNodeUnavailable(const QSqlError &error)
{
    return hasCode(error, {Code::NodeUnavailable});
}

bool isLockWaitTimeout(const QSqlError &error)
{
    return hasCode(error, {Code::LockWaitTimeout});
}

bool isConflict(const QSqlError &error)
{
    return hasCode(error, {Code::Deadlock});
}

bool isUnknownVariable(const QSqlError &error)
{
    return hasCode(error, {Code::UnknownVariable});
}

// Wider than isCollationMix() and isIncorrectString(), which each test one of its codes; a value
// that is merely too long (1406) is not included.
bool isUnstorableText(const QSqlError &error)
{
    return hasCode(error, {Code::IncorrectString, Code::CollationMix, Code::CannotConvert});
}

bool isCollationMix(const QSqlError &error)
{
    return hasCode(error, {Code::CollationMix});
}

bool isIncorrectString(const QSqlError &error)
{
    return hasCode(error, {Code::IncorrectString});
}

bool isDataTooLong(const QSqlError &error)
{
    return hasCode(error, {Code::DataTooLong});
}

bool isTableExists(const QSqlError &error)
{
    return hasCode(error, {Code::TableExists});
}

bool isAccessDenied(const QSqlError &error)
{
    return hasCode(error,
                   {Code::TableAccessDenied, Code::DatabaseAccessDenied, Code::PrivilegeNeeded});
}

bool isClientError(const QSqlError &error)
{
    // toInt() gives 0 for an empty or non-numeric code, which falls outside the range.
    const int code = error.nativeErrorCode().toInt();
    return code >= 2000 && code < 3000;
}

OpeningCause openingCause(const QSqlError &error)
{
    struct Meaning
    {
        // The list does not own its array, which lives as long as meanings: a Meaning must not be
        // kept after the call.
        std::initializer_list<const char *> codes;
        OpeningCause cause;
    };
    const Meaning meanings[] = {
        {{Code::AccessDenied, Code::AccessDeniedNoPassword}, OpeningCause::RefusedAccount},
        {{Code::AccountLocked}, OpeningCause::AccountLocked},
        {{Code::MustChangePassword, Code::MustChangePasswordLogin}, OpeningCause::PasswordExpired},
        {{Code::HostNotPrivileged}, OpeningCause::HostNotAllowed},
        {{Code::HostBlocked}, OpeningCause::HostBlocked},
        {{Code::TooManyConnections}, OpeningCause::TooManyConnections},
        {{Code::UnknownDatabase}, OpeningCause::UnknownDatabase},
        {{Code::DatabaseAccessDenied}, OpeningCause::MissingRights},
        {{Code::CannotConnect, Code::CannotConnectToHost}, OpeningCause::NoServer},
        {{Code::UnknownHost}, OpeningCause::UnknownHost},
        // Accepted, then nothing within the timeout, or the link dropped
        // during the handshake.
        {{Code::LostDuringQuery, Code::ServerGone}, OpeningCause::NoAnswer},
        {{Code::TlsConnectionError}, OpeningCause::TlsRefused},
        {{Code::NodeUnavailable}, OpeningCause::NodeNotReady},
    };
    // Numbered 1045 too, as a refused account.
    if (!missingAuthPlugin(error).isEmpty())
        return OpeningCause::MissingLoginPlugin;
    // The first matching row wins, so a code belongs in one row only. A 2059 whose words were not
    // recognised has no row and ends as Other.
    for (const Meaning &meaning : meanings) {
        if (hasCode(error, meaning.codes))
            return meaning.cause;
    }
    return OpeningCause::Other;
}

QString clusterExplanation(const QSqlError &error)
{
    if (isNodeUnavailable(error)) {
        return QStringLiteral("Le serveur, un nœud d'une grappe Galera, n'est pas prêt (il "
                              "s'arrête, rejoint sa grappe ou en est coupé) et refuse toute "
                              "instruction");
    }
    return QString();
}

} // namespace ServerError

namespace ConflictRetry {

// With MaxResends at 4, resent values 0 to 3 pass and 4 fails: five sendings in all.
bool mayResend(const QSqlError &error, int resent)
{
    return ServerError::isConflict(error) && withinBudget(resent);
}

} // namespace ConflictRetry
