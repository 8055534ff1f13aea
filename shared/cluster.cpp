// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/cluster.h"

#include <QElapsedTimer>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QtGlobal>

#include "shared/connectoptions.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"
#include "shared/textencoding.h"

namespace {

using Cluster::NodeState;

// Whether the server is a Galera node and, for a node, whether it may run
// statements and why not: a row for each of the state's variables.
// information_schema answers on a node that may not run statements too; a
// server built without Galera support refuses @@wsrep_on. (Read in an
// aggregate over information_schema, @@wsrep_on says 0: row by row it is
// read as it stands.)
const char *const SelectNodeState =
    "SELECT @@wsrep_on, VARIABLE_NAME, VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
    "WHERE VARIABLE_NAME IN ('WSREP_READY', 'WSREP_CLUSTER_STATUS', 'WSREP_LOCAL_STATE_COMMENT')";
enum NodeStateColumn { WsrepOn, VariableName, VariableValue };

// Reads wait until the node has applied every transaction the cluster had
// committed when they arrived ("causal" reads).
const char *const SyncWaitSetting = ", SESSION wsrep_sync_wait = 1";

// Between two passes: a node that stops or joins changes its state within
// a second or two, a proxy's health check within a few.
const int PassPauseMs = 300;

bool sameText(const QString &value, const char *text)
{
    return value.compare(QLatin1String(text), Qt::CaseInsensitive) == 0;
}

// Statements of one request are separated by this.
const char *const Then = ";";

// Asks the open connection's server whether it may run statements, by
// `request`, whose first statement is SelectNodeState.
NodeState nodeState(QSqlQuery &query, const QString &request, QString *error, QSqlError *failure)
{
    query.setForwardOnly(true);
    if (!query.exec(request)) {
        // A server without Galera support, or a session that may run no
        // statement yet (an expired password): the session's own settings,
        // sent apart, meet and report what is wrong.
        if (!isSessionLost(query.lastError()))
            return NodeState::Ready;
        if (ServerError::isNodeUnavailable(query.lastError()))
            return NodeState::Joining;
        *error = SqlText::errorText(query.lastError());
        *failure = query.lastError();
        return NodeState::Unreachable;
    }
    QString ready, clusterStatus, localState;
    while (query.next()) {
        if (query.value(WsrepOn).toInt() == 0)
            return NodeState::Ready;
        const QString name = query.value(VariableName).toString().toUpper();
        const QString value = query.value(VariableValue).toString();
        if (name == QLatin1String("WSREP_READY"))
            ready = value;
        else if (name == QLatin1String("WSREP_CLUSTER_STATUS"))
            clusterStatus = value;
        else
            localState = value;
    }
    // A node that has joined but is still applying what it missed (Joined)
    // would hold every read until it has caught up: not kept either.
    if (ready.isEmpty()
        || (sameText(ready, "ON") && sameText(clusterStatus, "Primary")
            && !sameText(localState, "Joined") && !sameText(localState, "Joining")))
        return NodeState::Ready;
    if (sameText(clusterStatus, "non-Primary"))
        return NodeState::CutOff;
    if (sameText(clusterStatus, "Disconnected") || sameText(localState, "Disconnecting")
        || sameText(localState, "Disconnected"))
        return NodeState::Stopping;
    return NodeState::Joining;
}

// Asks the open connection's server whether it may run statements, with the
// preparation's statements after the question, in the caller's query.
NodeState askNode(const QSqlDatabase &db, Cluster::Preparation *prepare, QString *error,
                  QSqlError *failure)
{
    if (!prepare) {
        QSqlQuery query(db);
        return nodeState(query, QLatin1String(SelectNodeState), error, failure);
    }
    // No other query of this connection may run or end until the caller has
    // read the request's results: the driver would take them as leftovers.
    QSqlQuery &query = *prepare->query;
    query = QSqlQuery(db);
    const NodeState state = nodeState(query,
                                      QLatin1String(SelectNodeState) + QLatin1String(Then)
                                          + prepare->set + QLatin1String(SyncWaitSetting)
                                          + prepare->then,
                                      error, failure);
    prepare->sent = query.isActive();
    // A server that may not work: the rest of its answer is read and
    // dropped now, on its session, before that is closed.
    if (state != NodeState::Ready)
        query = QSqlQuery(static_cast<QSqlResult *>(nullptr));
    return state;
}

// The state of a server whose connection could not be opened: a server that
// is stopping says so; a proxy that accepted the connection and dropped it
// before the server's greeting is looking for a node behind it.
NodeState refusedState(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (code == QLatin1String(ServerError::Code::ServerShutdown))
        return NodeState::Stopping;
    if (ServerError::isNodeUnavailable(error))
        return NodeState::Joining;
    return NodeState::Unreachable;
}

// Whether a server in this state may be able to work in a moment.
bool passing(NodeState state, const QSqlError &openError)
{
    return state == NodeState::Stopping || state == NodeState::Joining || state == NodeState::CutOff
           || openError.nativeErrorCode() == QLatin1String(ServerError::Code::LostDuringQuery);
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

// How one pass over the servers went.
struct Pass
{
    bool opened = false;
    // Some server answered but could not work yet.
    bool worthAnother = false;
    // Each server that answered but could not work, with its state.
    QList<QPair<QString, NodeState>> notWorking;
    // The error of the last server that could not be reached, if any.
    QString unreachable;
    QSqlError unreachableError;
};

// Each server in turn, once, and the first one that answers and may work is
// kept, left open. (The client library's own list is not used: it gives up
// at the first server that accepts the connection and then stays silent,
// so the opening after it would wait for that server a second time.) The
// connection's host and port are left at the last server tried. The client
// library reads neither a port nor brackets in a host name: the driver gets
// them apart.
Pass openFirstReady(QSqlDatabase &db, const QList<Cluster::Host> &list, int defaultPort,
                    Cluster::Preparation *prepare)
{
    Pass pass;
    for (const Cluster::Host &host : list) {
        db.setHostName(host.name);
        db.setPort(host.port > 0 ? host.port : defaultPort);
        if (!db.open()) {
            const QSqlError error = db.lastError();
            pass.unreachableError = error;
            pass.unreachable = SqlText::errorText(error);
            const NodeState state = refusedState(error);
            if (state != NodeState::Unreachable)
                pass.notWorking.append({hostText(host, defaultPort), state});
            pass.worthAnother = pass.worthAnother || passing(state, error);
            qCInfo(lcCore, "Le serveur %s ne répond pas (%s)",
                   qUtf8Printable(hostText(host, defaultPort)), qUtf8Printable(pass.unreachable));
            continue;
        }
        const NodeState state = askNode(db, prepare, &pass.unreachable, &pass.unreachableError);
        if (state == NodeState::Ready) {
            pass.opened = true;
            return pass;
        }
        // A session lost under the check (a proxy closing the sessions of a
        // node it has just taken out) is worth another pass as well.
        pass.worthAnother = true;
        if (state != NodeState::Unreachable) {
            pass.notWorking.append({hostText(host, defaultPort), state});
            qCWarning(lcCore, "Le serveur %s %s : il ne peut pas servir",
                      qUtf8Printable(hostText(host, defaultPort)),
                      qUtf8Printable(Cluster::stateText(state)));
        }
        db.close();
    }
    return pass;
}

// Why no server could be used when some answered but could not work.
QString notWorkingExplanation(const QString &hostName, int servers, const Pass &pass)
{
    QStringList each;
    for (const auto &server : pass.notWorking)
        each << QStringLiteral("%1 %2").arg(server.first, Cluster::stateText(server.second));
    QString text = servers > 1 ? QStringLiteral("Aucun serveur de la liste « %1 » ne peut "
                                                "servir : %2.")
                                     .arg(hostName, each.join(QStringLiteral(" ; ")))
                               : QStringLiteral("Le serveur %1 ne peut pas servir : %2.")
                                     .arg(hostName, each.join(QStringLiteral(" ; ")));
    if (pass.notWorking.size() < servers && !pass.unreachable.isEmpty())
        text += QStringLiteral(" Les autres ne répondent pas (%1).").arg(pass.unreachable);
    text += QStringLiteral(" Réessayez dans un moment, ou prévenez l'administrateur de la "
                           "grappe.");
    return text;
}

// Why the passes over the servers found none: with servers that answered
// but could not work, each one's state (and a not-ready node's number);
// else, with a list, the last server's error; with one server, its own.
DbError failedOpening(const QSqlDatabase &db, const QString &hostName, int servers, const Pass &pass)
{
    DbError failure;
    failure.kind = DbFailure::Unreachable;
    if (!pass.notWorking.isEmpty()) {
        failure.explanation = notWorkingExplanation(hostName, servers, pass);
        failure.error = QSqlError(failure.explanation, QString(), QSqlError::ConnectionError,
                                  QLatin1String(ServerError::Code::NodeUnavailable));
    } else if (servers > 1) {
        failure.explanation = pass.unreachable;
        failure.error = pass.unreachableError.isValid() ? pass.unreachableError : db.lastError();
    } else {
        failure.error = db.lastError();
    }
    return failure;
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

qint64 patience(const QSqlDatabase &db)
{
    return ConnectOptions::parse(db.connectOptions()).patienceMs();
}

QString stateText(NodeState state)
{
    switch (state) {
    case NodeState::Ready:
        return QStringLiteral("est prêt");
    case NodeState::Stopping:
        return QStringLiteral("s'arrête (ou s'est détaché de sa grappe Galera) et refuse toute "
                              "instruction");
    case NodeState::Joining:
        return QStringLiteral("rejoint sa grappe Galera et n'est pas encore prêt");
    case NodeState::CutOff:
        return QStringLiteral("est coupé des autres nœuds de sa grappe Galera (hors de la "
                              "composante primaire) et refuse toute instruction");
    case NodeState::Unreachable:
        break;
    }
    return QStringLiteral("ne répond pas");
}

DbResult<void> open(QSqlDatabase &db, Preparation *prepare)
{
    [[maybe_unused]] const TextEncoding::Utf8WhileOpening utf8;
    if (prepare)
        prepare->sent = false;
    const QString hostName = db.hostName();
    const QList<Host> list = hosts(hostName);
    // No host: the local machine, as the driver takes it.
    if (list.isEmpty()) {
        if (db.open())
            return {};
        return DbError::fromOpening(DbFailure::Unreachable, {}, db.lastError());
    }
    const int defaultPort = db.port();
    const qint64 patienceMs = patience(db);
    QElapsedTimer clock;
    clock.start();
    Pass pass = openFirstReady(db, list, defaultPort, prepare);
    while (!pass.opened && pass.worthAnother && clock.elapsed() + PassPauseMs < patienceMs) {
        QThread::msleep(PassPauseMs);
        qCInfo(lcCore, "Aucun serveur de « %s » ne peut servir pour l'instant : nouvel essai",
               qUtf8Printable(hostName));
        pass = openFirstReady(db, list, defaultPort, prepare);
    }
    // Later openings start from the whole list again.
    db.setHostName(hostName);
    db.setPort(defaultPort);
    if (pass.opened)
        return {};
    return failedOpening(db, hostName, int(list.size()), pass);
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
