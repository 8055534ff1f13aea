// SPDX-License-Identifier: GPL-3.0-or-later

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <signal.h>

#include "tests/support/readerprocess.h"
#include "tests/support/recordcheck.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"
#include "tests/tools/relay.h"

namespace {

// Alarms of each case: four requests of a hundred.
const int AlarmCount = 400;

// Each body insert takes 2 ms, so that a request runs for a while on the
// server and the moment of a kill or a cut falls inside it.
void slowDown()
{
    TestDb::exec(QStringLiteral("CREATE TRIGGER lent_test BEFORE INSERT ON RubriquesBlobs "
                                "FOR EACH ROW SET @pause = SLEEP(0.002)"));
}

void dropTriggers()
{
    TestDb::exec(QStringLiteral("DROP TRIGGER IF EXISTS lent_test"));
}

// The settings of the test database, with other host, port or options.
QString settingsWith(const QString &name, int port, const QString &options)
{
    ConnectionSettings s = TestDb::settings();
    if (port > 0) {
        s.hostName = QStringLiteral("127.0.0.1");
        s.port = port;
    }
    if (!options.isEmpty())
        s.connectOptions = options;
    const QString path =
        QStringLiteral("%1/%2-%3.ini").arg(TestDb::workDirectory(), s.databaseName, name);
    TestDb::writeSettings(path, s);
    return path;
}

// A connection of the test's own beside the admin one, closed and removed
// however the test function ends, so that a lock it holds never outlives
// the case.
struct SideConnection
{
    explicit SideConnection(const QString &name)
        : name(name),
          db(TestDb::openNamed(name, TestDb::settings()))
    {
    }
    ~SideConnection()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    SideConnection(const SideConnection &) = delete;
    SideConnection &operator=(const SideConnection &) = delete;

    QString name;
    QSqlDatabase db;
};

} // namespace

// What a reader that stops in the middle of "fermer" leaves: its process
// killed, its link cut, its server stalled past the read timeout. Each
// alarm's filing is one unit on the server, so that after every such stop
// each alarm is filed whole or not at all, and the next "fermer" files the
// rest exactly once.
class TestFilingKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void readerKilledMidRequest_data();
    void readerKilledMidRequest();
    void linkCutMidRequest_data();
    void linkCutMidRequest();
    void rowLockHeldPastReadTimeout();
    void readLockDuringFiling();

private:
    // After the first reader has gone: the server done with its requests,
    // the tables consistent, and a second reader that files the rest once.
    void checkThenFileRest(const QString &what);

    int kills = 0;
    // Sees the bodies before their commit, to stop the reader at a chosen
    // alarm.
    QSqlDatabase probe;
    // A server of this test alone: the global read lock it takes would stop
    // the writes of every other test on a shared one.
    TestServer server{QStringLiteral("filingkill")};
};

void TestFilingKill::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start());
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("filingkill"));
    probe = TestDb::openNamed(QStringLiteral("sonde"), TestDb::settings());
    QVERIFY2(probe.isOpen(), qPrintable(probe.lastError().text()));
    ReaderProcess::seeUncommitted(probe);
}

void TestFilingKill::cleanupTestCase()
{
    probe.close();
    probe = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("sonde"));
    server.stop();
}

void TestFilingKill::init()
{
    dropTriggers();
    TestDb::emptyTables();
    QVERIFY(TestDb::insertDueAlarms(AlarmCount, 150, 3));
}

void TestFilingKill::cleanup()
{
    dropTriggers();
}

void TestFilingKill::checkThenFileRest(const QString &what)
{
    QVERIFY2(ReaderProcess::waitForOtherSessions(probe),
             "the server still runs the requests of the reader that is gone");
    const RecordCheck::Figures first = RecordCheck::measure();
    dropTriggers();

    ReaderProcess::Run second = ReaderProcess::start(TestDb::settingsFile());
    second.finish();
    const RecordCheck::Figures f = RecordCheck::measure();
    std::printf("%s : %d alarmes classées entières d'abord, %d ensuite ; corps %d, en-têtes %d, "
                "doublons %d, orphelins %d, marques sans entrée %d\n",
                qPrintable(what), first.marked, f.marked - first.marked, f.bodies, f.headers,
                f.duplicates, f.orphans, f.markedWithoutEntry);
    std::fflush(stdout);
    const QString firstFaults = ReaderProcess::broken(first);
    QVERIFY2(firstFaults.isEmpty(), qPrintable(firstFaults));
    QCOMPARE(second.boxes(), 0);
    const QString faults = ReaderProcess::broken(f);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QCOMPARE(f.marked, AlarmCount);
    QCOMPARE(f.complete, AlarmCount);
    QCOMPARE(f.bodies, AlarmCount);
}

