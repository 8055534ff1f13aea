// SPDX-License-Identifier: GPL-3.0-or-later

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/lecturedialog.h"
#include "alarmsetup/tablesetup.h"
#include "shared/alarmtable.h"
#include "shared/boxes.h"
#include "shared/cluster.h"
#include "shared/connection.h"
#include "shared/dbworker.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/patientpick.h"
#include "tests/support/readerprocess.h"
#include "tests/support/recordcheck.h"
#include "tests/support/testcluster.h"
#include "tests/support/testdb.h"

namespace {

const char *const Worker = ALARMES_BINARY_DIR "/tests/alarmes_worker";

// A workstation waits this long for a node that can work before it says
// that none can (the default is 10 s).
const char *const ShortWait = "MYSQL_OPT_CONNECT_TIMEOUT=2";

void dropProgramSession()
{
    if (QSqlDatabase::contains(Session::program().name())) {
        TestDb::program().close();
        QSqlDatabase::removeDatabase(Session::program().name());
    }
}

// The client port of the server the programs' session is on; 0 when no
// statement gets through.
int sessionPort()
{
    QSqlQuery q{TestDb::program()};
    if (!q.exec(QStringLiteral("SELECT @@port")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// The port and the facts of a worker's session, read in its thread.
int workerPort(DbWorker *worker)
{
    return worker->run<int>([](Session &session) {
        QSqlQuery q(session.database());
        return q.exec(QStringLiteral("SELECT @@port")) && q.next() ? q.value(0).toInt() : 0;
    });
}

ServerFacts workerFacts(DbWorker *worker)
{
    return worker->run<ServerFacts>([](Session &session) { return session.facts(); });
}

// A worker process (tests/worker.cpp) with its own settings file.
struct WorkerRun
{
    std::unique_ptr<QProcess> process;
    QString output;
    QString errors;

    int figure(const QString &key) const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(key + QStringLiteral("=(\\d+)")).match(output);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
};

std::unique_ptr<QProcess> startWorker(const QString &settingsFile, const QStringList &arguments)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALARMES_CONFIG"), settingsFile);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->start(QLatin1String(Worker), arguments);
    return p;
}

void finish(WorkerRun &run)
{
    run.process->waitForFinished(300000);
    run.output += QString::fromUtf8(run.process->readAllStandardOutput());
    run.errors += QString::fromUtf8(run.process->readAllStandardError());
}

QString boxesText(const BoxCatcher &boxes)
{
    QStringList all;
    for (const BoxCatcher::Box &box : boxes.boxes)
        all << box.title + QStringLiteral(" | ") + box.text;
    return all.join(QLatin1Char('\n'));
}

// Opens the programs' connection (from ALARMES_CONFIG when no settings are
// given); a failure's box is answered and logged, never left waiting.
bool openPrograms(const ConnectionSettings *settings = nullptr)
{
    BoxCatcher boxes;
    const bool opened = settings ? CreateConnection(*settings) : CreateConnection();
    QCoreApplication::processEvents();
    if (!boxes.boxes.isEmpty())
        qWarning("%s", qUtf8Printable(boxesText(boxes)));
    return opened && boxes.boxes.isEmpty();
}

} // namespace

// The programs on a MariaDB Galera cluster of three nodes on loopback: each
// workstation on a node of its own, nodes killed or cut off from the others.
class TestClusterRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostListOpensFirstListedServer_data();
    void hostListOpensFirstListedServer();
    void readersOnDifferentNodesFileOnce_data();
    void readersOnDifferentNodesFileOnce();
    void readerKilledOnNode_data();
    void readerKilledOnNode();
    void readAfterWriteAcrossNodes();
    void killedNodeWorkstationGoesOn();
    void cutOffNodeWorkstationGoesOn();
    void cutOffNodeAloneIsReported();
    void cutOffNodesAtStartOneBox();
    void lostNodeMidFiling();
    void nonTransactionalRecordTablesRefused();
    void setupChecksTheEngine_data();
    void setupChecksTheEngine();
    void maintenanceWithoutABox_data();
    void maintenanceWithoutABox();

private:
    // Settings file for the test database with the given host list (and
    // connect options).
    QString settingsFor(const QList<int> &nodes, const QString &name,
                        const QString &options = QString());

    std::unique_ptr<TestCluster> cluster;
    QString database;
};

void TestClusterRun::initTestCase()
{
    const QString reason = TestCluster::unavailable();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    cluster = std::make_unique<TestCluster>();
    QCOMPARE(cluster->nodes(), 3);
    QVERIFY(cluster->whole());
    cluster->useForTestDb();
    database = TestDb::createDatabase(QStringLiteral("cluster"));
    // The checks read on node 1 what the workstations wrote on the others.
    TestDb::exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
}

void TestClusterRun::init()
{
    TestDb::exec(QStringLiteral("DROP TRIGGER IF EXISTS lent_test"));
    TestDb::emptyTables();
}

// A failed case must not leave a node down or cut off for the next one.
void TestClusterRun::cleanup()
{
    dropProgramSession();
    QVERIFY(cluster->whole());
}

QString TestClusterRun::settingsFor(const QList<int> &nodes, const QString &name,
                                    const QString &options)
{
    const QString path = QStringLiteral("%1/%2-%3.ini").arg(TestDb::workDirectory(), database, name);
    ConnectionSettings s = cluster->listSettings(nodes, database);
    s.connectOptions = options;
    TestDb::writeSettings(path, s);
    return path;
}

void TestClusterRun::hostListOpensFirstListedServer_data()
{
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<int>("expectedNode");
    const int p1 = cluster->port(1), p2 = cluster->port(2), p3 = cluster->port(3);
    QTest::newRow("first listed") << QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(p3).arg(p1)
                                  << 3;
    QTest::newRow("first one refuses connections")
        << QStringLiteral("127.0.0.1:1,127.0.0.1:%1,127.0.0.1:%2").arg(p2).arg(p3) << 2;
    QTest::newRow("unknown name, then a server")
        << QStringLiteral("serveur-inconnu.invalid:3306,127.0.0.1:%1").arg(p1) << 1;
}

void TestClusterRun::hostListOpensFirstListedServer()
{
    QFETCH(QString, hosts);
    QFETCH(int, expectedNode);
    ConnectionSettings s = cluster->listSettings({1}, database);
    s.hostName = hosts;
    QVERIFY(openPrograms(&s));
    QCOMPARE(sessionPort(), cluster->port(expectedNode));
    // The opening learnt the node it reached: a member of a primary
    // component of three.
    const ServerFacts &facts = Session::program().facts();
    QVERIFY(facts.known);
    QVERIFY(facts.galera);
    QCOMPARE(facts.clusterStatus, QStringLiteral("Primary"));
    QCOMPARE(facts.localState, QStringLiteral("Synced"));
    QCOMPARE(facts.clusterSize, 3);
    QVERIFY(facts.clusterView > 0);
    QVERIFY2(facts.serverIdentity.contains(QString::number(cluster->port(expectedNode))),
             qPrintable(facts.serverIdentity));
}

void TestClusterRun::readersOnDifferentNodesFileOnce_data()
{
    QTest::addColumn<QList<int>>("nodes");
    QTest::newRow("two readers, nodes 1 and 2") << QList<int>{1, 2};
    QTest::newRow("three readers, one on each node") << QList<int>{1, 2, 3};
}

// Readers that close together on different nodes run into each other's
// claims as certification conflicts: each alarm is still filed once, and
// nobody is told of a failure.
void TestClusterRun::readersOnDifferentNodesFileOnce()
{
    QFETCH(QList<int>, nodes);
    const int alarms = 2000;
    QVERIFY(TestDb::insertDueAlarms(alarms, 300, 3));

    std::vector<WorkerRun> runs;
    QElapsedTimer clock;
    clock.start();
    for (int node : nodes) {
        WorkerRun run;
        run.process = startWorker(settingsFor({node}, QStringLiteral("node%1").arg(node)),
                                  {QStringLiteral("close")});
        runs.push_back(std::move(run));
    }
    for (WorkerRun &run : runs)
        finish(run);
    const qint64 ms = clock.elapsed();
    QStringList each;
    // Each alarm's unit rolled back by a conflict and sent again is logged.
    int conflicts = 0, reported = 0, silent = 0;
    for (const WorkerRun &run : runs) {
        const QStringList sentAgain =
            run.errors.split(QLatin1Char('\n')).filter(QStringLiteral("envoyée de nouveau"));
        conflicts += sentAgain.size();
        reported += sentAgain.filter(QStringLiteral("erreur 1213")).size();
        silent += sentAgain.filter(QStringLiteral("en cours de demande")).size();
        each << QString::number(run.figure(QStringLiteral("boxes")));
        QVERIFY2(run.process->exitStatus() == QProcess::NormalExit && run.process->exitCode() == 0,
                 qPrintable(run.output + run.errors));
        QCOMPARE(run.figure(QStringLiteral("boxes")), 0);
    }
    const RecordCheck::Figures f = RecordCheck::measure();
    qInfo("%lld lecteurs sur des nœuds différents, %d alarmes échues : %lld ms, %d conflits "
          "renvoyés (%d avec l'erreur 1213, %d annulés sans erreur, %d autres) ; %d corps, "
          "%d en-têtes, doublons %d, orphelins %d",
          static_cast<long long>(nodes.size()), alarms, static_cast<long long>(ms), conflicts,
          reported, silent, conflicts - reported - silent, f.bodies, f.headers, f.duplicates,
          f.orphans);
    QCOMPARE(f.complete, alarms);
    QCOMPARE(f.bodies, alarms);
    QCOMPARE(f.headers, alarms);
    QCOMPARE(f.marked, alarms);
    QCOMPARE(f.duplicates, 0);
    QCOMPARE(f.orphans, 0);
    QCOMPARE(f.strays, 0);
}

void TestClusterRun::readerKilledOnNode_data()
{
    QTest::addColumn<int>("bodies");
    for (int request = 0; request < 3; ++request) {
        for (int inRequest : {1, 37, 99})
            QTest::addRow("SIGKILL after %d", request * 100 + inRequest)
                << request * 100 + inRequest;
    }
}

// The reader on node 2 killed in the middle of a request of many alarms
// (each body slowed down, so that the request runs on the server after the
// kill): each alarm is filed whole or not at all, and a reader on another
// node then files the rest exactly once.
void TestClusterRun::readerKilledOnNode()
{
    QFETCH(int, bodies);
    const int alarms = 400;
    QVERIFY(TestDb::insertDueAlarms(alarms, 150, 3));
    TestDb::exec(QStringLiteral("CREATE TRIGGER lent_test BEFORE INSERT ON RubriquesBlobs "
                                "FOR EACH ROW SET @pause = SLEEP(0.002)"));
    const QString probeName = QStringLiteral("sonde");
    RecordCheck::Figures first;
    {
        QSqlDatabase probe = TestDb::openNamed(probeName, cluster->nodeSettings(2, database));
        QVERIFY2(probe.isOpen(), qPrintable(probe.lastError().text()));
        ReaderProcess::seeUncommitted(probe);
        ReaderProcess::Run reader = ReaderProcess::start(settingsFor({2}, QStringLiteral("tue")));
        const bool reached = ReaderProcess::waitForBodies(probe, bodies, reader.process.get());
        reader.process->kill();
        reader.finish();
        QVERIFY2(reached, "the reader ended before the kill");
        // The trigger goes only once node 2 is done with the reader: a DDL
        // replicated meanwhile aborts the transaction that node 2 still runs
        // for it, and that transaction then lingers for a minute or more.
        QVERIFY2(ReaderProcess::waitForOtherSessions(probe),
                 "node 2 still runs the requests of the reader that is gone");
        TestDb::exec(QStringLiteral("DROP TRIGGER lent_test"));
        probe.close();
        first = RecordCheck::measure();
    }
    QSqlDatabase::removeDatabase(probeName);
    const QString firstFaults = ReaderProcess::broken(first);
    QVERIFY2(firstFaults.isEmpty(), qPrintable(firstFaults));

    ReaderProcess::Run second = ReaderProcess::start(settingsFor({3}, QStringLiteral("reste")));
    second.finish();
    QCOMPARE(second.boxes(), 0);
    const RecordCheck::Figures f = RecordCheck::measure();
    qInfo("lecteur tué sur le nœud 2 après %d corps : %d alarmes classées entières d'abord, %d "
          "ensuite sur le nœud 3",
          bodies, first.marked, f.marked - first.marked);
    const QString faults = ReaderProcess::broken(f);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(f.marked, alarms);
    QCOMPARE(f.complete, alarms);
    QCOMPARE(f.bodies, alarms);
}

// What one node commits, a list read on another node shows at once.
void TestClusterRun::readAfterWriteAcrossNodes()
{
    const ConnectionSettings node2 = cluster->nodeSettings(2, database);
    QVERIFY(openPrograms(&node2));
    // The same reads on node 2 without the session setting, for comparison.
    ConnectionSettings plain = cluster->nodeSettings(2, database);
    QSqlDatabase unsynced = TestDb::openNamed(QStringLiteral("unsynced"), plain);
    QVERIFY2(unsynced.isOpen(), qPrintable(unsynced.lastError().text()));
    QSqlQuery off(unsynced);
    QVERIFY(off.exec(QStringLiteral("SET SESSION wsrep_sync_wait = 0")));

    const int writes = 500;
    int misses = 0, unsyncedMisses = 0;
    QSqlQuery insert(TestDb::admin());
    QVERIFY(insert.prepare(QStringLiteral(
        "INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos) "
        "VALUES (?, CURDATE(), CURDATE(), 'Nom', 'Prenom', 'RW')")));
    QSqlQuery synced{TestDb::program()};
    QVERIFY(synced.prepare(QStringLiteral("SELECT COUNT(*) FROM Alarmes WHERE TextAlarme = ?")));
    QSqlQuery check(unsynced);
    QVERIFY(check.prepare(QStringLiteral("SELECT COUNT(*) FROM Alarmes WHERE TextAlarme = ?")));
    for (int n = 0; n < writes; ++n) {
        const QString text = QStringLiteral("écrite %1").arg(n);
        // Two rows a turn: one read without the setting, one with it.
        insert.addBindValue(text + QStringLiteral(" a"));
        QVERIFY(insert.exec());
        check.addBindValue(text + QStringLiteral(" a"));
        QVERIFY(check.exec() && check.next());
        if (check.value(0).toInt() != 1)
            ++unsyncedMisses;
        insert.addBindValue(text + QStringLiteral(" b"));
        QVERIFY(insert.exec());
        synced.addBindValue(text + QStringLiteral(" b"));
        QVERIFY2(synced.exec() && synced.next(), qPrintable(synced.lastError().text()));
        if (synced.value(0).toInt() != 1)
            ++misses;
    }
    unsynced.close();
    qInfo("lecture sur le nœud 2 juste après une écriture sur le nœud 1 : %d ratées sur %d avec "
          "le réglage de session, %d sans",
          misses, writes, unsyncedMisses);
    QCOMPARE(misses, 0);
}

// The node of a workstation goes down: each of its next actions goes on
// through the next listed node, with no box.
void TestClusterRun::killedNodeWorkstationGoesOn()
{
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertPatient(QStringLiteral("P2"), QStringLiteral("Dupont"), QStringLiteral("Anne"));
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(-1), QStringLiteral("Dupont"),
                        QStringLiteral("Anne"), QStringLiteral("P2"));
    qputenv("ALARMES_CONFIG", settingsFor({2, 3, 1}, QStringLiteral("liste")).toLocal8Bit());
    QVERIFY(openPrograms());
    QCOMPARE(sessionPort(), cluster->port(2));

