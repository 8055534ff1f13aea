// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCalendarWidget>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "shared/logging.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/patientpick.h"
#include "tests/support/testdb.h"

// "sauvegarder" in the entry dialog: one row in Alarmes per save, or a box
// saying why nothing was stored.
class TestEntrySave : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before the tests and init() before each test function and
    // each data row. Patients are therefore inserted once and shared, while the table of alarms
    // starts empty for every row.
    void initTestCase();
    void init();
    void storedRow_data();
    void storedRow();
    // Qt Test pairs refusals_data() with refusals() by the _data suffix. Renaming one without the
    // other would leave QFETCH with no data to fetch.
    void refusals_data();
    void refusals();
    void twoSavesTwoRows();
};

namespace {

// 67 characters, so a cut at 50 falls inside the name and leaves it ending in "-Et-De". The first
// name below has 58 and is cut after "Joséph". Both must stay above 50, or the row on long names
// would compare uncut values.
const QString LongFamilyName = QStringLiteral(
    "Établissement-Hospitalier-De-La-Côte-Sauvage-Et-Des-Îles"
    "-Lointaines");
const QString LongFirstName = QStringLiteral("Marie-Hélène-Françoise-Geneviève-Bernadette-Joséphine"
                                             "-Anne");
// The two identifiers sit on either side of the accepted length: 30 characters are stored by
// storedRow(), 31 are refused by refusals().
const QString Id30 = QStringLiteral("ID-456789012345678901234567890");
const QString Id31 = QStringLiteral("ID-4567890123456789012345678901");

// Each value names one way refusals() prepares the dialog before pressing the button. It travels
// as a test data column, so a new value needs both a row in refusals_data() and a case in the
// switch.
enum Refusal {
    NoPatient,
    AfterKeystroke,
    CurrentRowNotSelected,
    EmojiText,
    EmojiTextLenientServer,
    EmojiName,
    IdTooLong,
    EmptyId,
    EmptyText,
    ServerRefuses
};

} // namespace

// addColumn<Refusal>() and QFETCH carry the value in a QVariant, which needs the type declared.
// The macro specialises a Qt template and so has to stand at global scope, after the unnamed
// namespace is closed.
Q_DECLARE_METATYPE(Refusal)

