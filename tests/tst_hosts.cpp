// SPDX-License-Identifier: GPL-3.0-or-later

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shared/connection.h"
#include "shared/session.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"
#include "tests/tools/relay.h"

namespace {

const char *const Worker = ALARMES_BINARY_DIR "/tests/alarmes_worker";

// A loopback port where nothing listens: the connection is refused at once.
int refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        qFatal("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Run
{
    int status = -1;
    QString output;
    qint64 ms = 0;
};

// The entry program's start (connection, then its dialog with the patient
// list), as a process of its own, on the given settings file.
Run startEntry(const QString &settingsFile)
{
    QProcess worker;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALARMES_CONFIG"), settingsFile);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    worker.setProcessEnvironment(env);
    worker.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    worker.start(QString::fromLatin1(Worker), {QStringLiteral("start")});
    Run run;
    if (!worker.waitForFinished(120000)) {
        worker.kill();
        worker.waitForFinished();
    }
    run.ms = clock.elapsed();
    run.status = worker.exitStatus() == QProcess::NormalExit ? worker.exitCode() : -1;
    run.output = QString::fromUtf8(worker.readAll());
    return run;
}

} // namespace

// The forms of hostName a server may be given in, IPv6 ones included, and a
// host list whose first server accepts connections and never answers.
class TestHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hostForms_data();
    void hostForms();
    void deadHostCostsOneTimeout_data();
    void deadHostCostsOneTimeout();
    void openingSendsOneRequestOfItsOwn_data();
    void openingSendsOneRequestOfItsOwn();

private:
    // The test database's settings with this host name, port and options,
    // in a file of their own.
    QString writeSettings(const QString &name, const QString &hostName, int port,
                          const QString &options = QString());

    // Listening on 127.0.0.1 and ::1.
    TestServer server{QStringLiteral("hosts")};
};

void TestHosts::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start({QStringLiteral("--bind-address=127.0.0.1,::1")}));
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("hosts"));
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
}

void TestHosts::cleanupTestCase()
{
    server.stop();
}

QString TestHosts::writeSettings(const QString &name, const QString &hostName, int port,
                                 const QString &options)
{
    ConnectionSettings s = TestDb::settings();
    s.hostName = hostName;
    s.port = port;
    s.connectOptions = options;
    const QString path = QStringLiteral("%1/hosts-%2.ini").arg(TestDb::workDirectory(), name);
    TestDb::writeSettings(path, s);
    return path;
}

void TestHosts::hostForms_data()
{
    // %1: the server's port; %2: a port that refuses.
    QTest::addColumn<QString>("hostName");
    // The port= key; 0: none.
    QTest::addColumn<bool>("portKey");
    // The address the session comes from, as the server sees it.
    QTest::addColumn<QString>("from");
    const QString v6 = QStringLiteral("::1");
    const QString v4 = QStringLiteral("127.0.0.1");
    QTest::newRow("[::1] and port=") << QStringLiteral("[::1]") << true << v6;
    QTest::newRow("[::1]:PORT") << QStringLiteral("[::1]:%1") << false << v6;
    QTest::newRow("::1 and port=") << QStringLiteral("::1") << true << v6;
    QTest::newRow("127.0.0.1:PORT") << QStringLiteral("127.0.0.1:%1") << false << v4;
    QTest::newRow("list, [::1]:PORT first")
        << QStringLiteral("[::1]:%1,127.0.0.1:%1") << false << v6;
    QTest::newRow("list, [::1] and port=") << QStringLiteral("[::1],127.0.0.1") << true << v6;
    QTest::newRow("list, refused first, then [::1]:PORT")
        << QStringLiteral("127.0.0.1:%2,[::1]:%1") << false << v6;
    QTest::newRow("list, [::1] refused first")
        << QStringLiteral("[::1]:%2,127.0.0.1:%1") << false << v4;
    QTest::newRow("list, bare ::1 and port=") << QStringLiteral("::1,127.0.0.1") << true << v6;
}

void TestHosts::hostForms()
{
    QFETCH(QString, hostName);
    QFETCH(bool, portKey);
    QFETCH(QString, from);
    const QString host = hostName.arg(server.port()).arg(refusedPort());
    const QString file = writeSettings(QStringLiteral("form"), host, portKey ? server.port() : 0);
    const ConnectionSettings settings = ConnectionSettings::fromFile(file);
    QVERIFY2(settings.error.isEmpty(), qPrintable(settings.error));

    // The connection as every program opens it.
    QElapsedTimer clock;
    clock.start();
    const DbResult<void> opened = openConnection(QStringLiteral("hosts"), settings);
    QVERIFY2(opened.ok(), qPrintable(opened.error().text()));
    const qint64 ms = clock.elapsed();
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("hosts")));
        QVERIFY(q.exec(QStringLiteral(
            "SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()")));
        QVERIFY(q.next());
        // "address:client port".
        const QString seen = q.value(0).toString();
        QCOMPARE(seen.left(seen.lastIndexOf(QLatin1Char(':'))), from);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("hosts"));

    // And the entry program's start, as a process.
    const Run run = startEntry(file);
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("patients=1")), qPrintable(run.output));
    qInfo("hostName=%s : connexion en %lld ms, démarrage d'alarmentry en %lld ms",
          qUtf8Printable(host), ms, run.ms);
}

