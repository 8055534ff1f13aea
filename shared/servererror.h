// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SERVERERROR_H
#define ALARMES_SERVERERROR_H

#include <QString>

class QSqlError;

// What the server's and the client library's error numbers mean to the
// programs. Code asks what an error is ("a conflict", "the session is
// gone") through these functions and never compares a number itself, so each
// number is written here once.
namespace ServerError {

// The error numbers the programs act upon, by what they mean.
namespace Code {
// The client lost or could not use the link: server gone, lost during a
// query, lost on reading the answer of a prepared statement.
constexpr const char ServerGone[] = "2006";
constexpr const char LostDuringQuery[] = "2013";
constexpr const char LostOnPreparedAnswer[] = "2055";
// The server killed the session (KILL CONNECTION, shutdown).
constexpr const char ConnectionKilled[] = "1927";
// The server is stopping and takes no more statements (an orderly shutdown).
constexpr const char ServerShutdown[] = "1053";
// The commit failed: on a cluster node, because the node left the Primary
// component meanwhile ("Error while appending streaming replication
// fragment"), and the other nodes may have committed it or not.
constexpr const char ErrorDuringCommit[] = "1180";
// A cluster node that may not run statements ("WSREP has not yet prepared
// node for application use"): cut off from the others (outside the Primary
// component), joining the cluster, or stopping (an orderly stop leaves the
// cluster before it closes its clients).
constexpr const char NodeUnavailable[] = "1047";
// A lock could not be had within innodb_lock_wait_timeout.
constexpr const char LockWaitTimeout[] = "1205";
// A deadlock, or a cluster's certification conflict: the transaction was
// rolled back.
constexpr const char Deadlock[] = "1213";
// The statement names a variable this server does not know.
constexpr const char UnknownVariable[] = "1193";
// A text value the column's character set cannot hold (strict mode).
constexpr const char IncorrectString[] = "1366";
// A literal compared with a column whose collation cannot hold it.
constexpr const char CollationMix[] = "1267";
// A character set conversion that cannot be done.
constexpr const char CannotConvert[] = "1977";
// A value longer than its column (strict mode).
constexpr const char DataTooLong[] = "1406";
// The table to create is there already.
constexpr const char TableExists[] = "1050";
// This account may not send the statement: on a table, on the database, or
// it needs a privilege it has not (SUPER, ...).
constexpr const char TableAccessDenied[] = "1142";
constexpr const char DatabaseAccessDenied[] = "1044";
constexpr const char PrivilegeNeeded[] = "1227";
// Refusals of a new connection by the server: the user name or password
// (also a root account that logs in through the system account only), a
// locked account, an expired password, a machine the server takes no
// connection from or has blocked after too many failed ones, no free
// connection, no such database.
constexpr const char AccessDenied[] = "1045";
constexpr const char AccessDeniedNoPassword[] = "1698";
constexpr const char AccountLocked[] = "4151";
constexpr const char MustChangePassword[] = "1820";
constexpr const char MustChangePasswordLogin[] = "1862";
constexpr const char HostNotPrivileged[] = "1130";
constexpr const char HostBlocked[] = "1129";
constexpr const char TooManyConnections[] = "1040";
constexpr const char UnknownDatabase[] = "1049";
// The client library could not reach a server: nothing answers at the
// address or socket, the name has no address, the TLS handshake failed.
constexpr const char CannotConnect[] = "2002";
constexpr const char CannotConnectToHost[] = "2003";
constexpr const char UnknownHost[] = "2005";
constexpr const char TlsConnectionError[] = "2026";
// The client library could not load the authentication plug-in that the
// account's login method needs.
constexpr const char AuthPluginCannotLoad[] = "2059";
} // namespace Code

// Why a connection could not be opened, each cause with its own French
// explanation (shared/openingfailure.h). openingCause() reads those that the
// server's or the client library's number tells; the others are found by
// the opening itself.
enum class OpeningCause {
    Other,
    // Found by the opening: the settings file cannot be used, the Qt driver
    // is missing, the server takes the account only over TLS (a second try
    // over TLS is accepted), the session settings were refused.
    UnusableSettings,
    MissingDriver,
    TlsRequired,
    SessionRefused,
    // Told by the error number.
    RefusedAccount,
    AccountLocked,
    PasswordExpired,
    HostNotAllowed,
    HostBlocked,
    TooManyConnections,
    UnknownDatabase,
    MissingRights,
    NoServer,
    UnknownHost,
    NoAnswer,
    TlsRefused,
    NodeNotReady,
    // Told by the client library's words: it lacks the plug-in of the
    // account's login method (ed25519, caching_sha2_password...).
    MissingLoginPlugin,
};

// The cause that an opening's error number tells; Other for any other.
OpeningCause openingCause(const QSqlError &error);

// The session with the server is gone: the client lost or could not use the
// link (2006, 2013, 2055), the server killed the session (1927) or is
// stopping (1053), or the session's node may not run statements (1047) or
// failed a commit as it left its cluster (1180): as good as gone, the
// session is opened again on a node that can work. A
// statement that failed so may be sent again on a new session when it
// writes nothing, or when wasNotRun() says so.
bool isSessionLost(const QSqlError &error);

// The server refused the statement before running it, so that nothing of it
// is stored: a cluster node that may not run statements (1047), or a
// conflict that rolled it back (1213). Any other failure of a write sent
// (the server stopping or killing the session, an answer lost) leaves its
// outcome unknown.
bool wasNotRun(const QSqlError &error);

// The node answered that it may not run statements (1047): cut off from
// its cluster, joining it or stopping; a session on another node can.
bool isNodeUnavailable(const QSqlError &error);

// A lock wait timeout (1205). To a read, also what a cluster node answers at
// once while it is cut off or while its cluster rearranges itself: the read
// may be sent again on a session opened anew.
bool isLockWaitTimeout(const QSqlError &error);

// The server rolled the transaction back because it met another session's
// (1213): a deadlock on one server, a certification conflict on a cluster.
// Nothing of it is stored, so it may be sent again.
bool isConflict(const QSqlError &error);

// The server does not know a variable that the statement names (1193).
bool isUnknownVariable(const QSqlError &error);

// A value that its column cannot hold exactly: a character its character set
// lacks (1366, 1267, 1977).
bool isUnstorableText(const QSqlError &error);

// A literal compared with a column whose collation cannot hold it (1267).
bool isCollationMix(const QSqlError &error);

// 1366 and 1406, the refusals of the strict mode every session is in.
bool isIncorrectString(const QSqlError &error);
bool isDataTooLong(const QSqlError &error);

// The table to create already exists (1050).
bool isTableExists(const QSqlError &error);

// This account may not send the statement (1142, 1044, 1227).
bool isAccessDenied(const QSqlError &error);

// The client library's own error (2000 to 2999), not the server's: on a
// statement sent, its answer never reached the client, so what the server
// did with it is unknown.
bool isClientError(const QSqlError &error);

// The name of the authentication plug-in that the client library could not
// load for the account's login method ("client_ed25519"), or an empty text
// for any other error.
QString missingAuthPlugin(const QSqlError &error);

// A user's explanation of a cluster error, empty for any other error. Of a
// node that refused a statement (1047) it cannot say more than that the node
// is not ready; Cluster::open() says, of each server it tried, whether it
// is stopping, joining, cut off or unreachable.
QString clusterExplanation(const QSqlError &error);

} // namespace ServerError

// A statement refused for a conflict with another session (isConflict) is
// sent again at once, at most this many times; then its failure stands.
// Sending again at once is what the server asks for: the other session has
// its locks already, and the loser's were released with its rollback.
namespace ConflictRetry {
constexpr int MaxResends = 4;
// Whether a statement sent again `resent` times already may be sent once
// more, whatever rolled it back (a transaction the server undid without an
// error counts as a conflict too).
constexpr bool withinBudget(int resent)
{
    return resent < MaxResends;
}
// Whether a statement that failed with this error, sent again `resent` times
// already, is sent once more.
bool mayResend(const QSqlError &error, int resent);
} // namespace ConflictRetry

// Kept in the global namespace: every room of the programs asks it.
using ServerError::isSessionLost;

#endif
