// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAtomicInt>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>
#include <cstdio>

#include "alarmreader/lecturedialog.h"
#include "shared/connection.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/recordcheck.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

const int AlarmCount = 2000;
const int PatientCount = 500;

// Kills the server once the filing has written a given number of headers,
// watching through a connection of its own from another thread, since the
// filing holds the GUI thread until it returns.
class Killer : public QThread
{
public:
    Killer(TestServer &server, const ConnectionSettings &settings, int afterHeaders)
        : server(server),
          settings(settings),
          afterHeaders(afterHeaders)
    {
    }

    QAtomicInt headersSeen{-1};
    QAtomicInt killed{0};

protected:
    void run() override
    {
        const QString name = QStringLiteral("sonde");
        {
            QSqlDatabase db = TestDb::openNamed(name, settings);
            if (db.isOpen()) {
                QSqlQuery q(db);
                for (int i = 0; i < 20000; ++i) {
                    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM RubriquesHead")) && q.next()
                        && q.value(0).toInt() >= afterHeaders) {
                        headersSeen.storeRelaxed(q.value(0).toInt());
                        break;
                    }
                    QThread::msleep(2);
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        killed.storeRelaxed(server.kill() ? 1 : 0);
    }

private:
    TestServer &server;
    ConnectionSettings settings;
    int afterHeaders;
};

} // namespace

// The server killed (SIGKILL) in the middle of filing 2,000 due alarms, then
// started again, and "fermer" pressed once more: every alarm ends as exactly
// one complete entry, with no half-written entry and no mark without entry.
class TestFilingFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverKilledDuringFiling_data();
    void serverKilledDuringFiling();

private:
    void fillDatabase(const QString &engine);

    TestServer server{QStringLiteral("filingfaults")};
};

void TestFilingFaults::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start());
    server.useForTestDb();
}

void TestFilingFaults::fillDatabase(const QString &engine)
{
    TestDb::createDatabase(QStringLiteral("filingfaults"));
    if (engine != QLatin1String("InnoDB")) {
        TestDb::exec(QStringLiteral("ALTER TABLE RubriquesBlobs ENGINE = %1").arg(engine));
        TestDb::exec(QStringLiteral("ALTER TABLE RubriquesHead ENGINE = %1").arg(engine));
    }
    QVERIFY(TestDb::insertDueAlarms(AlarmCount, PatientCount, 5));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), AlarmCount);
    QVERIFY(TestDb::openProgram());
}

void TestFilingFaults::cleanupTestCase()
{
    server.stop();
}

void TestFilingFaults::serverKilledDuringFiling_data()
{
    QTest::addColumn<QString>("engine");
    // Every statement of an alarm's turn is undone together.
    QTest::newRow("record tables in InnoDB") << QStringLiteral("InnoDB");
    // The record tables keep what reached them before the kill, which nothing
    // can undo once the server is gone: at most the one alarm whose turn was
    // cut leaves a stray row.
    QTest::newRow("record tables in MyISAM") << QStringLiteral("MyISAM");
}

void TestFilingFaults::serverKilledDuringFiling()
{
    QFETCH(QString, engine);
    fillDatabase(engine);
    const bool atomic = engine == QLatin1String("InnoDB");

    // First close: the server dies about a third of the way through.
    Killer killer(server, TestDb::settings(), AlarmCount / 3);
    {
        Lecturalarme window;
        window.show();
        BoxCatcher boxes;
        killer.start();
        window.pushButton_4->click();
        QVERIFY(killer.wait(60000));
        QCoreApplication::processEvents();
        QVERIFY(killer.killed.loadRelaxed());
        QVERIFY2(killer.headersSeen.loadRelaxed() > 0, "the filing ended before the kill");
        // The loss is reported, not passed off as a success.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Classement incomplet"));
    }

    QVERIFY(server.restart());
    TestDb::reopenAdmin();
    const RecordCheck::Figures first = RecordCheck::measure();
    QCOMPARE(first.duplicates, 0);
    QCOMPARE(first.markedWithoutEntry, 0);
    QVERIFY(first.complete < AlarmCount);
    if (atomic) {
        QCOMPARE(first.orphans, 0);
        QCOMPARE(first.strays, 0);
        QCOMPARE(first.complete, first.marked);
    } else {
        // A cut turn: a body alone, or a whole entry whose mark was undone.
        QVERIFY(first.orphans + first.strays <= 1);
        QVERIFY(first.complete - first.marked <= 1);
    }

    // Second close, in a reader started again: the rest is filed.
    {
        Lecturalarme window;
        window.show();
        BoxCatcher boxes;
        window.pushButton_4->click();
        QCoreApplication::processEvents();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    }
    const RecordCheck::Figures second = RecordCheck::measure();
    // Printed past the test framework's cap on messages: the failed turns
    // after the kill each log a warning.
    std::printf("%s : serveur tué après %d en-têtes vus ; premier « fermer » : %d alarmes "
                "classées ; second : %d ; doublons %d, orphelins %d, marques sans entrée %d\n",
                qPrintable(engine), killer.headersSeen.loadRelaxed(), first.marked,
                second.marked - first.marked, second.duplicates, second.orphans,
                second.markedWithoutEntry);
    std::fflush(stdout);
    QCOMPARE(second.marked, AlarmCount);
    QCOMPARE(second.markedWithoutEntry, 0);
    if (atomic) {
        QCOMPARE(second.complete, AlarmCount);
        QCOMPARE(second.duplicates, 0);
        QCOMPARE(second.orphans, 0);
        QCOMPARE(second.strays, 0);
        QCOMPARE(second.bodies, AlarmCount);
        QCOMPARE(second.headers, AlarmCount);
    } else {
        QVERIFY(second.complete >= AlarmCount - 1);
        QVERIFY(second.duplicates + second.orphans + second.strays <= 1);
    }
}

QTEST_MAIN(TestFilingFaults)
#include "tst_filingfaults.moc"