    BoxCatcher boxes;
    // "effacer" asks first; the question is answered, not counted.
    boxes.answerQuestion(QStringLiteral("Effacer les alarmes"), QMessageBox::Yes);
    Alarmedialog entry;
    entry.show();
    entry.lineEdit->setText(QStringLiteral("D"));
    QCOMPARE(entry.proxy->rowCount(), 2);
    Lecturalarme reader;
    reader.show();
    QCOMPARE(reader.patientIds().size(), 2);

    struct Action
    {
        const char *name;
        std::function<void()> run;
        // The port and the facts of the session the action ran on: the
        // program's, or the save worker's for "sauvegarder", the filing
        // worker's for "fermer".
        std::function<int()> port = sessionPort;
        std::function<ServerFacts()> facts = [] { return Session::program().facts(); };
    };
    const std::vector<Action> actions{
        {"recherche",
         [&] { QVERIFY(pickPatient(entry, QStringLiteral("Dur"), QStringLiteral("P1"))); }},
        {"sauvegarder",
         [&] {
             entry.comboBox->setEditText(QStringLiteral("après la panne"));
             entry.pushButton->click();
         },
         [&] { return workerPort(entry.saveWorker()); },
         [&] { return workerFacts(entry.saveWorker()); }},
        {"effacer",
         [&] {
             const int row = reader.patientIds().indexOf(QStringLiteral("P2"));
             QVERIFY(row >= 0);
             reader.tableView->selectRow(row);
             reader.pushButton_3->click();
         }},
        {"fermer", [&] { reader.enregistrer(); }, [&] { return workerPort(reader.filingWorker()); },
         [&] { return workerFacts(reader.filingWorker()); }},
    };
    // The save's session is open, on the first node, before its node goes.
    QCOMPARE(workerPort(entry.saveWorker()), cluster->port(2));
    // Before each action the node the session is on goes down; it comes
    // back after the action, so that the next one finds it listed first
    // again. Node 1, which the test's own checks use, stays up.
    int current = 2;
    for (const Action &action : actions) {
        const int gone = current;
        QVERIFY(cluster->kill(gone));
        QElapsedTimer clock;
        clock.start();
        action.run();
        QCoreApplication::processEvents();
        qInfo("« %s » après la perte du nœud %d : %lld ms", action.name, gone,
              static_cast<long long>(clock.elapsed()));
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxesText(boxes)));
        current = gone == 2 ? 3 : 2;
        QCOMPARE(action.port(), cluster->port(current));
        // The session opened again read the facts of the node it reached.
        const ServerFacts facts = action.facts();
        QVERIFY2(facts.serverIdentity.contains(QString::number(cluster->port(current))),
                 qPrintable(facts.serverIdentity));
        QCOMPARE(facts.clusterStatus, QStringLiteral("Primary"));
        QVERIFY(cluster->rejoin(gone));
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P2'")), 0);
    const int due = TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_Date <= ?"),
                                  {TestDb::day(0)});
    QVERIFY(due >= 1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), due);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), due);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = ?"),
                           {QStringLiteral("après la panne")}),
             1);
}

