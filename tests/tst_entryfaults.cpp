// SPDX-License-Identifier: GPL-3.0-or-later

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/alarmsave.h"
#include "alarmentry/patientalarmrows.h"
#include "alarmreader/filing.h"
#include "shared/alarmtable.h"
#include "shared/boxes.h"
#include "shared/dbworker.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/patientpick.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"
#include "tests/support/windowwatch.h"
#include "tests/tools/relay.h"

Q_DECLARE_METATYPE(NewAlarm)

// Saves that the server refuses or that could not be filed later, on a
// server of the test's own (its settings and tables are changed here): a
// text too large for the server's requests, a value the column's character
// set cannot hold, a save rolled back by a conflict with another session,
// and a save whose answer is lost with the link.
class TestEntryFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void textTooLargeToFile_data();
    void textTooLargeToFile();
    void valueTheColumnCannotHold_data();
    void valueTheColumnCannotHold();
    void conflictSentAgain_data();
    void conflictSentAgain();
    void realDeadlockSentAgain();
    void lostAnswerNeverStoresTwice_data();
    void lostAnswerNeverStoresTwice();
    void storeOutcome_data();
    void storeOutcome();
    void storeAfterLostAnswer_data();
    void storeAfterLostAnswer();
    void lostInsertStillWaitingStoredOnce();
    void windowAnswersWhileSaveWaits();
    void storeUnreachable();
    void patientAlarmRowsRead_data();
    void patientAlarmRowsRead();

private:
    TestServer server{QStringLiteral("entryfaults")};
};

namespace {

// The server's code of a conflict, which the warning of each sending again
// carries.
const QRegularExpression ConflictCode(QStringLiteral("\\b1213\\b"));

// The server's largest request in this test.
const int PacketLimit = 64 * 1024;

// Starts the relay towards the server and opens the programs' connection
// through it.
// A connect timeout of a second: an opening that the relay refuses gives up
// after it.
bool connectThrough(Relay &relay, int serverPort)
{
    if (!relay.start(serverPort))
        return false;
    ConnectionSettings through = TestDb::settings();
    through.port = relay.port();
    through.connectOptions = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=1");
    return CreateConnection(through);
}

// The dialog's saves run on its save worker's session: opened now, so that
// what the relay does next reaches a session that is there already; its
// generation then.
quint64 openSaveSession(Alarmedialog &dialog)
{
    return dialog.saveWorker()->run<quint64>(
        [](Session &session) { return session.ensure() ? session.generation() : 0; });
}

quint64 saveGeneration(Alarmedialog &dialog)
{
    return dialog.saveWorker()->run<quint64>([](Session &session) { return session.generation(); });
}

} // namespace

void TestEntryFaults::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start({QStringLiteral("--max-allowed-packet=%1").arg(PacketLimit)}));
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("entryfaults"));
    QVERIFY(TestDb::openProgram());
    TestDb::insertPatient(QStringLiteral("E01"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertPatient(QStringLiteral("DOS-Ł1"), QStringLiteral("Łukasiewicz"),
                          QStringLiteral("Jan"));
    TestDb::insertPatient(QStringLiteral("DOS-É2"), QStringLiteral("Éluard"),
                          QStringLiteral("Paul"));
}

void TestEntryFaults::cleanupTestCase()
{
    server.stop();
}

void TestEntryFaults::init()
{
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

void TestEntryFaults::textTooLargeToFile_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<bool>("stored");
    // Filed as a literal of its UTF-8 bytes with the document around it, a
    // text of 25 000 characters takes some 50 000 bytes of the filing's
    // request; one of 70 000 is larger than the limit in any form.
    QTest::newRow("fits") << 25000 << true;
    QTest::newRow("larger than the server takes") << 70000 << false;
    QTest::newRow("larger, in two-byte letters") << 40000 << false;
}

void TestEntryFaults::textTooLargeToFile()
{
    QFETCH(int, characters);
    QFETCH(bool, stored);
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT @@GLOBAL.max_allowed_packet")).toInt(),
             PacketLimit);
    const QChar letter =
        QString::fromUtf8(QTest::currentDataTag()).contains(QLatin1String("two-byte"))
            ? QChar(0xE9)
            : QLatin1Char('a');
    const QString text = QString(characters - 4, letter) + QStringLiteral(" fin");

    Alarmedialog d;
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.comboBox->setEditText(text);
    const quint64 session = openSaveSession(d);
    QVERIFY(session > 0);
    BoxCatcher boxes;
    LogCatcher log(lcEntry());
    d.pushButton->click();
    if (!stored)
        QVERIFY(!log.messages().isEmpty());

    if (stored) {
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = ?"), {text}),
                 1);
        // And the reader files it.
        const Filing::Summary summary = Filing().fileDue();
        QCOMPARE(summary.failed, 0);
        QCOMPARE(summary.filed, 1);
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
        QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("trop long")),
                 qPrintable(boxes.boxes.first().text));
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 0);
        QCOMPARE(d.comboBox->currentText(), text);
        // Nothing was sent that the server would have cut the session for.
        d.comboBox->setEditText(QStringLiteral("court"));
        d.pushButton->click();
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    }
    QCOMPARE(saveGeneration(d), session);
}

