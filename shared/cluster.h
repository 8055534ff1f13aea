// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CLUSTER_H
#define ALARMES_CLUSTER_H

#include <QList>
#include <QString>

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

// Opens the connection as QSqlDatabase::open() does, the host name read as
// hosts() reads it. With a list of servers in its host name, opens the
// listed servers one at a time, each once, and keeps the first that answers
// and is in the Primary component of its cluster. On failure returns false and the
// connection is closed; with a list, *error says why (in French when every
// server that answered is cut off, else the last server's error) and
// *failure holds that error (a cut-off node's number when every server that
// answered is cut off); with a single host both are left alone and
// db.lastError() tells.
bool open(QSqlDatabase &db, QString *error = nullptr, QSqlError *failure = nullptr);

// Runs the session statement `set` (a SET of the session's settings) with
// the cluster's own setting added, then the statements of `then` in the
// same request: on a cluster node every read waits until the node has
// applied what the cluster committed before it (a list read on one node
// shows what another has just stored). A server without Galera support
// refuses the name: the request is then sent without it.
bool runSessionSettings(QSqlQuery &query, const QString &set, const QString &then = QString());

} // namespace Cluster

#endif