// The first listed node is cut off from the others (it answers, but refuses
// every statement): the workstation works on the next one, as if it were
// down.
void TestClusterRun::cutOffNodeWorkstationGoesOn()
{
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    qputenv("ALARMES_CONFIG", settingsFor({3, 1, 2}, QStringLiteral("coupee")).toLocal8Bit());

    // Cut off before the programs start.
    QVERIFY(cluster->isolate(3));
    QVERIFY(openPrograms());
    BoxCatcher boxes;
    QCOMPARE(sessionPort(), cluster->port(1));
    {
        Lecturalarme reader;
        QCOMPARE(reader.patientIds(), QList<QString>{QStringLiteral("P1")});
    }
    QVERIFY(cluster->heal(3));

    // Cut off while the programs run on it: the next read, save and filing
    // move to the next listed node.
    dropProgramSession();
    QVERIFY(openPrograms());
    QCOMPARE(sessionPort(), cluster->port(3));
    Alarmedialog entry;
    entry.show();
    Lecturalarme reader;
    reader.show();
    QVERIFY(cluster->isolate(3));
    QVERIFY(pickPatient(entry, QStringLiteral("Du"), QStringLiteral("P1")));
    QCOMPARE(entry.proxy->rowCount(), 1);
    entry.comboBox->setEditText(QStringLiteral("pendant la coupure"));
    entry.pushButton->click();
    reader.rereadList();
    QCOMPARE(reader.patientIds().size(), 2);
    reader.enregistrer();
    QCoreApplication::processEvents();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxesText(boxes)));
    QCOMPARE(sessionPort(), cluster->port(1));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 2);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 2);
}

