// SPDX-License-Identifier: GPL-3.0-or-later

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QThread>

#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/patientlistmodel.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/alarmtable.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "shared/sqltext.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/logcatcher.h"
#include "tests/support/patientpick.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

// The server's id of the programs' session; 0 when no statement gets through.
qlonglong sessionId()
{
    QSqlQuery q{TestDb::program()};
    if (!q.exec(QStringLiteral("SELECT CONNECTION_ID()")) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

// The program's session made sure of, as an action does before it sends a
// statement; the failure's text into *error.
bool ensured(QString *error = nullptr)
{
    const DbResult<void> result = Session::program().ensure();
    if (!result && error)
        *error = result.error().text();
    return result.ok();
}

// A read for runRead() that counts how often it is sent.
std::function<bool(QSqlError &)> countedRead(const QString &sql, int &calls)
{
    return [sql, &calls](QSqlError &failure) {
        ++calls;
        QSqlQuery q{TestDb::program()};
        if (q.exec(sql))
            return true;
        failure = q.lastError();
        return false;
    };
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
    void cleanup();

    void aliveSessionIsKept();
    void lostSessionIsReopened_data();
    void lostSessionIsReopened();
    void serverDownIsReported();
    void failedStartIsOpenedLater();
    void unansweringServerWithinTimeouts();
    void readRunsAgainOnNewSession_data();
    void readRunsAgainOnNewSession();
    void readIsNotRepeatedForOtherFailures();
    void readWithServerDown();
    void textLiteralsReachTheServerUnchanged_data();
    void textLiteralsReachTheServerUnchanged();

    // The programs' actions, with the server restarted or down meanwhile.
    void entryAfterRestart();
    void entryServerDown();
    void entryScrollAfterRestart();
    void readerAfterRestart();
    void readerServerDown();
    void allAlarmsAndEditsAfterRestart();
    void allAlarmsServerDown();

    void noConnectionRegistered();

private:
    TestServer server{QStringLiteral("reconnect")};
    QString database;
};

void TestReconnect::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start());
    server.useForTestDb();
    database = TestDb::createDatabase(QStringLiteral("reconnect"));
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertPatient(QStringLiteral("P2"), QStringLiteral("Dupont"), QStringLiteral("Anne"));
    TestDb::insertPatient(QStringLiteral("P3"), QStringLiteral("Martin"), QStringLiteral("Léa"));
    QVERIFY(TestDb::openProgram());
}

void TestReconnect::cleanupTestCase()
{
    server.stop();
}

// A failed case must not leave the server down for the next one.
void TestReconnect::cleanup()
{
    if (!server.isRunning()) {
        QVERIFY(server.start());
        TestDb::reopenAdmin();
    }
}

void TestReconnect::init()
{
    TestDb::emptyTables(true);
}