void TestEntryFaults::valueTheColumnCannotHold_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Ł outside latin1") << QStringLiteral("DOS-Ł1") << QStringLiteral("Łu") << false;
    QTest::newRow("É within latin1") << QStringLiteral("DOS-É2") << QStringLiteral("Élu") << true;
}

void TestEntryFaults::valueTheColumnCannotHold()
{
    QFETCH(QString, id);
    QFETCH(QString, typed);
    QFETCH(bool, stored);

    // A host database whose default character set is latin1: the table's
    // own statement gives Alarm_IDDos latin1.
    TestDb::exec(QStringLiteral("DROP TABLE Alarmes"));
    TestDb::exec(QStringLiteral("ALTER DATABASE CHARACTER SET latin1 COLLATE latin1_swedish_ci"));
    TestDb::exec(QLatin1String(AlarmTable::createStatement()));
    const auto restore = qScopeGuard([] {
        TestDb::exec(QStringLiteral("DROP TABLE Alarmes"));
        TestDb::exec(
            QStringLiteral("ALTER DATABASE CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"));
        TestDb::exec(QLatin1String(AlarmTable::createStatement()));
    });
    QCOMPARE(TestDb::scalar(
                 QStringLiteral("SELECT CHARACTER_SET_NAME FROM information_schema.COLUMNS "
                                "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'Alarmes' "
                                "AND COLUMN_NAME = 'Alarm_IDDos'"))
                 .toString(),
             QStringLiteral("latin1"));

    Alarmedialog d;
    pick(d, typed, id);
    // No alarm can be stored under such an identifier: none is listed.
    QCOMPARE(d.patientAlarms->rowCount(), 0);
    const QString text = QStringLiteral("Rappel à faire");
    d.comboBox->setEditText(text);
    BoxCatcher boxes;
    LogCatcher log(lcEntry());
    d.pushButton->click();
    if (!stored)
        QVERIFY(!log.messages().isEmpty());

    if (stored) {
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        // Stored exactly, as the server reads it back.
        QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Alarm_IDDos FROM Alarmes")).toString(), id);
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
    QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("l'identifiant du dossier")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 0);
    QCOMPARE(d.comboBox->currentText(), text);
    QVERIFY(d.storedLabel->text().isEmpty());
}

void TestEntryFaults::conflictSentAgain_data()
{
    QTest::addColumn<int>("conflicts");
    QTest::addColumn<bool>("stored");
    QTest::newRow("none") << 0 << true;
    QTest::newRow("one") << 1 << true;
    QTest::newRow("as many as it tries again") << ConflictRetry::MaxResends << true;
    QTest::newRow("one more: given up") << ConflictRetry::MaxResends + 1 << false;
}

