// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/lostsession.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <limits>

#include "shared/cluster.h"
#include "shared/connectoptions.h"
#include "shared/logging.h"
#include "shared/sqltext.h"

namespace LostSession {

namespace {

// The session, the server and its start, then the cluster's membership
// number, the node's place in it and the members' client addresses (in the
// order of their places), as columns of the derived table below.
const char *const MarkColumnList =
    "CONNECTION_ID(), CONCAT_WS(' ', @@hostname, @@port, @@datadir), "
    "UNIX_TIMESTAMP() - lost_mark.uptime, lost_mark.view, lost_mark.place, lost_mark.members";
const char *const MarkFrom =
    " FROM (SELECT MAX(IF(VARIABLE_NAME = 'UPTIME', VARIABLE_VALUE, NULL)) AS uptime, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_CLUSTER_CONF_ID', VARIABLE_VALUE, NULL)) AS view, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_LOCAL_INDEX', VARIABLE_VALUE, NULL)) AS place, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_INCOMING_ADDRESSES', VARIABLE_VALUE, NULL)) AS members "
    "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN ('UPTIME', "
    "'WSREP_CLUSTER_CONF_ID', 'WSREP_LOCAL_INDEX', 'WSREP_INCOMING_ADDRESSES')) AS lost_mark";
enum MarkColumn {
    SessionColumn,
    ServerColumn,
    StartedColumn,
    ViewColumn,
    PlaceColumn,
    MembersColumn
};
static_assert(MembersColumn + 1 == MarkColumns, "the mark's columns");

// The marked session's state on the server of this one: the mark columns of
// this session, then 1 while a session of that number runs there.
const char *const SessionRuns =
    ", (SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1)";
const char *const EndSession = "KILL CONNECTION %1";
// A node that does not answer at once is down or out of reach (the last of
// two timeouts is the one kept).
const char *const NodeConnectOptions = "MYSQL_OPT_CONNECT_TIMEOUT=2";

// Between two looks: a node that dies leaves the membership within a few
// seconds, a killed session ends within a few hundred milliseconds.
const int PollMs = 100;

QStringList members(const QString &list)
{
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Values beyond the signed range are the server's -1 (no membership: a node
// outside the primary component, or no cluster).
qlonglong viewNumber(const QVariant &value)
{
    bool ok = false;
    const qulonglong n = value.toString().toULongLong(&ok);
    return ok && n <= qulonglong(std::numeric_limits<qlonglong>::max()) ? qlonglong(n) : -1;
}

} // namespace

QString markColumns()
{
    return QLatin1String(MarkColumnList);
}

QString markSource()
{
    return QLatin1String(MarkFrom);
}

Mark readMark(const QSqlQuery &query, int first)
{
    Mark mark;
    mark.session = query.value(first + SessionColumn).toLongLong();
    mark.server = query.value(first + ServerColumn).toString();
    mark.started = query.value(first + StartedColumn).toLongLong();
    const qlonglong view = viewNumber(query.value(first + ViewColumn));
    const QStringList list = members(query.value(first + MembersColumn).toString());
    bool placed = false;
    const int place = query.value(first + PlaceColumn).toString().toInt(&placed);
    // A node that lists itself where its place says, and no other member at
    // the same address: otherwise its leaving could not be seen. Also a node
    // outside the primary component (stopping, or cut off): what it is sent
    // then can commit only once it is back in it.
    mark.view = view;
    if (placed && place >= 0 && place < list.size() && list.count(list.at(place)) == 1)
        mark.nodeAddress = list.at(place);
    return mark;
}

namespace {

enum class State { Over, Runs, Elsewhere };

// The marked session as the server of `db` sees it: over, still running
// (then ended once from here), or on another server than this one.
State stateOn(const QSqlDatabase &db, const Mark &mark, const QString &look, bool &ended, Mark &now,
              QString *why)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(look) || !query.next()) {
        SqlText::warnFailure("fin de la session perdue", query, lcCore());
        *why = SqlText::errorText(query.lastError());
        return State::Elsewhere;
    }
    now = readMark(query, 0);
    now.nodeAddress = query.value(MembersColumn).toString();
    if (now.server != mark.server)
        return State::Elsewhere;
    // Two seconds or more apart: a new run of the server, where no session
    // of the old one lives (their numbers start again).
    if (qAbs(now.started - mark.started) > 1 || query.value(MarkColumns).toInt() == 0)
        return State::Over;
    // Still running, maybe waiting for a lock: once ended it commits nothing
    // more, and what it did is rolled back before the server lists it no
    // more.
    if (!ended) {
        QSqlQuery end(db);
        if (!end.exec(QString::fromLatin1(EndSession).arg(mark.session)))
            SqlText::warnFailure("fin de la session perdue", end, lcCore());
        ended = true;
    }
    return State::Runs;
}

// A session of its own on the marked node, at the client address that the
// cluster lists for it, with the settings of `db`; closed when it cannot be
// had (the node is down, or not reachable from here).
QSqlDatabase openOnNode(const QSqlDatabase &db, const Mark &mark, const QString &name)
{
    const QList<Cluster::Host> hosts = Cluster::hosts(mark.nodeAddress);
    QSqlDatabase node = QSqlDatabase::cloneDatabase(db, name);
    if (hosts.size() != 1 || hosts.first().port <= 0)
        return node;
    node.setHostName(hosts.first().name);
    node.setPort(hosts.first().port);
    node.setConnectOptions(
        ConnectOptions::parse(db.connectOptions()).with(QLatin1String(NodeConnectOptions)));
    if (!node.open())
        qCInfo(lcCore, "fin de la session perdue : le nœud %s ne répond pas (%s)",
               qUtf8Printable(mark.nodeAddress),
               qUtf8Printable(SqlText::errorText(node.lastError())));
    return node;
}

// The looks of one wait: from the new session, and from a session of its own
// on the marked node when the new session is on another node.
struct Watch
{
    enum Verdict { Over, Unknown, Wait };

