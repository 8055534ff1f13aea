// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/cluster.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"
#include "shared/textencoding.h"

namespace {

// Whether the server is a Galera node and whether that node may run
// statements. information_schema answers on a node outside the Primary
// component too; a server built without Galera support refuses @@wsrep_on.
const char *const SelectNodeState =
    "SELECT @@wsrep_on, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
    "WHERE VARIABLE_NAME = 'WSREP_READY'";
enum NodeStateColumn { WsrepOn, WsrepReady };

// Reads wait until the node has applied every transaction the cluster had
// committed when they arrived ("causal" reads).
const char *const SyncWaitSetting = ", SESSION wsrep_sync_wait = 1";

enum class NodeState { Ready, NotReady, Unreachable };

// Asks the open connection's server whether it may run statements.
NodeState nodeState(const QSqlDatabase &db, QString *error, QSqlError *failure)
{
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(SelectNodeState))) {
        if (ServerError::isUnknownVariable(query.lastError()))
            return NodeState::Ready;
        if (error)
            *error = SqlText::errorText(query.lastError());
        if (failure)
            *failure = query.lastError();
        return NodeState::Unreachable;
    }
    if (!query.next())
        return NodeState::Ready;
    const bool clusterNode = query.value(WsrepOn).toInt() != 0;
    if (!clusterNode
        || query.value(WsrepReady).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0)
        return NodeState::Ready;
    return NodeState::NotReady;
}

// A server as the settings write it: an IPv6 address with a port in
// brackets.
QString hostText(const Cluster::Host &host, int defaultPort)
{
    const int port = host.port > 0 ? host.port : defaultPort;
    if (port <= 0)
        return host.name;
    const QString name = host.name.contains(QLatin1Char(':'))
                             ? QStringLiteral("[%1]").arg(host.name)
                             : host.name;
    return QStringLiteral("%1:%2").arg(name).arg(port);
}

// Opens the connection on the one server of its host name. The client
// library reads neither a port nor brackets in a single host name: the
// driver gets them apart, and the connection keeps its own afterwards.
bool openSingle(QSqlDatabase &db, const Cluster::Host &host)
{
    const QString hostName = db.hostName();
    const int defaultPort = db.port();
    if (host.name == hostName)
        return db.open();
    db.setHostName(host.name);
    if (host.port > 0)
        db.setPort(host.port);
    const bool opened = db.open();
    db.setHostName(hostName);
    db.setPort(defaultPort);
    return opened;
}

// How an opening on a list of servers went.
struct ListOpening
{
    bool opened = false;
    // The servers that answered while cut off from their cluster.
    QStringList cutOff;
    // The error of the last server that could not be used, if any.
    QString unreachable;
    QSqlError unreachableError;
};

// Each listed server in turn, once, and the first one that answers and is
// in the Primary component of its cluster is kept, left open. (The client
// library's own list is not used: it gives up at the first server that
// accepts the connection and then stays silent, so the opening after it
// would wait for that server a second time.) The connection's host and
// port are left at the last server tried.
ListOpening openFirstReady(QSqlDatabase &db, const QList<Cluster::Host> &list)
{
    const int defaultPort = db.port();
    ListOpening opening;
    for (const Cluster::Host &host : list) {
        db.setHostName(host.name);
        db.setPort(host.port > 0 ? host.port : defaultPort);
        if (!db.open()) {
            opening.unreachableError = db.lastError();
            opening.unreachable = SqlText::errorText(db.lastError());
            qCInfo(lcCore, "Le serveur %s ne répond pas (%s) : serveur suivant de la liste",
                   qUtf8Printable(hostText(host, defaultPort)), qUtf8Printable(opening.unreachable));
            continue;
        }
        const NodeState state = nodeState(db, &opening.unreachable, &opening.unreachableError);
        if (state == NodeState::Ready) {
            opening.opened = true;
            return opening;
        }
        if (state == NodeState::NotReady) {
            opening.cutOff << hostText(host, defaultPort);
            qCWarning(lcCore,
                      "Le serveur %s n'est pas dans la composante primaire de sa grappe : "
                      "serveur suivant de la liste",
                      qUtf8Printable(hostText(host, defaultPort)));
        }
        db.close();
    }
    return opening;
}

