// SPDX-License-Identifier: GPL-3.0-or-later

// The shared database code in a program without widgets or a display: it
// is linked with alarmes_core and Qt Core, Sql and Test only, so that a
// widget that the core came to use again would fail this program's link.
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

#include "shared/connection.h"
#include "shared/dbworker.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "tests/support/logcatcher.h"

class TestCoreAlone : public QObject
{
    Q_OBJECT

private slots:
    void noWidgetApplication();
    void failureSaidWithoutBox_data();
    void failureSaidWithoutBox();
    void opensOnTheTestServer();
    void workerWaitOutlivesAnExit();
};

void TestCoreAlone::noWidgetApplication()
{
    QVERIFY(QCoreApplication::instance());
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
}

void TestCoreAlone::failureSaidWithoutBox_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("why");
    QTest::newRow("no [database] group")
        << QByteArray("[autre]\nuserName=x\n") << QStringLiteral("[database]");
    QTest::newRow("port out of range")
        << QByteArray("[database]\nport=70000\n") << QStringLiteral("70000");
}

// The reason reaches the caller and the core's log; nothing waits for a box
// no one could close.
void TestCoreAlone::failureSaidWithoutBox()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("connexion.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();

    LogCatcher log(lcCore());
    const DbResult<void> opened = Session::program().open(ConnectionSettings::fromFile(path));
    QVERIFY(!opened);
    QCOMPARE(opened.kind(), DbFailure::Unusable);
    const QString error = opened.error().text();
    QVERIFY2(error.contains(path) && error.contains(why), qPrintable(error));
    QVERIFY2(log.messages().join(QLatin1Char('\n')).contains(path),
             qPrintable(log.messages().join(QLatin1Char('\n'))));
    QVERIFY(!QSqlDatabase::contains(Session::program().name()));
}

// A connection opened from the settings works as the programs' do: the
// session is prepared (strict mode), and it is opened again when lost.
void TestCoreAlone::opensOnTheTestServer()
{
    // The server of scripts/test, else the one of ctest's fixture.
    QString config = qEnvironmentVariable("ALARMES_TEST_CONFIG");
    if (config.isEmpty())
        config = QStringLiteral(ALARMES_TEST_SERVER_DIR "/connexion.ini");
    if (!QFile::exists(config))
        QSKIP("No private test server (neither ALARMES_TEST_CONFIG nor ctest's fixture)");
    const DbResult<void> opened = Session::program().open(ConnectionSettings::fromFile(config));
    QVERIFY2(opened.ok(), qPrintable(opened.error().text()));
    QSqlQuery mode{Session::program().database()};
    QVERIFY(mode.exec(QStringLiteral("SELECT @@SESSION.sql_mode")) && mode.next());
    QVERIFY2(mode.value(0).toString().contains(QLatin1String("STRICT_ALL_TABLES")),
             qPrintable(mode.value(0).toString()));

    Session::program().database().close();
    const DbResult<void> again = Session::program().ensure();
    QVERIFY2(again.ok(), qPrintable(again.error().text()));
    QSqlQuery ping{Session::program().database()};
    QVERIFY2(ping.exec(QStringLiteral("SELECT 1")), qPrintable(ping.lastError().text()));
}

// An exit asked while a window waits for its worker (QCoreApplication::exit
// ends every local event loop) neither loses the job's result nor leaves
// the answer to be written into a wait that has gone: the wait goes on
// until the answer comes.
void TestCoreAlone::workerWaitOutlivesAnExit()
{
    QString config = qEnvironmentVariable("ALARMES_TEST_CONFIG");
    if (config.isEmpty())
        config = QStringLiteral(ALARMES_TEST_SERVER_DIR "/connexion.ini");
    if (!QFile::exists(config))
        QSKIP("No private test server (neither ALARMES_TEST_CONFIG nor ctest's fixture)");
    if (!Session::program().isOpen())
        QVERIFY(Session::program().open(ConnectionSettings::fromFile(config)).ok());
    const std::unique_ptr<DbWorker> worker(
        DbWorker::forProgram(QStringLiteral("alarmes-essai"), nullptr));
    bool exited = false;
    QTimer::singleShot(50, [&exited] {
        exited = true;
        QCoreApplication::exit(0);
    });
    const int answer = worker->run<int>([](Session &session) {
        QThread::msleep(400);
        QSqlQuery query{session.database()};
        return query.exec(QStringLiteral("SELECT 7")) && query.next() ? query.value(0).toInt() : -1;
    });
    QVERIFY(exited);
    QCOMPARE(answer, 7);
    // A second job on the same worker after the exit.
    QCOMPARE(worker->run<int>([](Session &) { return 8; }), 8);
}

QTEST_GUILESS_MAIN(TestCoreAlone)
#include "tst_corealone.moc"