void TestReconnect::aliveSessionIsKept()
{
    const qlonglong before = sessionId();
    QVERIFY(before > 0);
    QString error;
    QVERIFY(ensured(&error));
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
    QSqlTableModel model(nullptr, TestDb::program());
    model.setTable(QStringLiteral("Alarmes"));
    QVERIFY(model.select());
    QCOMPARE(model.rowCount(), 1);

    const qlonglong before = sessionId();
    QVERIFY(before > 0);
    // Session ids start again at a restart; a session variable tells the
    // sessions apart.
    QSqlQuery mark{TestDb::program()};
    QVERIFY(mark.exec(QStringLiteral("SET @ancienne_session = 1")));
    if (how == QLatin1String("restart")) {
        QVERIFY(server.restart());
        TestDb::reopenAdmin();
    } else if (how == QLatin1String("kill")) {
        QVERIFY(server.kill());
        QVERIFY(server.restart());
        TestDb::reopenAdmin();
    } else if (how == QLatin1String("timeout")) {
        QSqlQuery set{TestDb::program()};
        QVERIFY(set.exec(QStringLiteral("SET SESSION wait_timeout = 1")));
        QThread::msleep(2500);
    } else {
        TestDb::exec(QStringLiteral("KILL CONNECTION %1").arg(before));
    }

    BoxCatcher boxes;
    const quint64 generation = Session::program().generation();
    const DbResult<void> ensured = Session::program().ensure();
    QVERIFY2(ensured.ok(), qPrintable(ensured.error().text()));
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    // A new session, whose facts are its own.
    QCOMPARE(Session::program().generation(), generation + 1);
    QCOMPARE(Session::program().facts().sessionId, sessionId());
    QVERIFY(Session::program().facts().sessionId != before || how == QLatin1String("restart")
            || how == QLatin1String("kill"));

    // A new session, with the same settings: same database, same account.
    QSqlQuery who{TestDb::program()};
    QVERIFY(who.exec(QStringLiteral("SELECT @ancienne_session, DATABASE(), "
                                    "SUBSTRING_INDEX(USER(), '@', 1), @@character_set_client")));
    QVERIFY(who.next());
    QVERIFY(who.value(0).isNull());
    QCOMPARE(who.value(1).toString(), database);
    QCOMPARE(who.value(2).toString(), TestDb::adminSettings().userName);
    // The new session is set up as the first one was.
    QCOMPARE(who.value(3).toString(), QStringLiteral("utf8mb4"));

    QVERIFY2(model.select(), qPrintable(model.lastError().text()));
    QCOMPARE(model.rowCount(), 1);
    QSqlQuery insert{TestDb::program()};
    QVERIFY(insert.prepare(QStringLiteral("INSERT INTO Alarmes (TextAlarme) VALUES (?)")));
    insert.addBindValue(QStringLiteral("après"));
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 2);
}

// A read is sent with no liveness check; found on a lost session, it is run
// once more on a new one, and no box shows.
void TestReconnect::readRunsAgainOnNewSession_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("runs");
    QTest::newRow("alive session: one run") << QString() << 1;
    QTest::newRow("server restarted") << QStringLiteral("restart") << 2;
    QTest::newRow("session killed by the administrator") << QStringLiteral("killsession") << 2;
}

void TestReconnect::readRunsAgainOnNewSession()
{
    QFETCH(QString, how);
    QFETCH(int, runs);
    TestDb::insertAlarm(QStringLiteral("une"), TestDb::day(0), QStringLiteral("Nom"),
                        QStringLiteral("Prenom"), QStringLiteral("D1"));
    const qlonglong before = sessionId();
    QVERIFY(before > 0);
    if (how == QLatin1String("restart")) {
        QVERIFY(server.restart());
        TestDb::reopenAdmin();
    } else if (how == QLatin1String("killsession")) {
        TestDb::exec(QStringLiteral("KILL CONNECTION %1").arg(before));
    }

    BoxCatcher boxes;
    int calls = 0;
    int rows = -1;
    const DbResult<void> read = Session::program().runRead([&](QSqlError &failure) {
        ++calls;
        QSqlQuery q{TestDb::program()};
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM Alarmes")) || !q.next()) {
            failure = q.lastError();
            return false;
        }
        rows = q.value(0).toInt();
        return true;
    });
    QVERIFY2(read.ok(), qPrintable(read.error().text()));
    QCOMPARE(calls, runs);
    QCOMPARE(rows, 1);
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
}

// A failure that is not a lost session (here a missing table) is the read's
// own answer: it is not sent again.
void TestReconnect::readIsNotRepeatedForOtherFailures()
{
    int calls = 0;
    const DbResult<void> read = Session::program().runRead(
        countedRead(QStringLiteral("SELECT * FROM TableQuiNExistePas"), calls));
    QVERIFY(!read);
    QCOMPARE(calls, 1);
    QCOMPARE(read.kind(), DbFailure::Refused);
    QCOMPARE(read.error().error.nativeErrorCode(), QStringLiteral("1146"));
}