// A workstation that knows only the cut-off node: every list says it could
// not be read, never shows an empty list as if there were nothing.
void TestClusterRun::cutOffNodeAloneIsReported()
{
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    qputenv("ALARMES_CONFIG",
            settingsFor({3}, QStringLiteral("seule"), QLatin1String(ShortWait)).toLocal8Bit());
    QVERIFY(openPrograms());
    BoxCatcher boxes;
    Alarmedialog entry;
    entry.show();
    QVERIFY(cluster->isolate(3));

    entry.lineEdit->setText(QStringLiteral("Du"));
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Recherche impossible"));
    QVERIFY2(boxes.boxes.at(0).text.contains(QLatin1String("grappe")),
             qPrintable(boxes.boxes.at(0).text));

    {
        Lecturalarme reader;
        QCoreApplication::processEvents();
        QCOMPARE(boxes.boxes.size(), 2);
        QVERIFY2(boxes.boxes.at(1).text.contains(QLatin1String("grappe")),
                 qPrintable(boxes.boxes.at(1).text));
        reader.enregistrer();
        QCoreApplication::processEvents();
        QCOMPARE(boxes.boxes.size(), 3);
        QCOMPARE(boxes.boxes.at(2).title, QStringLiteral("Classement incomplet"));
    }
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 0);
}