void TestFilingKill::readerKilledMidRequest_data()
{
    QTest::addColumn<int>("bodies");
    QTest::addColumn<int>("signal");
    // After the 1st, 37th and 99th alarm of each of the four requests.
    for (int request = 0; request < 4; ++request) {
        for (int inRequest : {1, 37, 99}) {
            const int bodies = request * 100 + inRequest;
            QTest::addRow("SIGKILL after %d", bodies) << bodies << int(SIGKILL);
        }
    }
    // A window closed by the session's end or an interrupt.
    QTest::newRow("SIGINT after 37") << 37 << int(SIGINT);
    QTest::newRow("SIGINT after 137") << 137 << int(SIGINT);
    QTest::newRow("SIGHUP after 99") << 99 << int(SIGHUP);
    QTest::newRow("SIGHUP after 250") << 250 << int(SIGHUP);
}

void TestFilingKill::readerKilledMidRequest()
{
    QFETCH(int, bodies);
    QFETCH(int, signal);
    slowDown();
    ReaderProcess::Run reader = ReaderProcess::start(TestDb::settingsFile());
    QVERIFY2(ReaderProcess::waitForBodies(probe, bodies, reader.process.get()),
             "the reader ended before the kill");
    QCOMPARE(::kill(pid_t(reader.process->processId()), signal), 0);
    reader.finish();
    QCOMPARE(reader.process->exitStatus(), QProcess::CrashExit);
    ++kills;
    checkThenFileRest(QStringLiteral("lecteur tué (signal %1) après %2 corps, arrêt n° %3")
                          .arg(signal)
                          .arg(bodies)
                          .arg(kills));
}

void TestFilingKill::linkCutMidRequest_data()
{
    // Where the link is cut once `bodies` bodies are written: that many more
    // bytes of the reader's requests (up) or of the server's answers (down),
    // or at once (-1). With a new session at once, the reader opens it and
    // files the rest; without (the relay closes every new connection, as a
    // proxy with no server behind it), it says so.
    QTest::addColumn<bool>("up");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("bodies");
    QTest::addColumn<bool>("newSession");
    QTest::newRow("request, 10 bytes on") << true << qint64(10) << 20 << true;
    QTest::newRow("request, 40,000 bytes on") << true << qint64(40000) << 20 << true;
    QTest::newRow("answers, at once") << false << qint64(0) << 20 << true;
    QTest::newRow("answers, 100 bytes on") << false << qint64(100) << 120 << true;
    QTest::newRow("answers, 2,000 bytes on") << false << qint64(2000) << 20 << true;
    QTest::newRow("now, 37th alarm") << false << qint64(-1) << 37 << true;
    QTest::newRow("now, 160th alarm") << false << qint64(-1) << 160 << true;
    QTest::newRow("answers, 100 bytes on, no new session") << false << qint64(100) << 120 << false;
    QTest::newRow("now, 37th alarm, no new session") << false << qint64(-1) << 37 << false;
}