void TestEntrySave::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("entrysave"));
    QVERIFY(TestDb::openProgram());
    // These four checks guard the constants themselves. An edit that shortened a name or
    // miscounted an identifier fails here instead of making a boundary row pass without testing
    // its boundary.
    QVERIFY(LongFamilyName.size() > 50);
    QVERIFY(LongFirstName.size() > 50);
    QCOMPARE(Id30.size(), 30);
    QCOMPARE(Id31.size(), 31);
    TestDb::insertPatient(QStringLiteral("E01"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    // The null QVariant gives this patient a NULL first name, which the save is expected to turn
    // into an empty string.
    TestDb::insertPatient(QStringLiteral("E02"), QStringLiteral("Lenoir"), QVariant());
    TestDb::insertPatient(QStringLiteral("E03"), LongFamilyName, LongFirstName);
    // Written by the server itself: the Qt 5 driver cannot send such a character.
    TestDb::exec(QStringLiteral("INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, "
                                "FchGnrl_Prenom) VALUES ('E04', CONCAT('Sourire ', "
                                "CONVERT(UNHEX('F09F9880') USING utf8mb4)), 'Jo')"));
    // In C++ source "\\" is one backslash, so the identifier is the six characters D'A\01. It
    // holds both a quote and a backslash, the characters that break a statement assembled from raw
    // text.
    TestDb::insertPatient(QStringLiteral("D'A\\01"), QStringLiteral("D'Artagnan"),
                          QStringLiteral("Charles"));
    TestDb::insertPatient(Id30, QStringLiteral("Justeassez"), QStringLiteral("Ida"));
    TestDb::insertPatient(Id31, QStringLiteral("Troplong"), QStringLiteral("Ida"));
    TestDb::insertPatient(QString(QLatin1String("")), QStringLiteral("Sansdossier"),
                          QStringLiteral("Ida"));
}

void TestEntrySave::init()
{
    // The tests count rows and read the table without a WHERE clause, so a row left by an earlier
    // test would be taken for their own.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

void TestEntrySave::storedRow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("text");
    // The due day is an offset from today, not a fixed date, so the rows mean the same on whatever
    // day the tests run.
    QTest::addColumn<int>("dueInDays");
    QTest::addColumn<QString>("familyName");
    QTest::addColumn<QString>("firstName");
    QTest::newRow("due today") << QStringLiteral("Dur") << QStringLiteral("E01")
                               << QStringLiteral("Contrôle tension") << 0
                               << QStringLiteral("Durand") << QStringLiteral("Paul");
    QTest::newRow("past day, due at once")
        << QStringLiteral("Dur") << QStringLiteral("E01") << QStringLiteral("Résultats") << -5
        << QStringLiteral("Durand") << QStringLiteral("Paul");
    QTest::newRow("next month") << QStringLiteral("Dur") << QStringLiteral("E01")
                                << QStringLiteral("Vaccin") << 31 << QStringLiteral("Durand")
                                << QStringLiteral("Paul");
    // The expected first name is a null QString, which Qt compares equal to an empty one. The
    // comparison alone could not tell NULL from empty, so storedRow() also asks the server.
    QTest::newRow("NULL first name stored empty")
        << QStringLiteral("Len") << QStringLiteral("E02") << QStringLiteral("Appeler") << 1
        << QStringLiteral("Lenoir") << QString();
    QTest::newRow("long names cut to 50")
        << QStringLiteral("Éta") << QStringLiteral("E03") << QStringLiteral("Courrier") << 2
        << LongFamilyName.left(50) << LongFirstName.left(50);
    QTest::newRow("identifier of 30") << QStringLiteral("Juste") << Id30 << QStringLiteral("Limite")
                                      << 0 << QStringLiteral("Justeassez") << QStringLiteral("Ida");
    // The text mixes both quotes, a semicolon, backslashes and an SQL comment mark. It must come
    // back character for character, which it would not if part of it were read as SQL.
    QTest::newRow("quotes and backslashes")
        << QStringLiteral("D'A") << QStringLiteral("D'A\\01")
        << QStringLiteral("l'alerte \"urgente\" ; C:\\dossier\\ ') --") << 3
        << QStringLiteral("D'Artagnan") << QStringLiteral("Charles");
}

// Fills the dialog as a user would, presses the button, then reads the row back and compares it
// with the data row. The dialog is inspected last, to see what the save cleared and what it kept.
void TestEntrySave::storedRow()
{
    QFETCH(QString, typed);
    QFETCH(QString, id);
    QFETCH(QString, text);
    QFETCH(int, dueInDays);
    QFETCH(QString, familyName);
    QFETCH(QString, firstName);

    Alarmedialog d;
    // Two items are added so that the count at the end can tell clearing the shown text from
    // emptying the whole list.
    d.comboBox->addItems({QStringLiteral("prédéfini un"), QStringLiteral("prédéfini deux")});
    pick(d, typed, id);
    const int pickedRow = d.tableView->currentIndex().row();
    const QDate due = QDate::currentDate().addDays(dueInDays);
    d.calendarWidget->setSelectedDate(due);
    d.comboBox->setEditText(text);

    // The catcher has to exist before the click, since a box would open while the click is still
    // being handled.
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());

    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    QSqlQuery q(TestDb::admin());
    // The last two columns let the server answer IS NULL, because toString() gives the same empty
    // string for NULL and for ''.
    QVERIFY(q.exec(QStringLiteral(
        "SELECT ID_Primkey, TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos, "
        "Alarm_valid, TextAlarme IS NULL, Prenom IS NULL FROM Alarmes")));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toLongLong() > 0);
    QCOMPARE(q.value(1).toString(), text);
    // The two dates are easily swapped: Alarm_Date holds the day the alarm is due, Alarm_AlarmDate
    // the day it was saved. With an offset of 31 they lie a month apart.
    QCOMPARE(q.value(2).toDate(), due);
    QCOMPARE(q.value(3).toDate(), QDate::currentDate());
    QCOMPARE(q.value(4).toString(), familyName);
    QCOMPARE(q.value(5).toString(), firstName);
    QCOMPARE(q.value(6).toString(), id);
    QVERIFY(q.value(7).isNull());
    QCOMPARE(q.value(8).toInt(), 0);
    QCOMPARE(q.value(9).toInt(), 0);
    // Due from its day on, as the reader selects due alarms.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_Date <= ?"),
                           {TestDb::day(0)}),
             dueInDays <= 0 ? 1 : 0);

    QCOMPARE(d.aujourdhui, QDate::currentDate());
    QCOMPARE(d.dateAlarme, due);
    // Only the shown text is cleared: the items, the patient and the day stay.
    QVERIFY(d.comboBox->currentText().isEmpty());
    QCOMPARE(d.comboBox->count(), 2);
    QCOMPARE(d.tableView->currentIndex().row(), pickedRow);
    QCOMPARE(d.calendarWidget->selectedDate(), due);
}