    Watch(const QSqlDatabase &session, const Mark &marked)
        : db(session),
          mark(marked),
          look(QLatin1String("SELECT ") + markColumns()
               + QString::fromLatin1(SessionRuns).arg(marked.session) + markSource()),
          nodeName(QStringLiteral("alarmes-session-perdue-%1").arg(marked.session))
    {
    }
    ~Watch()
    {
        node.close();
        node = {};
        if (QSqlDatabase::contains(nodeName))
            QSqlDatabase::removeDatabase(nodeName);
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    // One look; `here` is the marked session's state seen from db.
    Verdict once(State &here, QString *why)
    {
        Mark now;
        here = stateOn(db, mark, look, ended, now, why);
        if (here == State::Over)
            return Over;
        if (here == State::Elsewhere && now.server.isEmpty())
            return Unknown; // this session failed
        return here == State::Elsewhere ? elsewhere(now, why) : Wait;
    }

    // The new session is on another server than the marked one.
    Verdict elsewhere(const Mark &now, QString *why)
    {
        if (mark.nodeAddress.isEmpty()) {
            *why = QStringLiteral("la nouvelle session est sur un autre serveur (%1) que la "
                                  "session perdue (%2), hors d'une grappe")
                       .arg(now.server, mark.server);
            return Unknown;
        }
        // Asked on the marked node itself when it answers...
        if (!node.isValid())
            node = openOnNode(db, mark, nodeName);
        Mark there;
        QString unused;
        if (node.isOpen() && stateOn(node, mark, look, endedOnNode, there, &unused) == State::Over)
            return Over;
        // ... else the node left the membership (and may have come back
        // since: one change to leave, one to join): what it had sent to the
        // others was applied before the change, or never will be.
        if (now.view >= 0
            && (!members(now.nodeAddress).contains(mark.nodeAddress)
                || (mark.view >= 0 && now.view >= mark.view + 2)))
            return Over;
        return Wait;
    }

    const QSqlDatabase &db;
    const Mark &mark;
    const QString look;
    const QString nodeName;
    bool ended = false;
    bool endedOnNode = false;
    QSqlDatabase node;
};

} // namespace

DbResult<void> waitUntilOver(const QSqlDatabase &db, const Mark &mark, qint64 patienceMs)
{
    Watch watch(db, mark);
    QElapsedTimer clock;
    clock.start();
    DbError unknown;
    unknown.kind = DbFailure::OutcomeUnknown;
    for (;;) {
        State here = State::Elsewhere;
        const Watch::Verdict verdict = watch.once(here, &unknown.explanation);
        if (verdict == Watch::Over)
            return {};
        if (verdict == Watch::Unknown)
            return unknown;
        if (clock.elapsed() + PollMs > patienceMs) {
            unknown.explanation =
                here == State::Runs
                    ? QStringLiteral("la session perdue n° %1 ne finit pas").arg(mark.session)
                    : QStringLiteral("le nœud %1 de la session perdue est encore membre de la "
                                     "grappe, et ne dit pas où en est la session")
                          .arg(mark.nodeAddress);
            return unknown;
        }
        QThread::msleep(PollMs);
    }
}

} // namespace LostSession