void TestEntryFaults::conflictSentAgain()
{
    QFETCH(int, conflicts);
    QFETCH(bool, stored);

    // The server refuses the first inserts as a cluster node does on a
    // certification conflict: error 1213, the statement rolled back. The
    // count of attempts is kept in a table that no rollback reaches.
    TestDb::exec(QStringLiteral("CREATE TABLE Essais (n INT) ENGINE=MyISAM"));
    TestDb::exec(QStringLiteral("INSERT INTO Essais VALUES (0)"));
    TestDb::exec(
        QStringLiteral(
            "CREATE TRIGGER conflit BEFORE INSERT ON Alarmes FOR EACH ROW BEGIN "
            "UPDATE Essais SET n = n + 1; "
            "IF (SELECT n FROM Essais) <= %1 THEN "
            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, "
            "MESSAGE_TEXT = 'Deadlock found when trying to get lock; try restarting transaction'; "
            "END IF; END")
            .arg(conflicts));
    const auto drop = qScopeGuard([] {
        TestDb::exec(QStringLiteral("DROP TRIGGER conflit"));
        TestDb::exec(QStringLiteral("DROP TABLE Essais"));
    });

    Alarmedialog d;
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.comboBox->setEditText(QStringLiteral("Rappel"));
    BoxCatcher boxes;
    LogCatcher log(lcEntry());
    d.pushButton->click();
    // One warning for each conflict sent again, one more for a failure.
    const QStringList warnings = log.messages();
    QCOMPARE(warnings.filter(ConflictCode).size(), qMin(conflicts, int(ConflictRetry::MaxResends)));
    QCOMPARE(warnings.size() - warnings.filter(ConflictCode).size(), stored ? 0 : 1);

    const int attempts = TestDb::scalar(QStringLiteral("SELECT n FROM Essais")).toInt();
    QCOMPARE(attempts, qMin(conflicts + 1, int(ConflictRetry::MaxResends) + 1));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), stored ? 1 : 0);
    if (stored) {
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QVERIFY(d.comboBox->currentText().isEmpty());
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
        QVERIFY(boxes.boxes.first().text.contains(QStringLiteral("Deadlock")));
        QCOMPARE(d.comboBox->currentText(), QStringLiteral("Rappel"));
    }
}

void TestEntryFaults::realDeadlockSentAgain()
{
    // Before it writes its row, the insert takes the lock of a row of
    // Verrou (a trigger). Another session holds the gap the new row goes
    // into, then asks for that row of Verrou: a deadlock, in which the server
    // rolls back the lighter transaction, the insert. The other session then
    // commits, and the insert sent again goes through.
    TestDb::exec(QStringLiteral("CREATE TABLE Verrou (id INT PRIMARY KEY, n INT) ENGINE=InnoDB"));
    TestDb::exec(QStringLiteral("INSERT INTO Verrou VALUES (1, 0)"));
    TestDb::exec(QStringLiteral("CREATE TABLE Lourd (id INT PRIMARY KEY) ENGINE=InnoDB"));
    TestDb::exec(QStringLiteral("CREATE TRIGGER verrou BEFORE INSERT ON Alarmes FOR EACH ROW "
                                "UPDATE Verrou SET n = n + 1 WHERE id = 1"));
    const auto drop = qScopeGuard([] {
        TestDb::exec(QStringLiteral("DROP TRIGGER verrou"));
        TestDb::exec(QStringLiteral("DROP TABLE Verrou"));
        TestDb::exec(QStringLiteral("DROP TABLE Lourd"));
    });

    std::atomic<int> stage{0};
    QString otherFailure;
    const ConnectionSettings settings = TestDb::settings();
    std::thread other([&] {
        {
            QSqlDatabase db = TestDb::openNamed(QStringLiteral("autre"), settings);
            QSqlDatabase watch = TestDb::openNamed(QStringLiteral("guet"), settings);
            QSqlQuery q(db);
            const auto run = [&](const QString &sql) {
                if (!q.exec(sql) && otherFailure.isEmpty())
                    otherFailure = sql + QStringLiteral(": ") + q.lastError().text();
            };
            run(QStringLiteral("START TRANSACTION"));
            // Heavier than the insert, so that the insert is the one rolled back.
            run(QStringLiteral("INSERT INTO Lourd SELECT seq FROM seq_1_to_500"));
            run(QStringLiteral("SELECT COUNT(*) FROM Alarmes FOR UPDATE"));
            stage = 1;
            // Until the insert waits for the gap (a wait in this test's own
            // database: other tests run on the same server).
            QSqlQuery w(watch);
            for (int i = 0; i < 500; ++i) {
                if (w.exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX t "
                                          "JOIN information_schema.PROCESSLIST p "
                                          "ON p.ID = t.trx_mysql_thread_id "
                                          "WHERE t.trx_state = 'LOCK WAIT' AND p.DB = DATABASE()"))
                    && w.next() && w.value(0).toInt() > 0)
                    break;
                QThread::msleep(10);
            }
            run(QStringLiteral("UPDATE Verrou SET n = n + 10 WHERE id = 1"));
            stage = 2;
            QThread::msleep(300);
            run(QStringLiteral("COMMIT"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("autre"));
        QSqlDatabase::removeDatabase(QStringLiteral("guet"));
    });
    while (stage < 1)
        QThread::msleep(5);

    Alarmedialog d;
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.comboBox->setEditText(QStringLiteral("malgré l'interblocage"));
    BoxCatcher boxes;
    LogCatcher log(lcEntry());
    d.pushButton->click();
    other.join();
    QVERIFY(!log.messages().filter(ConflictCode).isEmpty());

    QVERIFY2(otherFailure.isEmpty(), qPrintable(otherFailure));
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = ?"),
                           {QStringLiteral("malgré l'interblocage")}),
             1);
    // The other session's change, and one insert's: the first was rolled back.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT n FROM Verrou")).toInt(), 11);
    QVERIFY(TestDb::scalar(QStringLiteral("SELECT COUNT(*) FROM Lourd")).toInt() == 500);
}