void TestFilingKill::linkCutMidRequest()
{
    QFETCH(bool, up);
    QFETCH(qint64, offset);
    QFETCH(int, bodies);
    QFETCH(bool, newSession);
    Relay relay;
    QVERIFY(relay.start(TestDb::settings().port));
    slowDown();
    ReaderProcess::Run reader = ReaderProcess::start(
        settingsWith(QStringLiteral("relais"), relay.port(),
                     QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=1")));
    QVERIFY2(ReaderProcess::waitForBodies(probe, bodies, reader.process.get()),
             "the reader ended before the cut");
    QVERIFY(relay.refuseNew(!newSession));
    QVERIFY(offset < 0 ? relay.cutNow() : relay.cutAtOffset(up, offset));
    reader.finish();
    if (newSession) {
        // The reader went on on a new session and filed everything, once.
        QVERIFY2(reader.boxes() == 0, qPrintable(reader.output + reader.errors));
        QCOMPARE(RecordCheck::measure().complete, AlarmCount);
    } else {
        // The reader says that the link went, and counts what may be filed.
        QVERIFY2(reader.output.contains(QLatin1String("box: Classement incomplet")),
                 qPrintable(reader.output + reader.errors));
        QVERIFY2(reader.output.contains(QStringLiteral("connexion avec le serveur a été perdue")),
                 qPrintable(reader.output));
    }
    checkThenFileRest(QStringLiteral("lien coupé (%1 %2) après %3 corps%4")
                          .arg(offset < 0 ? QStringLiteral("aussitôt")
                               : up       ? QStringLiteral("requête")
                                          : QStringLiteral("réponses"))
                          .arg(offset)
                          .arg(bodies)
                          .arg(newSession ? QStringLiteral(", puis nouvelle session") : QString()));
}

// Another session holds the 150th alarm's row longer than the reader waits
// for an answer (the server's own lock wait is longer still): the reader
// gives up, ends its stuck session from a new one and tells exactly how
// many alarms are left, none "maybe filed".
void TestFilingKill::rowLockHeldPastReadTimeout()
{
    {
        SideConnection locker(QStringLiteral("verrou"));
        QVERIFY2(locker.db.isOpen(), qPrintable(locker.db.lastError().text()));
        QSqlQuery lock(locker.db);
        const QVariant key = TestDb::scalar(
            QStringLiteral("SELECT ID_Primkey FROM Alarmes ORDER BY ID_Primkey LIMIT 149, 1"));
        QVERIFY(lock.exec(QStringLiteral("START TRANSACTION")));
        // By its key alone: a scan with FOR UPDATE would lock every row it reads.
        QVERIFY(lock.prepare(
            QStringLiteral("SELECT ID_Primkey FROM Alarmes WHERE ID_Primkey = ? FOR UPDATE")));
        lock.addBindValue(key);
        QVERIFY(lock.exec());
        QElapsedTimer clock;
        clock.start();
        ReaderProcess::Run reader = ReaderProcess::start(
            settingsWith(QStringLiteral("delai"), 0,
                         QStringLiteral("MYSQL_OPT_READ_TIMEOUT=2;MYSQL_OPT_WRITE_TIMEOUT=2")));
        reader.finish(60000);
        QVERIFY2(reader.output.contains(QLatin1String("box: Classement incomplet")),
                 qPrintable(reader.output + reader.errors));
        QVERIFY2(!reader.output.contains(QStringLiteral("peut-être")), qPrintable(reader.output));
        const int unfiled =
            TestDb::count(QStringLiteral("Alarmes"),
                          QStringLiteral("Alarm_valid IS NULL OR Alarm_valid <> 1"));
        QVERIFY2(reader.output.contains(QStringLiteral("%1 alarmes n'ont pas pu").arg(unfiled)),
                 qPrintable(QStringLiteral("%1 à classer : %2").arg(unfiled).arg(reader.output)));
        // Held past the reader's end, then released.
        while (clock.elapsed() < 4000)
            QThread::msleep(50);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    checkThenFileRest(QStringLiteral("ligne verrouillée au-delà du délai de lecture"));
}

// The server's global read lock (a backup's FLUSH TABLES WITH READ LOCK)
// taken in the middle of "fermer" and held past the reader's read timeout.
void TestFilingKill::readLockDuringFiling()
{
    slowDown();
    {
        SideConnection backup(QStringLiteral("sauvegarde"));
        QVERIFY2(backup.db.isOpen(), qPrintable(backup.db.lastError().text()));
        ReaderProcess::Run reader = ReaderProcess::start(
            settingsWith(QStringLiteral("sauvegarde"), 0,
                         QStringLiteral("MYSQL_OPT_READ_TIMEOUT=2;MYSQL_OPT_WRITE_TIMEOUT=2")));
        QVERIFY2(ReaderProcess::waitForBodies(probe, 150, reader.process.get()),
                 "the reader ended before the lock");
        QSqlQuery lock(backup.db);
        QVERIFY2(lock.exec(QStringLiteral("FLUSH TABLES WITH READ LOCK")),
                 qPrintable(lock.lastError().text()));
        QElapsedTimer clock;
        clock.start();
        reader.finish(60000);
        QVERIFY2(reader.output.contains(QLatin1String("box: Classement incomplet")),
                 qPrintable(reader.output + reader.errors));
        while (clock.elapsed() < 4000)
            QThread::msleep(50);
        QVERIFY(lock.exec(QStringLiteral("UNLOCK TABLES")));
    }
    checkThenFileRest(QStringLiteral("verrou global de lecture pendant « fermer »"));
}

QTEST_MAIN(TestFilingKill)
#include "tst_filingkill.moc"