void TestHosts::deadHostCostsOneTimeout_data()
{
    // %1: the server; %2: the black hole; %3: a port that refuses.
    QTest::addColumn<QString>("hostName");
    QTest::newRow("black hole first") << QStringLiteral("127.0.0.1:%2,127.0.0.1:%1");
    QTest::newRow("refused, black hole, then [::1]")
        << QStringLiteral("127.0.0.1:%3,127.0.0.1:%2,[::1]:%1");
}

void TestHosts::deadHostCostsOneTimeout()
{
    QFETCH(QString, hostName);
    const int connectTimeout = 3;
    Relay blackHole;
    QVERIFY(blackHole.startBlackHole());
    const QString host = hostName.arg(server.port()).arg(blackHole.port()).arg(refusedPort());
    const QString file =
        writeSettings(QStringLiteral("deadhost"), host, 0,
                      QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(connectTimeout));

    const Run run = startEntry(file);
    QVERIFY2(run.status == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QLatin1String("patients=1")), qPrintable(run.output));
    // One attempt on the dead host per start: one connect timeout, not two.
    const int attempts = blackHole.connections();
    qInfo("hostName=%s, MYSQL_OPT_CONNECT_TIMEOUT=%d : alarmentry affiche sa fenêtre après "
          "%.1f s ; %d connexion(s) au serveur muet",
          qUtf8Printable(host), connectTimeout, run.ms / 1000.0, attempts);
    QCOMPARE(attempts, 1);
}

void TestHosts::openingSendsOneRequestOfItsOwn_data()
{
    // %1: the relay; %2: a port that refuses.
    QTest::addColumn<QString>("hostName");
    QTest::newRow("one server") << QStringLiteral("127.0.0.1:%1");
    QTest::newRow("list, refused first") << QStringLiteral("127.0.0.1:%2,127.0.0.1:%1");
}

// An opening costs the driver's own turns (the server's greeting, the
// login, its character set, its trial preparation) and one more: the
// question whether the server may work, the session's settings, its
// database and the read of its facts go in one request.
void TestHosts::openingSendsOneRequestOfItsOwn()
{
    QFETCH(QString, hostName);
    Relay relay;
    QVERIFY(relay.start(server.port()));
    const QString file = writeSettings(QStringLiteral("request"),
                                       hostName.arg(relay.port()).arg(refusedPort()), 0);
    {
        Session session(QStringLiteral("request"));
        const qint64 before = relay.turns();
        const DbResult<void> opened = session.open(ConnectionSettings::fromFile(file));
        QVERIFY2(opened.ok(), qPrintable(opened.error().text()));
        QCOMPARE(relay.turns() - before, 5);
        QVERIFY(session.facts().known);
        QVERIFY(!session.facts().galera);
        QVERIFY(session.facts().sqlMode.contains(QLatin1String("STRICT_ALL_TABLES")));
        const qlonglong first = session.facts().sessionId;
        {
            QSqlQuery q(session.database());
            QVERIFY(q.exec(QStringLiteral("SELECT DATABASE(), @@SESSION.autocommit, "
                                          "@@SESSION.completion_type, @@SESSION.sql_mode, "
                                          "CONNECTION_ID()")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), session.databaseName());
            QCOMPARE(q.value(1).toInt(), 1);
            QCOMPARE(q.value(2).toString(), QStringLiteral("NO_CHAIN"));
            QCOMPARE(q.value(3).toString(), session.facts().sqlMode);
            QCOMPARE(q.value(4).toLongLong(), first);
        }
        // Opened again, as after a loss: the same, on a new session.
        const qint64 reopening = relay.turns();
        const DbResult<void> reopened = session.reopen();
        QVERIFY2(reopened.ok(), qPrintable(reopened.error().text()));
        QCOMPARE(relay.turns() - reopening, 5);
        QVERIFY(session.facts().known);
        QVERIFY(session.facts().sessionId != first);
    }
    QCOMPARE(relay.connections(), 2);
}

QTEST_GUILESS_MAIN(TestHosts)
#include "tst_hosts.moc"