void TestEntryFaults::lostAnswerNeverStoresTwice_data()
{
    // Whether the insert reached the server before the link was cut, and
    // whether a new session can be had at once (else the relay closes every
    // new connection, as a proxy with no server behind it, until the user
    // saves again).
    QTest::addColumn<bool>("reachedServer");
    QTest::addColumn<bool>("newSession");
    QTest::newRow("stored, answer lost, new session") << true << true;
    QTest::newRow("cut before the server, new session") << false << true;
    QTest::newRow("stored, answer lost, no new session") << true << false;
    QTest::newRow("cut before the server, no new session") << false << false;
}

void TestEntryFaults::lostAnswerNeverStoresTwice()
{
    QFETCH(bool, reachedServer);
    QFETCH(bool, newSession);
    // The programs' connection goes through the relay.
    Relay relay;
    QVERIFY(connectThrough(relay, server.port()));

    const QString text = QStringLiteral("Contrôle INR");
    const QString where = QStringLiteral("Alarm_IDDos = 'E01' AND TextAlarme = ?");
    Alarmedialog d;
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    QVERIFY(openSaveSession(d) > 0);
    BoxCatcher boxes;
    QElapsedTimer clock;
    // One save of the shown text; its turns through the relay and its time.
    const auto save = [&](const char *what) {
        d.comboBox->setEditText(text);
        const qint64 before = relay.turns();
        clock.start();
        d.pushButton->click();
        const qint64 ms = clock.elapsed();
        const qint64 turns = relay.turns() - before;
        qInfo("%s : %lld ms, %lld tours", what, ms, turns);
        return turns;
    };

    QVERIFY(reachedServer ? relay.cutAfter("INSERT INTO Alarmes")
                          : relay.cutBefore("INSERT INTO Alarmes"));
    QVERIFY(relay.refuseNew(!newSession));
    save("sauvegarde dont la réponse se perd");
    if (newSession) {
        // The save goes on on a new session: looked for first, stored once,
        // and the user is told nothing but that it is stored.
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QVERIFY2(d.storedLabel->text().startsWith(QStringLiteral("Enregistrée")),
                 qPrintable(d.storedLabel->text()));
    } else {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme peut-être enregistrée"));
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), where, {text}), reachedServer ? 1 : 0);
        QCOMPARE(d.comboBox->currentText(), text);

        // Saved again: looked for first, stored once in all.
        QVERIFY(relay.refuseNew(false));
        save("sauvegarde suivante de la même alarme");
        QVERIFY2(boxes.boxes.size() == 1, qPrintable(boxes.boxes.last().text));
        QVERIFY2(d.storedLabel->text().startsWith(reachedServer ? QStringLiteral("Déjà enregistrée")
                                                                : QStringLiteral("Enregistrée")),
                 qPrintable(d.storedLabel->text()));
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), where, {text}), 1);
    QVERIFY(d.comboBox->currentText().isEmpty());
    const int boxesBefore = int(boxes.boxes.size());

    // The outcome known, a new save of the same text is a second alarm, for
    // the usual two turns: the packet limit, the insert.
    QCOMPARE(save("sauvegarde après une réponse reçue"), 2);
    QCOMPARE(boxes.boxes.size(), boxesBefore);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), where, {text}), 2);

    // The other tests work on the server directly.
    QVERIFY(TestDb::openProgram());
}