// Every listed server is a node cut off from its cluster when the reader
// starts: one box, whose first line says the node is not ready, then the
// window, whose count line says its list was not read.
void TestClusterRun::cutOffNodesAtStartOneBox()
{
    qputenv("ALARMES_CONFIG",
            settingsFor({3, 3}, QStringLiteral("coupees"), QLatin1String(ShortWait)).toLocal8Bit());
    dropProgramSession();
    QVERIFY(cluster->isolate(3));
    BoxCatcher boxes;
    QString count;
    {
        LogCatcher log;
        const bool opened = CreateConnection();
        Lecturalarme reader;
        QCoreApplication::processEvents();
        count = reader.countLabel->text();
        QVERIFY(!opened);
    }
    QVERIFY(cluster->heal(3));
    QCOMPARE(boxes.boxes.size(), 1);
    const BoxCatcher::Box &box = boxes.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY2(box.text.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("n'est pas prêt")),
             qPrintable(box.text));
    QVERIFY2(box.text.contains(QLatin1String("composante primaire")), qPrintable(box.text));
    QVERIFY2(count.contains(QStringLiteral("nœud pas prêt")), qPrintable(count));
}

// The reader's node dies while it files: the box names the lost server, an
// alarm whose commit went unanswered is counted apart, and a later close on
// another node files the rest, each alarm once.
void TestClusterRun::lostNodeMidFiling()
{
    const int alarms = 3000;
    QVERIFY(TestDb::insertDueAlarms(alarms, 500, 3));
    WorkerRun first;
    first.process = startWorker(settingsFor({2}, QStringLiteral("perdu")),
                                {QStringLiteral("close")});
    QElapsedTimer clock;
    clock.start();
    while (TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")) < 300
           && clock.elapsed() < 60000)
        QThread::msleep(20);
    QVERIFY(cluster->kill(2));
    finish(first);
    QVERIFY2(first.output.contains(QLatin1String("box: Classement incomplet")),
             qPrintable(first.output + first.errors));
    QVERIFY2(first.output.contains(QStringLiteral("connexion avec le serveur a été perdue")),
             qPrintable(first.output));
    QVERIFY2(!first.output.contains(QLatin1String("Deadlock")), qPrintable(first.output));
    const int unfiled = TestDb::count(QStringLiteral("Alarmes"),
                                      QStringLiteral("Alarm_valid IS NULL OR Alarm_valid <> 1"));
    QVERIFY(unfiled > 0);
    qInfo("nœud perdu pendant le classement : %d alarmes restent à classer ; message : %s", unfiled,
          qUtf8Printable(first.output.simplified()));
    // The alarms said to be unfiled are unfiled; those whose commit went
    // unanswered may be either.
    const auto told = [&first](const QString &pattern) {
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(first.output);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    const int failed = told(QStringLiteral("(\\d+) alarmes? (n'ont|n'a) pas pu"));
    const int maybe = told(QStringLiteral("(\\d+) alarmes? (ont|a) peut-être"));
    QVERIFY2(failed <= unfiled && unfiled <= failed + maybe,
             qPrintable(QStringLiteral("%1 à classer, dites %2 + %3 peut-être")
                            .arg(unfiled)
                            .arg(failed)
                            .arg(maybe)));

    WorkerRun second;
    second.process = startWorker(settingsFor({1}, QStringLiteral("suite")),
                                 {QStringLiteral("close")});
    finish(second);
    QCOMPARE(second.figure(QStringLiteral("boxes")), 0);
    const RecordCheck::Figures f = RecordCheck::measure();
    QCOMPARE(f.complete, alarms);
    QCOMPARE(f.duplicates, 0);
    QCOMPARE(f.orphans, 0);
    QCOMPARE(f.markedWithoutEntry, 0);
}

// Rows of tables that cannot take part in a transaction are not copied to
// the other nodes: the filing refuses to write into them.
void TestClusterRun::nonTransactionalRecordTablesRefused()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::exec(QStringLiteral("ALTER TABLE RubriquesBlobs ENGINE=MyISAM"));
    const ConnectionSettings node2 = cluster->nodeSettings(2, database);
    QVERIFY(openPrograms(&node2));
    BoxCatcher boxes;
    {
        Lecturalarme reader;
        reader.enregistrer();
        QCoreApplication::processEvents();
    }
    TestDb::exec(QStringLiteral("ALTER TABLE RubriquesBlobs ENGINE=InnoDB"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("Classement incomplet"));
    QVERIFY2(boxes.boxes.at(0).text.contains(QLatin1String("RubriquesBlobs")),
             qPrintable(boxes.boxes.at(0).text));
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 0);
}

