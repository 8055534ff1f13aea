#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QThread>
#include <QtTest>

#include "boxcatcher.h"
#include "connection.h"
#include "reconnect.h"
#include "testdb.h"
#include "testserver.h"

namespace {

QSqlDatabase defaultConnection()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// The server's id of the programs' session; 0 when no statement gets through.
qlonglong sessionId()
{
    QSqlQuery q{QSqlDatabase()};
    if (!q.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

// The test's own connection does not survive a restart either.
void reopenAdmin()
{
    QSqlDatabase admin = TestDb::admin();
    admin.close();
    QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
}

} // namespace

// A lost session (server restarted or killed, idle session closed by the
// server, session killed by an administrator) is opened again, once, with
// the settings it was registered with; a server that stays down is reported
// to the caller, which shows its own box.
class TestReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void aliveSessionIsKept();
    void lostSessionIsReopened_data();
    void lostSessionIsReopened();
    void serverDownIsReported();
    void failedStartIsOpenedLater();
    void noConnectionRegistered();

private:
    TestServer server{QStringLiteral("reconnect")};
    QString database;
};

void TestReconnect::initTestCase()
{
    QVERIFY(server.start());
    server.useForTestDb();
    database = TestDb::createDatabase(QStringLiteral("reconnect"));
    QVERIFY(TestDb::openDefault());
}

void TestReconnect::cleanupTestCase()
{
    server.stop();
}

void TestReconnect::init()
{
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

void TestReconnect::aliveSessionIsKept()
{
    const qlonglong before = sessionId();
    QVERIFY(before > 0);
    QString error;
    QVERIFY(ensureConnection(&error));
    QVERIFY(error.isEmpty());
    QCOMPARE(sessionId(), before);
}

void TestReconnect::lostSessionIsReopened_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("server restarted") << QStringLiteral("restart");
    QTest::newRow("server killed, then started") << QStringLiteral("kill");
    QTest::newRow("idle past wait_timeout") << QStringLiteral("timeout");
    QTest::newRow("session killed by the administrator") << QStringLiteral("killsession");
}

void TestReconnect::lostSessionIsReopened()
{
    QFETCH(QString, how);
    TestDb::insertAlarm(QStringLiteral("avant"), TestDb::day(0), QStringLiteral("Nom"),
                        QStringLiteral("Prenom"), QStringLiteral("D1"));

    // A window's model, built before the loss, must work after it.
    QSqlTableModel model(nullptr, QSqlDatabase());
    model.setTable(QStringLiteral("Alarmes"));
    QVERIFY(model.select());
    QCOMPARE(model.rowCount(), 1);

    const qlonglong before = sessionId();
    QVERIFY(before > 0);
    // Session ids start again at a restart; a session variable tells the
    // sessions apart.
    QSqlQuery mark{QSqlDatabase()};
    QVERIFY(mark.exec(QStringLiteral("SET @ancienne_session = 1")));
    if (how == QLatin1String("restart")) {
        QVERIFY(server.restart());
        reopenAdmin();
    } else if (how == QLatin1String("kill")) {
        QVERIFY(server.kill());
        QVERIFY(server.restart());
        reopenAdmin();
    } else if (how == QLatin1String("timeout")) {
        QSqlQuery set{QSqlDatabase()};
        QVERIFY(set.exec(QStringLiteral("SET SESSION wait_timeout = 1")));
        QThread::msleep(2500);
    } else {
        TestDb::exec(QStringLiteral("KILL CONNECTION %1").arg(before));
    }

    BoxCatcher boxes;
    QString error;
    QVERIFY2(ensureConnection(&error), qPrintable(error));
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());

    // A new session, with the same settings: same database, same account.
    QSqlQuery who{QSqlDatabase()};
    QVERIFY(who.exec(QStringLiteral("SELECT @ancienne_session, DATABASE(), "
                                    "SUBSTRING_INDEX(USER(), '@', 1)")));
    QVERIFY(who.next());
    QVERIFY(who.value(0).isNull());
    QCOMPARE(who.value(1).toString(), database);
    QCOMPARE(who.value(2).toString(), TestDb::adminSettings().userName);

    QVERIFY2(model.select(), qPrintable(model.lastError().text()));
    QCOMPARE(model.rowCount(), 1);
    QSqlQuery insert{QSqlDatabase()};
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO Alarmes (TextAlarme) VALUES (?)")));
    insert.addBindValue(QStringLiteral("après"));
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 2);
}

void TestReconnect::serverDownIsReported()
{
    QVERIFY(server.stop());
    BoxCatcher boxes;
    QString error;
    QVERIFY(!ensureConnection(&error));
    QVERIFY2(error.contains(QLatin1String("Can't connect")), qPrintable(error));
    // The caller shows its own box: none from here.
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    // Still down at the next action: reported again, never a false success.
    QVERIFY(!ensureConnection());

    QVERIFY(server.start());
    reopenAdmin();
    QVERIFY2(ensureConnection(&error), qPrintable(error));
    QVERIFY(sessionId() > 0);
}

void TestReconnect::failedStartIsOpenedLater()
{
    // The program started while the server was down: the start-up box, then a
    // connection that was never opened; the first action opens it.
    QVERIFY(server.stop());
    {
        BoxCatcher boxes;
        QVERIFY(!CreateConnection());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    }
    QVERIFY(!defaultConnection().isOpen());
    QVERIFY(server.start());
    reopenAdmin();
    QString error;
    QVERIFY2(ensureConnection(&error), qPrintable(error));
    QSqlQuery q{QSqlDatabase()};
    QVERIFY(q.exec(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), database);
}

void TestReconnect::noConnectionRegistered()
{
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    QString error;
    QVERIFY(!ensureConnection(&error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