// Why no server of the list could be used when some answered cut off.
QString cutOffExplanation(const QString &hostName, const ListOpening &opening)
{
    QString text = QStringLiteral("Aucun serveur de la liste « %1 » n'est dans la composante "
                                  "primaire de la grappe Galera : %2 répond mais est coupé des "
                                  "autres nœuds.")
                       .arg(hostName, opening.cutOff.join(QStringLiteral(", ")));
    if (!opening.unreachable.isEmpty())
        text += QStringLiteral(" Les autres ne répondent pas (%1).").arg(opening.unreachable);
    text += QStringLiteral(" Réessayez quand les nœuds se sont retrouvés, ou prévenez "
                           "l'administrateur de la grappe.");
    return text;
}

} // namespace

namespace Cluster {

QString hostSetting(const QString &value)
{
    QString text = value.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2).trimmed();
    return text;
}

QList<Host> hosts(const QString &hostName)
{
    // A port number, 1 to 65535; 0 for anything else.
    const auto portOf = [](const QString &text) {
        bool ok = false;
        const int port = text.toInt(&ok);
        return ok && port > 0 && port < 65536 ? port : 0;
    };
    QList<Host> list;
    const QStringList entries = hostName.split(QLatin1Char(','));
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        // As written, unless it reads as one of the forms below; a port that
        // is none stays part of the name.
        Host host{entry, 0};
        const int close = entry.indexOf(QLatin1Char(']'));
        if (entry.startsWith(QLatin1Char('[')) && close > 1) {
            // An IPv6 address in brackets, alone ("[::1]") or with its port
            // ("[::1]:3306"): the driver gets the address without them.
            const QString rest = entry.mid(close + 1);
            const int port = rest.startsWith(QLatin1Char(':')) ? portOf(rest.mid(1)) : 0;
            if (rest.isEmpty() || port > 0)
                host = Host{entry.mid(1, close - 1), port};
        } else if (entry.count(QLatin1Char(':')) == 1) {
            // "name:port"; a bare IPv6 address ("::1") has several colons and
            // no port.
            const int colon = entry.indexOf(QLatin1Char(':'));
            const int port = portOf(entry.mid(colon + 1));
            if (colon > 0 && port > 0)
                host = Host{entry.left(colon), port};
        }
        list << host;
    }
    return list;
}

bool open(QSqlDatabase &db, QString *error, QSqlError *failure)
{
    [[maybe_unused]] const TextEncoding::Utf8WhileOpening utf8;
    const QString hostName = db.hostName();
    const QList<Host> list = hosts(hostName);
    // No host: the local machine, as the driver takes it.
    if (list.isEmpty())
        return db.open();
    if (list.size() == 1)
        return openSingle(db, list.first());
    const int defaultPort = db.port();
    const ListOpening opening = openFirstReady(db, list);
    // Later openings start from the whole list again.
    db.setHostName(hostName);
    db.setPort(defaultPort);
    if (opening.opened)
        return true;
    if (!opening.cutOff.isEmpty()) {
        const QString explanation = cutOffExplanation(hostName, opening);
        if (error)
            *error = explanation;
        if (failure)
            *failure = QSqlError(explanation, QString(), QSqlError::ConnectionError,
                                 QLatin1String(ServerError::Code::NodeUnavailable));
    } else {
        if (error && !opening.unreachable.isEmpty())
            *error = opening.unreachable;
        if (failure)
            *failure = opening.unreachableError;
    }
    return false;
}

bool runSessionSettings(QSqlQuery &query, const QString &set, const QString &then)
{
    if (query.exec(set + QLatin1String(SyncWaitSetting) + then))
        return true;
    if (!ServerError::isUnknownVariable(query.lastError()))
        return false;
    return query.exec(set + then);
}

} // namespace Cluster
