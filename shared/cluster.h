// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CLUSTER_H
#define ALARMES_CLUSTER_H

#include <QList>
#include <QString>

#include "shared/dbresult.h"

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

// What the programs do differently on a MariaDB Galera cluster: several
// servers (nodes), each holding all the data and each writable.
//
// The settings' hostName may list several servers, "host:port,host:port"
// (a server without a port takes the settings' port; a single "host:port"
// is taken as that host and port; an IPv6 address goes in brackets when a
// port follows, "[::1]:3306", and may have them alone, "[::1]"). Each
// opening tries the listed servers in order, each once, and keeps the first
// that answers: a server that accepts the connection and never answers
// costs one connect timeout. A node can answer while cut off from the
// others (outside the Primary component): it then refuses every statement
// on a table, so a session opened on it is useless; the opening goes on to
// the next listed server that is in the Primary component.
namespace Cluster {

struct Host
{
    QString name;
    // 0: the settings' port.
    int port = 0;
};

// The hostName value of a settings file as written, quotes around it
// ("host:port,host:port", as an INI writer puts a list) taken off.
QString hostSetting(const QString &value);

// The servers of a hostName setting, in order; one entry for a single host.
// Names come without the brackets of an IPv6 address.
QList<Host> hosts(const QString &hostName);

// What a server answered when an opening asked whether it may work.
enum class NodeState {
    // It answers and may run statements (or it is no cluster node).
    Ready,
    // It is stopping (an orderly stop leaves the cluster first), or its
    // cluster provider is disconnected.
    Stopping,
    // It is joining its cluster (state transfer) or not yet ready.
    Joining,
    // It answers but is cut off from the others (outside the Primary
    // component) and refuses every statement.
    CutOff,
    // No answer: connection refused, unknown name, timeout, link lost.
    Unreachable,
};

// What the user is told of a server in this state, in French, after its
// name: "s'arrête", "est coupé des autres nœuds de sa grappe Galera"...
QString stateText(NodeState state);

// Opens the connection as QSqlDatabase::open() does, the host name read as
// hosts() reads it, and keeps the session only on a server that may work:
// a cluster node that is stopping, joining or cut off refuses every
// statement. The listed servers (one, or several) are opened one at a time,
// each once a pass, and the first that answers and may work is kept. When a
// server answered but could not work yet (stopping, joining, cut off, or a
// proxy that accepted the connection and then dropped it, as it does while
// it looks for a node behind it), another pass follows after a short pause,
// until the connect timeout of the connection's options has gone by since
// the start: a rolling restart or a proxy taking a node out is waited for,
// never reported.
//
// On failure the connection is closed and the error (kind Unreachable)
// says why: when a server answered but could not work, its explanation names
// each server's state in French, and its error carries that text with a
// not-ready node's number (ServerError::Code::NodeUnavailable); else, with
// a list, the explanation is the last server's error text and the error that
// error; with a single host, the error is db.lastError() alone.
//
// With `prepare`, its statements go in the request that asks each server
// whether it may work, after the question, so that the session kept is
// prepared without a round trip of its own (see Preparation).
struct Preparation;
DbResult<void> open(QSqlDatabase &db, Preparation *prepare = nullptr);

// Statements that an opening sends with its question to each server: `set`
// and `then` as runSessionSettings() takes them (the cluster's own setting
// added to `set`). On the server kept, `sent` tells whether they went with
// the question; then `query` holds the request's results, on the question's
// (the caller reads the next ones with nextResult()). They go on their own
// (`sent` false) when no question was asked (no host named) or when the
// server refused it (a server built without Galera support): the caller
// sends them itself. A server that may not work has run them, or refused
// them, in a session that is then closed: they must leave nothing behind
// but that session's own settings.
struct Preparation
{
    QString set;
    QString then;
    bool sent = false;
    QSqlQuery *query = nullptr;
};

// Milliseconds an opening, or an action that lost its session, may go on
// trying: the connect timeout of the connection's options (10 s when they
// set none or 0).
qint64 patience(const QSqlDatabase &db);

// Runs the session statement `set` (a SET of the session's settings) with
// the cluster's own setting added, then the statements of `then` in the
// same request: on a cluster node every read waits until the node has
// applied what the cluster committed before it (a list read on one node
// shows what another has just stored). A server without Galera support
// refuses the name: the request is then sent without it.
bool runSessionSettings(QSqlQuery &query, const QString &set, const QString &then = QString());

} // namespace Cluster

#endif