namespace {

// An alarm for the patient E01, due in a week, entered today.
NewAlarm alarmFor(const QString &text)
{
    return NewAlarm{text,
                    QDate::currentDate().addDays(7),
                    QDate::currentDate(),
                    QStringLiteral("Durand"),
                    QStringLiteral("Paul"),
                    QStringLiteral("E01")};
}

} // namespace

void TestEntryFaults::storeOutcome_data()
{
    QTest::addColumn<NewAlarm>("alarm");
    QTest::addColumn<bool>("stored");
    // A word of the message, when refused.
    QTest::addColumn<QString>("why");

    QTest::newRow("stored") << alarmFor(QStringLiteral("Contrôle 'TA' \\ 100%")) << true
                            << QString();
    NewAlarm longNames = alarmFor(QStringLiteral("Noms longs"));
    longNames.familyName = QString(60, QLatin1Char('N'));
    longNames.firstName = QString(55, QChar(0xE9));
    QTest::newRow("names cut to their columns") << longNames << true << QString();
    QTest::newRow("empty text") << alarmFor(QStringLiteral(" \t\n ")) << false
                                << QStringLiteral("vide");
    QTest::newRow("too large for the server") << alarmFor(QString(70000, QLatin1Char('a'))) << false
                                              << QStringLiteral("max_allowed_packet");
    QTest::newRow("character the column cannot hold")
        << alarmFor(QStringLiteral("Rappel ") + QString::fromUcs4(U"\U0001F600")) << false
        << QStringLiteral("émojis");
    NewAlarm noId = alarmFor(QStringLiteral("Sans dossier"));
    noId.patientId.clear();
    QTest::newRow("no patient identifier") << noId << false << QStringLiteral("identifiant");
    NewAlarm longId = alarmFor(QStringLiteral("Dossier trop long"));
    longId.patientId = QString(AlarmTable::IdDosLength + 1, QLatin1Char('X'));
    QTest::newRow("identifier longer than its column") << longId << false << QStringLiteral("31");
}

