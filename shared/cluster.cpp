// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/cluster.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include "shared/logging.h"
#include "shared/sqltext.h"

namespace {

// Whether the server is a Galera node and whether that node may run
// statements. information_schema answers on a node outside the Primary
// component too; a server built without Galera support refuses @@wsrep_on.
const char *const SelectNodeState =
    "SELECT @@wsrep_on, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
    "WHERE VARIABLE_NAME = 'WSREP_READY'";

// Reads wait until the node has applied every transaction the cluster had
// committed when they arrived ("causal" reads).
const char *const SyncWaitSetting = ", SESSION wsrep_sync_wait = 1";

const char *const UnknownVariableCode = "1193";
const char *const LockWaitTimeoutCode = "1205";
const char *const NodeUnavailableCode = "1047";

enum class NodeState { Ready, NotReady, Unreachable };

// Asks the open connection's server whether it may run statements.
NodeState nodeState(const QSqlDatabase &db, QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(SelectNodeState))) {
        if (Cluster::isUnknownVariable(query.lastError()))
            return NodeState::Ready;
        if (error)
            *error = SqlText::errorText(query.lastError());
        return NodeState::Unreachable;
    }
    if (!query.next())
        return NodeState::Ready;
    const bool clusterNode = query.value(0).toInt() != 0;
    if (!clusterNode
        || query.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0)
        return NodeState::Ready;
    return NodeState::NotReady;
}

QString hostText(const Cluster::Host &host, int defaultPort)
{
    const int port = host.port > 0 ? host.port : defaultPort;
    return port > 0 ? QStringLiteral("%1:%2").arg(host.name).arg(port) : host.name;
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
    QList<Host> list;
    const QStringList entries = hostName.split(QLatin1Char(','));
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        Host host;
        host.name = entry;
        // "name:port"; an IPv6 address keeps its colons ("[::1]:3306").
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        if (colon > 0
            && (entry.indexOf(QLatin1Char(':')) == colon
                || entry.at(colon - 1) == QLatin1Char(']'))) {
            bool ok = false;
            const int port = entry.mid(colon + 1).toInt(&ok);
            if (ok && port > 0 && port < 65536) {
                host.name = entry.left(colon);
                host.port = port;
            }
        }
        list << host;
    }
    return list;
}

bool open(QSqlDatabase &db, QString *error)
{
    const QString hostName = db.hostName();
    const QList<Host> list = hosts(hostName);
    if (list.size() < 2) {
        // The client library reads a port in the host name only in a list.
        if (list.isEmpty() || list.first().port == 0)
            return db.open();
        const int port = db.port();
        db.setHostName(list.first().name);
        db.setPort(list.first().port);
        const bool opened = db.open();
        db.setHostName(hostName);
        db.setPort(port);
        return opened;
    }

    // The client library tries the listed servers in order and keeps the
    // first that answers.
    if (db.open()) {
        if (nodeState(db, nullptr) == NodeState::Ready)
            return true;
        db.close();
    }

    // The server it reached is cut off from its cluster (or went away at
    // once): each listed server in turn, the first one in the Primary
    // component is kept.
    const int defaultPort = db.port();
    QStringList cutOff;
    QString unreachable;
    bool opened = false;
    for (const Host &host : list) {
        db.setHostName(host.name);
        db.setPort(host.port > 0 ? host.port : defaultPort);
        if (!db.open()) {
            unreachable = SqlText::errorText(db.lastError());
            continue;
        }
        const NodeState state = nodeState(db, &unreachable);
        if (state == NodeState::Ready) {
            opened = true;
            break;
        }
        if (state == NodeState::NotReady) {
            cutOff << hostText(host, defaultPort);
            qCWarning(lcCore,
                      "Le serveur %s n'est pas dans la composante primaire de sa grappe : "
                      "serveur suivant de la liste",
                      qUtf8Printable(hostText(host, defaultPort)));
        }
        db.close();
    }
    // Later openings start from the whole list again.
    db.setHostName(hostName);
    db.setPort(defaultPort);
    if (opened)
        return true;
    if (error && !cutOff.isEmpty()) {
        *error = QStringLiteral("Aucun serveur de la liste « %1 » n'est dans la composante "
                                "primaire de la grappe Galera : %2 répond mais est coupé des "
                                "autres nœuds.")
                     .arg(hostName, cutOff.join(QStringLiteral(", ")));
        if (!unreachable.isEmpty())
            *error += QStringLiteral(" Les autres ne répondent pas (%1).").arg(unreachable);
        *error += QStringLiteral(" Réessayez quand les nœuds se sont retrouvés, ou prévenez "
                                 "l'administrateur de la grappe.");
    } else if (error && !unreachable.isEmpty()) {
        *error = unreachable;
    }
    return false;
}

bool isNodeUnavailable(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String(NodeUnavailableCode);
}

bool readMayRunAgain(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String(LockWaitTimeoutCode);
}

bool isUnknownVariable(const QSqlError &error)
{
    return error.nativeErrorCode() == QLatin1String(UnknownVariableCode);
}

bool runSessionSettings(QSqlQuery &query, const QString &set, const QString &then)
{
    if (query.exec(set + QLatin1String(SyncWaitSetting) + then))
        return true;
    if (!isUnknownVariable(query.lastError()))
        return false;
    return query.exec(set + then);
}

QString explanation(const QSqlError &error)
{
    if (isNodeUnavailable(error)) {
        return QStringLiteral("Le serveur est coupé des autres nœuds de sa grappe Galera "
                              "et refuse toute instruction");
    }
    return QString();
}

} // namespace Cluster