void TestReconnect::readWithServerDown()
{
    QVERIFY(server.stop());
    int calls = 0;
    const DbResult<void> read = Session::program().runRead(
        countedRead(QStringLiteral("SELECT 1"), calls));
    QVERIFY(!read);
    QVERIFY(calls <= 1);
    QCOMPARE(read.kind(), DbFailure::Unreachable);
    QCOMPARE(read.error().error.type(), QSqlError::ConnectionError);
    QVERIFY(!read.error().text().isEmpty());
}

// Texts written into a plain statement as literals come back exactly, with
// and without backslash escapes in the server's SQL mode.
void TestReconnect::textLiteralsReachTheServerUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("quotes") << QStringLiteral("l'apostrophe \"et\" `le reste`");
    QTest::newRow("backslashes") << QStringLiteral("C:\\dossier\\n \\' \\");
    QTest::newRow("statement") << QStringLiteral("'); DROP TABLE Alarmes; --");
    QTest::newRow("NUL and line feeds")
        << QStringLiteral("a") + QChar(0) + QStringLiteral("b\n\r\nc");
    QTest::newRow("accents, scripts, emoji") << QStringLiteral("Léa Ł ك 日本 😀");
    QTest::newRow("percent and underscore") << QStringLiteral("50%_x");
}

void TestReconnect::textLiteralsReachTheServerUnchanged()
{
    QFETCH(QString, text);
    QVERIFY(ensured());
    for (const char *mode : {"", "NO_BACKSLASH_ESCAPES,ANSI_QUOTES"}) {
        QSqlQuery q{TestDb::program()};
        QVERIFY(q.exec(QStringLiteral("SET SESSION sql_mode = '%1'").arg(QLatin1String(mode))));
        QVERIFY2(q.exec(QStringLiteral("SELECT %1, CHAR_LENGTH(%1)").arg(SqlText::literal(text))),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), text.isNull() ? QString(QLatin1String("")) : text);
        QCOMPARE(q.value(1).toInt(), text.toUcs4().size());
    }
    QSqlQuery reset{TestDb::program()};
    QVERIFY(reset.exec(QStringLiteral("SET SESSION sql_mode = DEFAULT")));
}

void TestReconnect::serverDownIsReported()
{
    QVERIFY(server.stop());
    BoxCatcher boxes;
    QString error;
    QVERIFY(!ensured(&error));
    QVERIFY2(error.contains(QLatin1String("Can't connect")), qPrintable(error));
    // The caller shows its own box: none from here.
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    // Still down at the next action: reported again, never a false success.
    QVERIFY(!ensured());

    QVERIFY(server.start());
    TestDb::reopenAdmin();
    QVERIFY2(ensured(&error), qPrintable(error));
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
    QVERIFY(!TestDb::program().isOpen());
    QVERIFY(server.start());
    TestDb::reopenAdmin();
    QString error;
    QVERIFY2(ensured(&error), qPrintable(error));
    QSqlQuery q{TestDb::program()};
    QVERIFY(q.exec(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), database);
}

void TestReconnect::unansweringServerWithinTimeouts()
{
    // A server that keeps the connection open and answers nothing (a cut
    // network): with the driver's timeouts in the settings, the action
    // fails and says so within them, instead of hanging.
    ConnectionSettings s = TestDb::settings();
    s.connectOptions = QStringLiteral(
        "MYSQL_OPT_CONNECT_TIMEOUT=1;MYSQL_OPT_READ_TIMEOUT=1;MYSQL_OPT_WRITE_TIMEOUT=1");
    QVERIFY(CreateConnection(s));
    QVERIFY(server.pause());
    QElapsedTimer clock;
    clock.start();
    QString error;
    const bool ok = ensured(&error);
    const qint64 waited = clock.elapsed();
    QVERIFY(server.resume());
    QVERIFY(!ok);
    QVERIFY2(!error.isEmpty(), "no error text");
    qInfo("serveur muet : échec signalé après %lld ms (%s)", waited, qUtf8Printable(error));

    // Answering again: the next action goes through.
    QVERIFY2(ensured(&error), qPrintable(error));
    QVERIFY(TestDb::openProgram());
}