// The message column is a fragment that the box text must contain, not the whole text, so the rest
// of the wording may change without touching these rows.
void TestEntrySave::refusals_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<QString>("message");
    QTest::newRow("no patient picked") << NoPatient << QStringLiteral("Aucun patient");
    QTest::newRow("keystroke after the pick") << AfterKeystroke << QStringLiteral("Aucun patient");
    QTest::newRow("current row not selected")
        << CurrentRowNotSelected << QStringLiteral("Aucun patient");
    QTest::newRow("emoji in the text") << EmojiText << QStringLiteral("émojis");
    QTest::newRow("emoji in the text, lenient server")
        << EmojiTextLenientServer << QStringLiteral("émojis");
    QTest::newRow("emoji in the name") << EmojiName << QStringLiteral("nom ou le prénom");
    QTest::newRow("identifier of 31") << IdTooLong << QStringLiteral("31 caractères");
    QTest::newRow("empty identifier") << EmptyId << QStringLiteral("identifiant");
    QTest::newRow("empty text") << EmptyText << QStringLiteral("vide");
    QTest::newRow("server refuses") << ServerRefuses << QStringLiteral("Alarmes");
}

void TestEntrySave::refusals()
{
    QFETCH(Refusal, refusal);
    QFETCH(QString, message);

    Alarmedialog d;
    // The text is acceptable by default and each case spoils one thing, so the message can be tied
    // to that cause.
    QString text = QStringLiteral("Rappel important");
    switch (refusal) {
    // The search finds a patient but no row is picked. A list holding a match must not count as a
    // choice.
    case NoPatient:
        d.lineEdit->setText(QStringLiteral("Dur"));
        break;
    // The extra letter rebuilds the patient list and drops the row picked before it, so the save
    // must not go to E01.
    case AfterKeystroke:
        pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
        QTest::keyClicks(d.lineEdit, QStringLiteral("a"));
        break;
    case CurrentRowNotSelected:
        // As on entering the list with the Tab key: a current row, nothing
        // highlighted.
        d.lineEdit->setText(QStringLiteral("Dur"));
        // NoUpdate moves the current index and leaves the selection alone. The check that follows
        // makes sure the current index is valid, so the refusal can come only from the missing
        // selection.
        d.tableView->selectionModel()->setCurrentIndex(d.proxy->index(0,
                                                                      PatientIndex::FamilyNameColumn),
                                                       QItemSelectionModel::NoUpdate);
        QVERIFY(d.tableView->currentIndex().isValid());
        break;
    // The braces end the life of the query and the string before the next label. C++ does not
    // allow a jump to a later case past their initialisation.
    case EmojiTextLenientServer: {
        // A lenient session stores such a text mangled, without an error.
        QSqlQuery lenient{TestDb::program()};
        // SET SESSION affects one connection, so it is sent on the program's own and undone
        // further down.
        QVERIFY(lenient.exec(QStringLiteral("SET SESSION sql_mode = ''")));
        QVERIFY(lenient.prepare(QStringLiteral("INSERT INTO Alarmes (TextAlarme) VALUES (?)")));
        lenient.addBindValue(QStringLiteral("Rappel 😀"));
        QVERIFY2(lenient.exec(), qPrintable(lenient.lastError().text()));
        const QString stored =
            TestDb::scalar(QStringLiteral("SELECT TextAlarme FROM Alarmes")).toString();
        QVERIFY2(stored.startsWith(QStringLiteral("Rappel ?")), qPrintable(stored));
        // The probe row has to go, since the test ends by expecting no row at all.
        TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    }
        Q_FALLTHROUGH();
    case EmojiText:
        pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
        text = QStringLiteral("Rappel 😀 à faire");
        break;
    case EmojiName:
        pick(d, QStringLiteral("Sou"), QStringLiteral("E04"));
        // Makes sure the character reached the list intact. Had it been mangled on the way, the
        // refusal would no longer be tested with an emoji.
        QCOMPARE(d.proxy->data(d.proxy->index(d.tableView->currentIndex().row(), 1)).toString(),
                 QStringLiteral("Sourire 😀"));
        break;
    case IdTooLong:
        pick(d, QStringLiteral("Trop"), Id31);
        break;
    case EmptyId:
        pick(d, QStringLiteral("Sansd"), QString());
        break;
    case EmptyText:
        pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
        text.clear();
        break;
    case ServerRefuses:
        pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
        // The table is renamed after the dialog is built and the patient picked, so the failure
        // falls on the save itself.
        TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
        break;
    }
    // Taken before the click and compared afterwards. Index equality includes the model, so a list
    // rebuilt by a refused save would fail the test even with the same row number.
    const QModelIndex current = d.tableView->currentIndex();
    const QDate due = QDate::currentDate().addDays(4);
    d.calendarWidget->setSelectedDate(due);
    d.comboBox->setEditText(text);

    BoxCatcher boxes;
    LogCatcher log(lcEntry());
    d.pushButton->click();

    if (refusal == ServerRefuses) {
        // The name is put back before the checks, because a failed QVERIFY or QCOMPARE leaves the
        // function at once. The DELETE in init() and the rows that follow need the table.
        TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
        QVERIFY(!log.messages().isEmpty());
    }
    // DEFAULT gives the session the server's global mode again. Without it the tests that follow
    // on this connection would run in lenient mode.
    if (refusal == EmojiTextLenientServer)
        QVERIFY(QSqlQuery(TestDb::program()).exec(QStringLiteral("SET SESSION sql_mode = DEFAULT")));

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
    QVERIFY2(boxes.boxes.first().text.contains(message), qPrintable(boxes.boxes.first().text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 0);
    // Nothing typed or picked is lost.
    QCOMPARE(d.comboBox->currentText(), text);
    QCOMPARE(d.tableView->currentIndex(), current);
    QCOMPARE(d.calendarWidget->selectedDate(), due);
}

// Three clicks with one catcher: the first stores, the second is refused for want of text, the
// third stores again. The box count is cumulative, so it must be 1 after the second click and
// still 1 after the third.
void TestEntrySave::twoSavesTwoRows()
{
    Alarmedialog d;
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    BoxCatcher boxes;
    d.comboBox->setEditText(QStringLiteral("Rappel"));
    d.pushButton->click();
    // Pressed again: the shown text was cleared by the first save, and an
    // empty alarm is refused.
    d.pushButton->click();
    QCOMPARE(boxes.boxes.size(), 1);
    d.comboBox->setEditText(QStringLiteral("Rappel"));
    d.pushButton->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'E01'")), 2);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = 'Rappel'")), 2);
    // Two equal alarms for the same patient are both kept, each under its own key, so saving
    // neither merges nor replaces them.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT COUNT(DISTINCT ID_Primkey) FROM Alarmes")).toInt(),
             2);
}

QTEST_MAIN(TestEntrySave)
#include "tst_entrysave.moc"
