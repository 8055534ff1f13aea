// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/clusterbench.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "alarmreader/filing.h"
#include "bench/cclient.h"
#include "bench/figures.h"
#include "bench/filingbench.h"
#include "bench/patientdata.h"
#include "bench/readerbench.h"
#include "shared/alarmtable.h"
#include "shared/connection.h"
#include "tests/tools/relay.h"

namespace ClusterBench {

namespace {

// Times the filing of due alarms on a database cluster and renders the figures as a table. The
// measuring entry point rebuilds a scratch database through the first node, times two C client
// variants there, then lets one to three readers file the same alarms at once from different
// nodes, and ends with one reader behind a delay relay. The alarms are unfiled or refilled between
// steps, so the order of the calls matters. Everything lands in one results structure, which the
// rendering function compares with fixed targets; a wrong count is warned about or shown in a row,
// and the run goes on.
const char *const Database = "alarmes_bench_grappe";

void progress(const QString &text)
{
    std::fprintf(stderr, "-- %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// One settings a node of the host list.
QList<ConnectionSettings> nodesOf(const ConnectionSettings &cluster)
{
    QList<ConnectionSettings> nodes;
    for (const QString &entry : cluster.hostName.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ConnectionSettings node = cluster;
        const int colon = entry.lastIndexOf(QLatin1Char(':'));
        // With a default port of 3306, "db1:3307,db2" gives db1 on 3307 and db2 on 3306.
        node.hostName = colon > 0 ? entry.left(colon).trimmed() : entry.trimmed();
        node.port = colon > 0 ? entry.mid(colon + 1).toInt() : cluster.port;
        // Replaces whatever database the caller's settings name, so the readers work on the tables
        // that measure() creates.
        node.databaseName = QString::fromLatin1(Database);
        nodes << node;
    }
    return nodes;
}

// The summary keeps its default values when the connection fails; `opened` tells that case from a
// walk that found nothing to file.
struct ReaderResult
{
    Filing::Summary summary;
    bool opened = false;
};

// One reader: its own connection to its node, opened before the start
// signal, then one walk.
ReaderResult fileOnNode(const ConnectionSettings &node, const QString &name, QSemaphore &ready,
                        std::shared_future<void> go)
{
    ReaderResult result;
    {
        // Opened inside the reader's own thread, because Qt ties a connection to the thread that
        // creates it.
        const DbResult<void> opened = openConnection(name, node);
        result.opened = opened.ok();
        if (!result.opened)
            qWarning("Nœud %s:%d injoignable : %s", qUtf8Printable(node.hostName), node.port,
                     qUtf8Printable(opened.error().text()));
        // Released even when the connection failed: readersAtOnce() waits for one permit from each
        // reader and would block forever if one were missing.
        ready.release();
        go.wait();
        if (result.opened) {
            Filing filing(name);
            result.summary = filing.fileDue();
        }
        // The false argument keeps Qt from reopening a closed connection merely to close it again.
        QSqlDatabase::database(name, false).close();
    }
    // Must stay outside the block above, so that the Filing object is destroyed before its
    // connection is removed; Qt complains about a connection removed while in use.
    QSqlDatabase::removeDatabase(name);
    return result;
}

// One reader on `node` through the delay proxy at `rtt`.
void fileAtDistance(Results &r, const ConnectionSettings &node, double rtt)
{
    Relay proxy(Relay::OnFailure::Exit);
    proxy.start(node.hostName, node.port);
    proxy.setRtt(rtt);
    const QString name = QStringLiteral("grappe-distance");
    {
        ConnectionSettings relayed = node;
        // Only the host and port change; account and database stay those of the node, so the relay
        // is the one difference from a direct reader.
        relayed.hostName = QStringLiteral("127.0.0.1");
        relayed.port = proxy.port();
        const DbResult<void> opened = openConnection(name, relayed);
        if (!opened) {
            qWarning("Relais vers le nœud 1 injoignable : %s",
                     qUtf8Printable(opened.error().text()));
        } else {
            // Turns and clock both start after the connection is open, so its handshake is left
            // out of the figures.
            const qint64 before = proxy.turns();
            QElapsedTimer t;
            t.start();
            Filing filing(name);
            const Filing::Summary summary = filing.fileDue();
            r.distanceMs = double(t.nsecsElapsed()) / 1e6;
            r.distanceTurns = proxy.turns() - before;
            r.distanceRtt = rtt;
            r.distanceFiled = summary.filed;
            // Relies on the caller having set distanceAlarms beforehand.
            if (summary.filed != r.distanceAlarms)
                qWarning("Grappe à distance : %d alarmes classées sur %d.", summary.filed,
                         r.distanceAlarms);
        }
        QSqlDatabase::database(name, false).close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Holds all the readers at a common start line, releases them together and sums what each one
// reports. `ready` counts the readers that have finished trying to connect, and the shared future
// is the start signal.
Run readersAtOnce(CClient &client, const QList<ConnectionSettings> &nodes, int readers)
{
    Run run;
    run.readers = readers;
    QSemaphore ready;
    std::promise<void> start;
    const std::shared_future<void> go = start.get_future().share();
    std::vector<std::future<ReaderResult>> results;
    for (int i = 0; i < readers; ++i) {
        // Readers go round the node list: with two nodes, a third reader would share the first.
        // measure() never asks for more readers than nodes, so there each has its own.
        const ConnectionSettings node = nodes.at(i % nodes.size());
        const QString name = QStringLiteral("grappe%1").arg(i + 1);
        results.push_back(std::async(std::launch::async, [node, name, &ready, go] {
            return fileOnNode(node, name, ready, go);
        }));
    }
    ready.acquire(readers);
    QElapsedTimer t;
    // Started just before the signal, so no filing can happen off the clock.
    t.start();
    start.set_value();
    for (auto &f : results) {
        // get() blocks until that reader has finished, so the time taken after the loop is that of
        // the slowest reader, including the closing of its connection.
        const ReaderResult r = f.get();
        run.filed += r.summary.filed;
        run.skipped += r.summary.skipped;
        run.failed += r.summary.failed;
        // A reader that could not connect adds only zeros to the sums, so it is counted here to
        // remain visible.
        if (!r.opened || !r.summary.complete())
            ++run.incomplete;
    }
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    // Read before the caller resets the filing, which would undo the rows being counted.
    run.heads = client.scalar("SELECT COUNT(*) FROM RubriquesHead").toInt();
    return run;
}

} // namespace

Results measure(const ConnectionSettings &cluster, const QString &schema, int alarms)
{
    Results r;
    r.alarms = alarms;
    const QList<ConnectionSettings> nodes = nodesOf(cluster);
    if (nodes.isEmpty()) {
        std::fprintf(stderr, "Grappe : aucun nœud dans hostName.\n");
        std::exit(2);
    }
    r.nodes = QString::number(nodes.size());
    {
        // The drop and creation have their own short connection, since the client below names the
        // database when it connects.
        CClient admin(nodes.first());
        admin.exec(QByteArray("DROP DATABASE IF EXISTS `") + Database + '`');
        admin.exec(QByteArray("CREATE DATABASE `") + Database
                   + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    }
    CClient client(nodes.first(), QString::fromLatin1(Database));
    PatientData::createHostTables(client, schema);
    client.exec(AlarmTable::createStatement());
    ReaderBench::fillDueAlarms(client, alarms, alarms / 2);

    progress(QStringLiteral("grappe : client C sur le nœud 1"));
    int filed = 0;
    r.cClientSeconds = FilingBench::seconds([&] { return FilingBench::fileWithCClient(client); },
                                            &filed);
    if (filed != alarms)
        qWarning("Grappe : le client C a classé %d alarmes sur %d.", filed, alarms);
    // Undoes the previous filing, so the next contender starts with the same due alarms.
    FilingBench::reset(client);
    progress(QStringLiteral("grappe : ancienne unité par le client C sur le nœud 1"));
    r.perAlarmSeconds =
        FilingBench::seconds([&] { return FilingBench::fileWithPerAlarmUnits(client); }, &filed);
    if (filed != alarms)
        qWarning("Grappe : l'ancienne unité a classé %d alarmes sur %d.", filed, alarms);
    FilingBench::reset(client);
    // Two nodes give runs with 1 and 2 readers; five nodes still stop at 3.
    for (int readers = 1; readers <= nodes.size() && readers <= 3; ++readers) {
        progress(QStringLiteral("grappe : %1 lecteur(s) sur autant de nœuds").arg(readers));
        r.runs << readersAtOnce(client, nodes, readers);
        FilingBench::reset(client);
    }

    // A node on another site: "fermer" through the delay proxy.
    r.distanceAlarms = 200;
    progress(QStringLiteral("grappe : %1 alarmes classées à 30 ms d'aller-retour du nœud 1")
                 .arg(r.distanceAlarms));
    ReaderBench::fillDueAlarms(client, r.distanceAlarms, r.distanceAlarms / 2);
    fileAtDistance(r, nodes.first(), 30);
    return r;
}

QString markdown(const Results &r)
{
    Figures::Table table;
    const QString data = Figures::grouped(r.alarms)
                         + QStringLiteral(" alarmes échues, %1 nœuds").arg(r.nodes);
    // 5000 alarms in 2.5 s show as 2000; a time of zero shows 0 instead of dividing by it.
    table.add(QStringLiteral(
                  "Classement par le client C sur un nœud, une instruction à la fois (alarmes/s)"),
              data, r.cClientSeconds > 0 ? r.alarms / r.cClientSeconds : 0, 0);
    table.add(QStringLiteral("Ancienne unité (7 instructions par alarme, demandes de 100) par "
                             "le client C sur un nœud, durée / client C"),
              data, r.cClientSeconds > 0 ? r.perAlarmSeconds / r.cClientSeconds : 0, 2);
    for (const Run &run : r.runs) {
        // Only the single reader has a target against the C client, as both then work alone on one
        // node: 3 s against 5 s gives 0.6, which still holds.
        if (run.readers == 1 && r.cClientSeconds > 0) {
            const double ratio = run.seconds / r.cClientSeconds;
            table.add(QStringLiteral("Classement par notre classe, 1 lecteur : durée / client C"),
                      data, ratio, 2, QStringLiteral("≤ 0,6"), ratio <= 0.6);
        }
        const QString who =
            run.readers == 1
                ? QStringLiteral("1 lecteur")
                : QStringLiteral("%1 lecteurs sur %1 nœuds, fermés ensemble").arg(run.readers);
        // The rate is taken over the due alarms, not over run.filed, so read it together with the
        // header count below.
        table.add(QStringLiteral("Classement par notre classe, %1 (alarmes/s)").arg(who), data,
                  run.seconds > 0 ? r.alarms / run.seconds : 0, 0);
        table.addText(QStringLiteral("%1 : classées, passées (classées par un autre), en échec")
                          .arg(who),
                      data,
                      QStringLiteral("%1, %2, %3").arg(run.filed).arg(run.skipped).arg(run.failed));
        // Fewer headers than alarms means some were not filed, more means some were filed twice;
        // only equality passes.
        table.add(QStringLiteral("%1 : chaque alarme classée une fois (en-têtes écrits)").arg(who),
                  data, run.heads, 0, Figures::grouped(r.alarms), run.heads == r.alarms);
        table.add(QStringLiteral("%1 : lecteurs qui auraient affiché « Classement incomplet »")
                      .arg(who),
                  data, run.incomplete, 0, QStringLiteral("0"), run.incomplete == 0);
    }
    // The turns stay at zero when the relayed connection could not be opened, and the distance
    // rows are then left out.
    if (r.distanceTurns > 0) {
        const QString data = Figures::grouped(r.distanceAlarms)
                             + QStringLiteral(" alarmes échues, nœud 1 à %1 ms").arg(r.distanceRtt);
        // As many turns as on a single server: the due alarms and the
        // server's facts in one request, then one request a hundred alarms.
        const qint64 turnTarget = 1 + (r.distanceAlarms + 99) / 100;
        table.add(QStringLiteral("« fermer » sur un nœud à travers le relais à délai : tours"),
                  data, double(r.distanceTurns), 0, QStringLiteral("≤ %1").arg(turnTarget),
                  r.distanceTurns <= turnTarget);
        // The verdict also requires every alarm to be filed, so a walk that stopped early cannot
        // pass by being quick.
        table.add(QStringLiteral("« fermer » sur un nœud à travers le relais à délai : durée (ms)"),
                  data, r.distanceMs, 0, QStringLiteral("< 1000"),
                  r.distanceMs > 0 && r.distanceMs < 1000 && r.distanceFiled == r.distanceAlarms);
    }
    return table.markdown();
}

} // namespace ClusterBench