void TestReconnect::entryAfterRestart()
{
    Alarmedialog dialog;
    dialog.show();
    // A first search prepares the search's statement on the first session.
    dialog.lineEdit->setText(QStringLiteral("D"));
    QCOMPARE(dialog.proxy->rowCount(), 2);
    QVERIFY(server.restart());
    TestDb::reopenAdmin();

    BoxCatcher boxes;
    // A keystroke in the name field: the search runs on a new session, with
    // its statement prepared anew.
    QVERIFY(pickPatient(dialog, QStringLiteral("Dur"), QStringLiteral("P1")));
    QCOMPARE(dialog.proxy->rowCount(), 1);

    QVERIFY(server.restart());
    TestDb::reopenAdmin();
    dialog.comboBox->setEditText(QStringLiteral("après le redémarrage"));
    dialog.pushButton->click();
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"),
                           QStringLiteral("TextAlarme = ? AND Alarm_IDDos = 'P1'"),
                           {QStringLiteral("après le redémarrage")}),
             1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

void TestReconnect::entryServerDown()
{
    Alarmedialog dialog;
    dialog.show();
    QVERIFY(pickPatient(dialog, QStringLiteral("Mar"), QStringLiteral("P3")));
    dialog.comboBox->setEditText(QStringLiteral("à garder"));
    QVERIFY(server.stop());

    BoxCatcher boxes;
    dialog.pushButton->click();
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("injoignable")),
             qPrintable(boxes.boxes.first().text));
    // Nothing typed is lost: the text stays for the next try.
    QCOMPARE(dialog.comboBox->currentText(), QStringLiteral("à garder"));

    // A keystroke while the server is down says so too, and lists nobody.
    dialog.lineEdit->setText(QStringLiteral("Ma"));
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(1).title, QStringLiteral("Recherche impossible"));
    QCOMPARE(dialog.proxy->rowCount(), 0);

    // The server is back: the next search and save go through, once.
    QVERIFY(server.start());
    TestDb::reopenAdmin();
    QVERIFY(pickPatient(dialog, QStringLiteral("Mart"), QStringLiteral("P3")));
    dialog.pushButton->click();
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT TextAlarme FROM Alarmes")).toString(),
             QStringLiteral("à garder"));
}

void TestReconnect::entryScrollAfterRestart()
{
    const int patients = PatientListModel::PageSize + 50;
    for (int i = 0; i < patients; ++i) {
        TestDb::insertPatient(QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')),
                              QStringLiteral("Lot%1").arg(i, 3, 10, QLatin1Char('0')),
                              QStringLiteral("X"));
    }
    Alarmedialog dialog;
    dialog.show();
    dialog.lineEdit->setText(QStringLiteral("Lot"));
    QCOMPARE(dialog.model->rowCount(), PatientListModel::PageSize);

    // Scrolling down later reads the next page on a new session.
    QVERIFY(server.restart());
    TestDb::reopenAdmin();
    QVERIFY(dialog.model->canFetchMore());
    dialog.model->fetchMore();
    QTRY_COMPARE(dialog.model->rowCount(), patients);
    TestDb::exec(QStringLiteral("DELETE FROM IndexNomPrenom WHERE FchGnrl_IDDos LIKE 'L%'"));
}

void TestReconnect::readerAfterRestart()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(-1), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("trois"), TestDb::day(-2), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P3"));
    Lecturalarme window;
    window.show();
    const int row = window.patientIds().indexOf(QStringLiteral("P1"));
    QVERIFY(row >= 0);

    BoxCatcher boxes;
    boxes.answerQuestion(QStringLiteral("Effacer les alarmes"), QMessageBox::Yes);
    QVERIFY(server.restart());
    TestDb::reopenAdmin();
    window.tableView->selectRow(row);
    window.pushButton_3->click();
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P1'")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);

    // The reader is often left open from morning to evening.
    QVERIFY(server.restart());
    TestDb::reopenAdmin();
    window.pushButton_4->click();
    QCoreApplication::processEvents();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"), QStringLiteral("RbDate_IDDos = 'P3'")),
             1);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead"), QStringLiteral("RbDate_IDDos = 'P3'")),
             1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 1);
}