// One store, straight on the server: what it says and what the table holds.
void TestEntryFaults::storeOutcome()
{
    QFETCH(NewAlarm, alarm);
    QFETCH(bool, stored);
    QFETCH(QString, why);

    LogCatcher log(lcEntry());
    const AlarmSave::Result result = AlarmSave().store(Session::program(), alarm);
    if (!stored) {
        const QString message = Alarmedialog::saveFailureText(result.error());
        QCOMPARE(AlarmSave::outcomeOf(result), AlarmSave::Outcome::Refused);
        QVERIFY2(message.contains(why), qPrintable(message));
        QVERIFY(!result.ok());
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 0);
        return;
    }
    QCOMPARE(AlarmSave::outcomeOf(result), AlarmSave::Outcome::Stored);
    QVERIFY(result.error().text().isEmpty());
    QVERIFY(log.messages().isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    // Each value in its column, exactly; the names as the columns keep them.
    QSqlQuery q(TestDb::admin());
    QVERIFY(q.exec(QStringLiteral("SELECT %1 FROM Alarmes")
                       .arg(AlarmTable::columnList({AlarmTable::TextAlarme, AlarmTable::Alarm_Date,
                                                    AlarmTable::Alarm_AlarmDate, AlarmTable::Nom,
                                                    AlarmTable::Prenom, AlarmTable::Alarm_IDDos,
                                                    AlarmTable::Alarm_valid})))
            && q.next());
    QCOMPARE(q.value(0).toString(), alarm.text);
    QCOMPARE(q.value(1).toDate(), alarm.dueOn);
    QCOMPARE(q.value(2).toDate(), alarm.enteredOn);
    QCOMPARE(q.value(3).toString(), alarm.familyName.left(AlarmTable::NomLength));
    QCOMPARE(q.value(4).toString(), alarm.firstName.left(AlarmTable::PrenomLength));
    QCOMPARE(q.value(5).toString(), alarm.patientId);
    QVERIFY(q.value(6).isNull());
    QCOMPARE(result->alarm.familyName, q.value(3).toString());
    QCOMPARE(result->alarm.firstName, q.value(4).toString());
}

void TestEntryFaults::storeAfterLostAnswer_data()
{
    lostAnswerNeverStoresTwice_data();
}

// The answer of an insert lost with the link: on a new session at once, or
// at the next store of the same alarm when none could be had, the alarm is
// looked for first, and is in the table once; a further store is a new
// alarm.
void TestEntryFaults::storeAfterLostAnswer()
{
    QFETCH(bool, reachedServer);
    QFETCH(bool, newSession);
    Relay relay;
    QVERIFY(connectThrough(relay, server.port()));
    const auto direct = qScopeGuard([] { QVERIFY(TestDb::openProgram()); });

    const NewAlarm alarm = alarmFor(QStringLiteral("Contrôle INR"));
    const QString where = QStringLiteral("Alarm_IDDos = 'E01' AND TextAlarme = ?");
    AlarmSave saver;
    QVERIFY(reachedServer ? relay.cutAfter("INSERT INTO Alarmes")
                          : relay.cutBefore("INSERT INTO Alarmes"));
    QVERIFY(relay.refuseNew(!newSession));
    const AlarmSave::Result lost = saver.store(Session::program(), alarm);
    if (newSession) {
        QCOMPARE(AlarmSave::outcomeOf(lost), AlarmSave::Outcome::Stored);
        QVERIFY(lost.error().text().isEmpty());
    } else {
        QCOMPARE(AlarmSave::outcomeOf(lost), AlarmSave::Outcome::MaybeStored);
        QVERIFY(!lost.error().text().isEmpty());
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), where, {alarm.text}),
                 reachedServer ? 1 : 0);
        QVERIFY(relay.refuseNew(false));
        const AlarmSave::Result again = saver.store(Session::program(), alarm);
        QCOMPARE(AlarmSave::outcomeOf(again),
                 reachedServer ? AlarmSave::Outcome::AlreadyStored : AlarmSave::Outcome::Stored);
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), where, {alarm.text}), 1);

    // The outcome known, the same alarm once more is a second one, for two
    // turns: the packet limit, the insert.
    const qint64 before = relay.turns();
    QCOMPARE(AlarmSave::outcomeOf(saver.store(Session::program(), alarm)),
             AlarmSave::Outcome::Stored);
    QCOMPARE(relay.turns() - before, 2);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), where, {alarm.text}), 2);
}