// On a node whose default engine cannot replicate, alarmsetup still makes
// Alarmes InnoDB; an Alarmes found there in another engine is reported (its
// rows would stay on that node) and the program ends with a failure status.
void TestClusterRun::setupChecksTheEngine_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("expectedEngine");
    QTest::addColumn<int>("status");
    QTest::newRow("new table, MyISAM by default on the node")
        << false << QStringLiteral("InnoDB") << 0;
    QTest::newRow("MyISAM table already there") << true << QStringLiteral("MyISAM") << 1;
}

void TestClusterRun::setupChecksTheEngine()
{
    QFETCH(bool, existing);
    QFETCH(QString, expectedEngine);
    QFETCH(int, status);
    TestDb::exec(QStringLiteral("DROP TABLE Alarmes"));
    int result = -1;
    QString made;
    {
        QSqlDatabase node2 = TestDb::openNamed(QStringLiteral("node2"),
                                               cluster->nodeSettings(2, database));
        QVERIFY2(node2.isOpen(), qPrintable(node2.lastError().text()));
        QSqlQuery set(node2);
        QVERIFY(set.exec(QStringLiteral("SET GLOBAL default_storage_engine = MyISAM")));
        // A table made there earlier, by the statement alone: MyISAM on
        // node 2 only, the statement runs with their own default on the
        // others.
        if (existing) {
            QVERIFY(set.exec(QStringLiteral("SET SESSION default_storage_engine = MyISAM")));
            QVERIFY(set.exec(QLatin1String(AlarmTable::createStatement())));
        }

        qputenv("ALARMES_CONFIG", settingsFor({2}, QStringLiteral("setup")).toLocal8Bit());
        BoxCatcher boxes;
        result = TableSetup::run();
        QCoreApplication::processEvents();
        QSqlQuery engineOf(node2);
        QVERIFY(engineOf.exec(QStringLiteral(
            "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
            "AND TABLE_NAME = 'Alarmes'")));
        if (engineOf.next())
            made = engineOf.value(0).toString();
        QVERIFY(set.exec(QStringLiteral("SET GLOBAL default_storage_engine = InnoDB")));
        QStringList titles;
        for (const BoxCatcher::Box &box : boxes.boxes)
            titles << box.title;
        if (status == 0) {
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxesText(boxes)));
        } else {
            QVERIFY2(titles.contains(QStringLiteral("Table Alarmes non répliquée")),
                     qPrintable(boxesText(boxes)));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("node2"));
    QCOMPARE(made, expectedEngine);
    QCOMPARE(result, status);
    TestDb::exec(QStringLiteral("DROP TABLE IF EXISTS Alarmes"));
    TestDb::exec(QLatin1String(AlarmTable::createStatement()));
}