void TestReconnect::readerServerDown()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    Lecturalarme window;
    window.show();
    window.tableView->selectRow(0);
    QVERIFY(server.stop());

    BoxCatcher boxes;
    window.pushButton_3->click();
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Suppression impossible"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("injoignable")),
             qPrintable(boxes.boxes.first().text));

    window.pushButton_4->click();
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes.at(1).title, QStringLiteral("Classement incomplet"));
    QVERIFY2(boxes.boxes.at(1).text.contains(QLatin1String("injoignable")),
             qPrintable(boxes.boxes.at(1).text));

    QVERIFY(server.start());
    TestDb::reopenAdmin();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid IS NULL")), 1);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), 0);
}

void TestReconnect::allAlarmsAndEditsAfterRestart()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("plus tard"), TestDb::day(30), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("trois"), TestDb::day(-2), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P3"));
    Lecturalarme window;
    window.show();
    BoxCatcher boxes;
    boxes.answerQuestion(QStringLiteral("Effacer les alarmes"), QMessageBox::Yes);

    // Opening "voir toutes" after a restart lists every alarm; a restart
    // while the dialog is open does not keep its "effacer" from working.
    QVERIFY(server.restart());
    TestDb::reopenAdmin();
    int listed = -1;
    DialogDriver<modifierdialog> driver([&](modifierdialog *d) {
        listed = d->model->rowCount();
        QVERIFY(server.restart());
        TestDb::reopenAdmin();
        d->tableView->selectRow(d->patientIds().indexOf(QStringLiteral("P1")));
        d->pushButton->click();
    });
    window.pushButton_2->click();
    QCoreApplication::processEvents();
    QCOMPARE(driver.seen, 1);
    QCOMPARE(listed, 3);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P1'")), 0);

    // A cell edited in place, twice, with a restart between: the same update
    // is sent on the new session.
    const int row = window.patientIds().indexOf(QStringLiteral("P3"));
    QVERIFY(row >= 0);
    for (const QString &text : {QStringLiteral("modifié"), QStringLiteral("modifié encore")}) {
        QVERIFY(server.restart());
        TestDb::reopenAdmin();
        QVERIFY(window.model->setData(window.model->index(row, AlarmTable::TextAlarme), text));
        window.model->submit();
        QCoreApplication::processEvents();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(TestDb::scalar(QStringLiteral("SELECT TextAlarme FROM Alarmes "
                                               "WHERE Alarm_IDDos = 'P3'"))
                     .toString(),
                 text);
    }
}

void TestReconnect::allAlarmsServerDown()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    Lecturalarme window;
    window.show();
    QVERIFY(server.stop());
    BoxCatcher boxes;
    DialogDriver<modifierdialog> driver([](modifierdialog *) {});
    window.pushButton->click();
    QCoreApplication::processEvents();
    // Said so, rather than an empty list that would look like no alarm.
    QCOMPARE(driver.seen, 0);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Lecture impossible"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("injoignable")),
             qPrintable(boxes.boxes.first().text));
}

// No connection registered: the settings could not be used at start-up. The
// next action reads them again: still unusable, it reports the file; once
// corrected, it opens the connection.
void TestReconnect::noConnectionRegistered()
{
    QSqlDatabase::removeDatabase(Session::program().name());
    const QString missing = TestDb::settingsFile() + QStringLiteral(".absent");
    qputenv("ALARMES_CONFIG", missing.toLocal8Bit());
    QString error;
    LogCatcher log(lcCore());
    QVERIFY(!ensured(&error));
    QVERIFY2(log.messages().join(QLatin1Char('\n')).contains(missing),
             qPrintable(log.messages().join(QLatin1Char('\n'))));
    QVERIFY2(error.contains(missing), qPrintable(error));
    QVERIFY(!QSqlDatabase::contains(Session::program().name()));

    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    QVERIFY2(ensured(&error), qPrintable(error));
    QSqlQuery q{TestDb::program()};
    QVERIFY(q.exec(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), database);
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