// An insert that waits for a lock past the client's read timeout: its
// session is lost for the client while the server still runs it. The save
// on a new session ends the lost one before it looks, so that the alarm is
// stored once when the lock goes, not once by each session.
void TestEntryFaults::lostInsertStillWaitingStoredOnce()
{
    ConnectionSettings impatient = TestDb::settings();
    impatient.connectOptions = QStringLiteral("MYSQL_OPT_READ_TIMEOUT=1");
    QVERIFY(CreateConnection(impatient));
    const auto direct = qScopeGuard([] { QVERIFY(TestDb::openProgram()); });

    // Another workstation's transaction locks the end of the table: every
    // new row waits for its commit, three seconds from now.
    std::atomic<int> locked{0};
    std::thread holder([&locked] {
        {
            QSqlDatabase other = TestDb::openNamed(QStringLiteral("verrou"), TestDb::settings());
            QSqlQuery q(other);
            const bool ok = q.exec(QStringLiteral("START TRANSACTION"))
                            && q.exec(QStringLiteral("SELECT COUNT(*) FROM Alarmes FOR UPDATE"));
            locked = ok ? 1 : -1;
            QThread::msleep(3000);
            q.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("verrou"));
    });
    const auto join = qScopeGuard([&holder] {
        if (holder.joinable())
            holder.join();
    });
    while (locked == 0)
        QThread::msleep(10);
    QCOMPARE(locked.load(), 1);

    const NewAlarm alarm = alarmFor(QStringLiteral("Contrôle INR verrou"));
    LogCatcher log(lcEntry());
    const AlarmSave::Result result = AlarmSave().store(Session::program(), alarm);
    holder.join();
    QVERIFY2(log.messages().join(QLatin1Char('\n')).contains(QLatin1String("Lost connection")),
             "the insert did not outlast the read timeout");
    QVERIFY2(result.ok(), qPrintable(result.error().text()));
    // Whatever a session that the server still ran could do is done by now.
    QThread::msleep(500);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = ?"),
                           {alarm.text}),
             1);
}