namespace {

// Processes of each kind at work during the maintenance; the environment may
// ask for more (20 and 20 for a practice's size), the suite's own run keeps
// its time down.
int workers(const char *variable, int fallback)
{
    const int asked = qEnvironmentVariableIntValue(variable);
    return asked > 0 ? asked : fallback;
}

// The workers of one kind, started again as each ends, until told to stop;
// what each printed is added up.
struct WorkerPool
{
    WorkerPool(const QString &settings, std::function<QStringList(int)> arguments)
        : settings(settings),
          arguments(std::move(arguments))
    {
    }

    QString settings;
    // The arguments of the n-th process.
    std::function<QStringList(int)> arguments;
    std::vector<WorkerRun> running;
    int started = 0;
    int boxes = 0;
    int saved = 0;
    int refused = 0;
    int failures = 0;
    QStringList said;

    void collect(WorkerRun &run)
    {
        // A worker that does not end is a failure of its own, said with
        // what it wrote last.
        if (run.process->state() != QProcess::NotRunning && !run.process->waitForFinished(120000)) {
            ++failures;
            said << QStringLiteral("worker %1 hung: %2")
                        .arg(run.process->arguments().join(QLatin1Char(' ')),
                             (run.errors + QString::fromUtf8(run.process->readAllStandardError()))
                                 .right(3000));
            qWarning("%s", qUtf8Printable(said.last()));
            run.process->kill();
            run.process->waitForFinished();
            return;
        }
        finish(run);
        const int runBoxes = run.figure(QStringLiteral("boxes"));
        boxes += qMax(0, runBoxes);
        saved += qMax(0, run.figure(QStringLiteral("saved")));
        refused += qMax(0, run.figure(QStringLiteral("refused")));
        const bool ok = run.process->exitStatus() == QProcess::NormalExit
                        && run.process->exitCode() == 0;
        if (!ok) {
            ++failures;
            const QStringList errors = run.errors.split(QLatin1Char('\n'));
            said << (run.output
                     + errors
                           .filter(QRegularExpression(QStringLiteral("échec|not saved|impossible")))
                           .join(QLatin1Char('\n')))
                        .left(1500);
        }
    }
    // Collects the processes that ended and starts others up to `size`.
    void tend(int size, bool startMore)
    {
        for (auto it = running.begin(); it != running.end();) {
            // Read as it comes, so that a worker that logs much never waits
            // on a full pipe.
            it->output += QString::fromUtf8(it->process->readAllStandardOutput());
            it->errors += QString::fromUtf8(it->process->readAllStandardError());
            if (it->process->state() == QProcess::NotRunning) {
                collect(*it);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        while (startMore && int(running.size()) < size) {
            WorkerRun run;
            run.process = startWorker(settings, arguments(started++));
            running.push_back(std::move(run));
        }
    }
    void drain()
    {
        for (WorkerRun &run : running)
            collect(run);
        running.clear();
    }
};

} // namespace

void TestClusterRun::maintenanceWithoutABox_data()
{
    QTest::addColumn<QString>("maintenance");
    QTest::addColumn<bool>("throughProxy");
    QTest::newRow("rolling restart, host list") << QStringLiteral("restart") << false;
    QTest::newRow("rolling restart, through HAProxy") << QStringLiteral("restart") << true;
    QTest::newRow("node cut off behind HAProxy") << QStringLiteral("isolate") << true;
    QTest::newRow("node killed behind HAProxy") << QStringLiteral("kill") << true;
}

// Routine work on the cluster while readers file and entry programs save:
// the three nodes stopped and started again one by one, or the node that a
// proxy sends every session to cut off from the others, or killed. Nobody sees a box,
// no save is refused or left unknown, every alarm is filed once and every
// saved alarm is there once.
void TestClusterRun::maintenanceWithoutABox()
{
    QFETCH(QString, maintenance);
    QFETCH(bool, throughProxy);
    const int readers = workers("ALARMES_TEST_MAINTENANCE_READERS", 3);
    const int entries = workers("ALARMES_TEST_MAINTENANCE_ENTRIES", 3);
    const int savesEach = 20;
    TestDb::insertPatient(QStringLiteral("M1"), QStringLiteral("Maintenance"),
                          QStringLiteral("Marie"));
    QVERIFY(TestDb::insertDueAlarms(2000, 200, 3));

    QString settings;
    if (throughProxy) {
        const int proxy = cluster->startProxy();
        QVERIFY2(proxy > 0, "HAProxy did not start");
        ConnectionSettings s = cluster->listSettings({1}, database);
        s.hostName = QStringLiteral("127.0.0.1:%1").arg(proxy);
        settings = QStringLiteral("%1/%2-proxy.ini").arg(TestDb::workDirectory(), database);
        TestDb::writeSettings(settings, s);
    } else {
        settings = settingsFor({1, 2, 3}, QStringLiteral("maintenance"));
    }
    const auto stopProxy = qScopeGuard([this] { cluster->stopProxy(); });

    WorkerPool filing{settings, [](int) { return QStringList{QStringLiteral("close")}; }};
    WorkerPool saving{settings, [savesEach](int n) {
                          return QStringList{QStringLiteral("save"), QString::number(savesEach),
                                             QStringLiteral("M1"),
                                             QStringLiteral("entrée %1").arg(n)};
                      }};
    WorkerPool starting{settings, [](int) { return QStringList{QStringLiteral("start")}; }};

    // The maintenance runs in a thread of its own while this one keeps the
    // workers going.
    std::atomic<bool> done{false};
    std::atomic<bool> maintained{true};
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QThread> administrator(QThread::create([&] {
        QThread::msleep(1000);
        if (maintenance == QLatin1String("restart")) {
            for (int node = 1; node <= 3 && maintained; ++node) {
                maintained = cluster->stop(node) && cluster->rejoin(node);
                QThread::msleep(500);
            }
        } else if (maintenance == QLatin1String("isolate")) {
            maintained = cluster->isolate(1);
            QThread::msleep(8000);
            maintained = cluster->heal(1) && maintained;
        } else {
            maintained = cluster->kill(1);
            QThread::msleep(4000);
            maintained = cluster->rejoin(1) && maintained;
        }
        QThread::msleep(1000);
        done = true;
    }));
    administrator->start();
    while (!done) {
        filing.tend(readers, true);
        saving.tend(entries, true);
        starting.tend(throughProxy ? 1 : 0, throughProxy);
        // QProcess learns that a process ended from the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    administrator->wait();
    const qint64 ms = clock.elapsed();
    filing.drain();
    saving.drain();
    starting.drain();
    QVERIFY(maintained);
    // The test's own session on node 1 went with its restart.
    TestDb::reopenAdmin();
    TestDb::exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));

    // One more close files what was saved last.
    WorkerRun last;
    last.process = startWorker(settings, {QStringLiteral("close")});
    filing.collect(last);

    const RecordCheck::Figures f = RecordCheck::measure();
    const int alarms = TestDb::count(QStringLiteral("Alarmes"));
    const int savedRows = TestDb::count(QStringLiteral("Alarmes"),
                                        QStringLiteral("Alarm_IDDos = 'M1'"));
    const int doubled = TestDb::scalar(
                            QStringLiteral("SELECT COUNT(*) FROM (SELECT TextAlarme FROM Alarmes "
                                           "WHERE Alarm_IDDos = 'M1' GROUP BY TextAlarme "
                                           "HAVING COUNT(*) > 1) d"))
                            .toInt();
    qInfo("%s%s, %d lecteurs et %d saisies : %lld ms ; %d « fermer » (%d messages), %d "
          "listes d'entrée ouvertes (%d messages), %d alarmes enregistrées, %d refusées ou "
          "inconnues ; %d alarmes, %d classées une fois, doublons %d, orphelins %d",
          qUtf8Printable(maintenance), throughProxy ? " par HAProxy" : "", readers, entries,
          static_cast<long long>(ms), filing.started + 1, filing.boxes, starting.started,
          starting.boxes, saving.saved, saving.refused, alarms, f.complete, f.duplicates, f.orphans);
    QVERIFY2(filing.boxes == 0 && filing.failures == 0, qPrintable(filing.said.join('\n')));
    QVERIFY2(starting.boxes == 0 && starting.failures == 0, qPrintable(starting.said.join('\n')));
    QVERIFY2(saving.refused == 0 && saving.failures == 0, qPrintable(saving.said.join('\n')));
    QCOMPARE(savedRows, saving.saved);
    QCOMPARE(doubled, 0);
    const QString faults = ReaderProcess::broken(f);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(f.complete, alarms);
    QCOMPARE(f.marked, alarms);
}

QTEST_MAIN(TestClusterRun)
#include "tst_cluster.moc"