// Another workstation holds the end of the table for ten seconds: the
// insert waits for it in the save worker's thread while the dialog goes on
// processing its events (timers fire, it repaints) but takes no input (a
// second click on "sauvegarder", Escape), then stores the alarm once, and
// the dialog stays open for the next one.
void TestEntryFaults::windowAnswersWhileSaveWaits()
{
    const QString text = QStringLiteral("Contrôle pendant le verrou");
    const int holdMs = 10000;
    int ticks = 0;
    int paintsDuringWait = 0;
    qint64 saveMs = 0;
    const QString other = QStringLiteral("verrou-fenetre");
    {
        QSqlDatabase rival = TestDb::openNamed(other, TestDb::settings());
        QVERIFY2(rival.isOpen(), qPrintable(rival.lastError().text()));
        QSqlQuery q(rival);
        QVERIFY(q.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM Alarmes FOR UPDATE")));

        Alarmedialog d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
        d.comboBox->setEditText(text);
        WindowWatch watch(&d);
        bool released = false;
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(holdMs, Qt::PreciseTimer, this, [&] {
            paintsDuringWait = watch.paintsSinceStart();
            released = q.exec(QStringLiteral("COMMIT"));
        });
        // While the insert waits, a second click and Escape reach nothing.
        bool triedEarly = false;
        QTimer::singleShot(300, this, [&] {
            const QPoint at = d.pushButton->mapTo(&d, d.pushButton->rect().center());
            QTest::mouseClick(d.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::keyClick(d.windowHandle(), Qt::Key_Escape);
            triedEarly = true;
        });
        BoxCatcher boxes;
        watch.start();
        QTest::mouseClick(d.pushButton, Qt::LeftButton);
        saveMs = clock.elapsed();
        watch.stop();
        ticks = watch.ticks;
        QVERIFY(released);
        QVERIFY(triedEarly);
        QCoreApplication::processEvents();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QVERIFY(d.isVisible());
        QVERIFY2(d.storedLabel->text().startsWith(QStringLiteral("Enregistrée")),
                 qPrintable(d.storedLabel->text()));
        QVERIFY(d.comboBox->currentText().isEmpty());
        rival.close();
    }
    QSqlDatabase::removeDatabase(other);
    qInfo("sauvegarde en attente de %d ms : %d tops de minuterie, %d dessins de la fenêtre",
          int(saveMs), ticks, paintsDuringWait);
    QVERIFY2(saveMs >= holdMs, qPrintable(QString::number(saveMs)));
    // About one every 100 ms while the table was held.
    QVERIFY2(ticks >= holdMs / 100 / 2, qPrintable(QString::number(ticks)));
    QVERIFY2(paintsDuringWait >= holdMs / 100 / 2, qPrintable(QString::number(paintsDuringWait)));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = ?"), {text}), 1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

// No server behind the connection: nothing is sent, the server's text is
// given.
void TestEntryFaults::storeUnreachable()
{
    auto relay = std::make_unique<Relay>();
    QVERIFY(connectThrough(*relay, server.port()));
    const auto direct = qScopeGuard([] { QVERIFY(TestDb::openProgram()); });
    relay.reset();

    const AlarmSave::Result result = AlarmSave().store(Session::program(),
                                                       alarmFor(QStringLiteral("Injoignable")));
    const QString message = Alarmedialog::saveFailureText(result.error());
    QCOMPARE(AlarmSave::outcomeOf(result), AlarmSave::Outcome::Unreachable);
    QVERIFY(!result.ok());
    QVERIFY(!result.error().text().isEmpty());
    QVERIFY2(message.contains(result.error().text()), qPrintable(message));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 0);
}

void TestEntryFaults::patientAlarmRowsRead_data()
{
    // Whether the session is lost before the read, which is then sent again
    // on a new one.
    QTest::addColumn<bool>("sessionLost");
    QTest::newRow("session alive") << false;
    QTest::newRow("session lost") << true;
}

// The patient's alarms as rows, by due day then key, read once whatever
// happened to the session; only 1 counts as filed.
void TestEntryFaults::patientAlarmRowsRead()
{
    QFETCH(bool, sessionLost);
    TestDb::insertAlarm(QStringLiteral("plus tard"), QStringLiteral("2027-03-01"),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"), 2);
    TestDb::insertAlarm(QStringLiteral("classée"), QStringLiteral("2026-01-10"),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"), 1);
    TestDb::insertAlarm(QStringLiteral("même jour"), QStringLiteral("2027-03-01"),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"));
    TestDb::insertAlarm(QStringLiteral("autre patient"), QStringLiteral("2026-02-01"),
                        QStringLiteral("Éluard"), QStringLiteral("Paul"), QStringLiteral("DOS-É2"));
    Relay relay;
    QVERIFY(connectThrough(relay, server.port()));
    const auto direct = qScopeGuard([] { QVERIFY(TestDb::openProgram()); });
    Session &session = Session::program();
    if (sessionLost) {
        QVERIFY(PatientAlarmRows::read(session, QStringLiteral("E01")).ok());
        QVERIFY(relay.cutNow());
    }
    const int connections = relay.connections();
    const DbResult<QVector<PatientAlarmRow>> read = PatientAlarmRows::read(session,
                                                                           QStringLiteral("E01"));
    QVERIFY2(read.ok(), qPrintable(read.error().text()));
    QCOMPARE(relay.connections(), connections + (sessionLost ? 1 : 0));
    const QVector<PatientAlarmRow> rows = read.value();

    QStringList shown;
    for (const PatientAlarmRow &row : rows) {
        shown << QStringLiteral("%1|%2|%3")
                     .arg(row.due.toString(Qt::ISODate), row.text,
                          row.filed ? QStringLiteral("oui") : QStringLiteral("non"));
    }
    QCOMPARE(shown, (QStringList{QStringLiteral("2026-01-10|classée|oui"),
                                 QStringLiteral("2027-03-01|plus tard|non"),
                                 QStringLiteral("2027-03-01|même jour|non")}));
    // An identifier the column cannot hold has no alarm: no row, no error.
    const DbResult<QVector<PatientAlarmRow>> none =
        PatientAlarmRows::read(session, QString::fromUcs4(U"\U0001F600"));
    QVERIFY(none.ok());
    QVERIFY(none->isEmpty());
}

QTEST_MAIN(TestEntryFaults)
#include "tst_entryfaults.moc"
