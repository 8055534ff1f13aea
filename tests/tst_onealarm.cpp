// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "alarmreader/alarmprint.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "alarmreader/rowactions.h"
#include "shared/alarmtable.h"
#include "shared/duesteps.h"
#include "shared/french.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/keyboard.h"
#include "tests/support/testdb.h"

namespace {

// Both texts are compared with the start of what the windows show: as the title of a question to
// answer and, for OneQuestion, also as the start of a context menu entry. AllQuestion is expected
// when "effacer" covers a patient with an identifier, OneQuestion when a single row is at stake.
const QString AllQuestion = QStringLiteral("Effacer les alarmes");
const QString OneQuestion = QStringLiteral("Effacer cette alarme");

// The two lists of the reader, built the same way for a test.
struct Lists
{
    // Just one of the two pointers is set, and the accessors below choose by testing "due". Code
    // that uses "all" directly must therefore run with dueList false, as the "patient" gesture of
    // deleteThisAlarm does.
    std::unique_ptr<Lecturalarme> due;
    std::unique_ptr<modifierdialog> all;

    explicit Lists(bool dueList)
    {
        if (dueList)
            due = std::make_unique<Lecturalarme>();
        else
            all = std::make_unique<modifierdialog>();
    }
    // The cast gives the conditional a common type, since pointers to two different window classes
    // do not convert to each other.
    QWidget *window() const { return due ? static_cast<QWidget *>(due.get()) : all.get(); }
    QTableView *view() const { return due ? due->tableView : all->tableView; }
    AlarmListModel *model() const { return due ? due->model : all->model; }
    // "effacer", as each window runs it.
    void effacer() const
    {
        // The due list is driven through its button, so the button's connection is tested too. The
        // other window's method is called directly, with the window itself as its argument.
        if (due)
            due->pushButton_3->click();
        else
            all->effacer(all.get());
    }
};

// Searches by key because sorting, filtering and reading again all move rows. A row number found
// here holds only until the next change of the list, so the tests look it up again. The result -1
// means the list does not show the alarm, which some tests expect.
int rowOfKey(const AlarmListModel *model, qlonglong key)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, AlarmTable::ID_Primkey)).toLongLong() == key)
            return row;
    }
    return -1;
}

// Reads the table itself and not a model, so a list that shows the wrong rows cannot hide a wrong
// deletion. The order by key lets callers compare with keys written in the order of insertion.
QList<qlonglong> storedKeys()
{
    QList<qlonglong> keys;
    QSqlQuery q(TestDb::admin());
    // QVERIFY returns without a value and so cannot be used in a function that returns a list;
    // qFatal ends the run instead.
    if (!q.exec(QStringLiteral("SELECT ID_Primkey FROM Alarmes ORDER BY ID_Primkey")))
        qFatal("keys");
    while (q.next())
        keys << q.value(0).toLongLong();
    return keys;
}

// Chooses, in the context menu of the row, the entries whose texts begin
// with the given ones (a sub-menu, then its entry), with the keyboard, as
// a user would; an empty path closes the menu with Escape. Returns whether
// every entry was found enabled.
bool chooseFromMenu(QTableView *view, int row, const QStringList &path, bool byKey = false)
{
    // These two are shared with the timer's function below. The final test of them is right only
    // because the menu runs its own event loop: the event that opens it returns once the menu has
    // been dealt with, and the timer fires meanwhile.
    bool found = true;
    int depth = 0;
    QTimer driver;
    // Handles one menu per tick. With the path {"Reporter", "+1 jour"}, a first tick finds the
    // row's menu at depth 0 and opens the sub-menu; a later one finds the sub-menu at depth 1 and
    // picks the entry, which leaves depth at 2, the size of the path.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The "driven" mark keeps a later tick, 10 ms on, from sending keys again to a menu that
        // is still the active popup.
        if (!menu || menu->property("driven").toBool())
            return;
        menu->setProperty("driven", true);
        // With an empty path this holds at once, 0 >= 0, so the first menu is closed by Escape and
        // nothing is chosen.
        if (depth >= path.size()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QAction *entry = nullptr;
        for (QAction *a : menu->actions()) {
            // Comparing only the start lets a caller leave out the end of a label, as with
            // "Choisir un jour" for "Choisir un jour…". If several entries match, the last one
            // wins.
            if (a->text().startsWith(path.at(depth)))
                entry = a;
        }
        // A missing or disabled entry is a result, not a test failure: postpone relies on it to
        // show that a filed alarm cannot be postponed. The menu has to be closed here, or it would
        // go on waiting for a choice.
        if (!entry || !entry->isEnabled()) {
            found = false;
            menu->close();
            return;
        }
        // Counted before the key is sent, because Return may run the chosen action, and a dialog
        // it opens, before keyClick comes back.
        ++depth;
        menu->setActiveAction(entry);
        // Right opens the sub-menu of the active entry, whereas Return triggers an entry that has
        // none.
        QTest::keyClick(menu, entry->menu() ? Qt::Key_Right : Qt::Key_Return);
    });
    driver.start(10);
    if (byKey) {
        // Shift+F10 on the picked row.
        view->selectRow(row);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        return found && depth == path.size();
    }
    // visualRect answers in the viewport's coordinates, so the event goes to the viewport and not
    // to the view. The global position is the same point on the screen. The row must be one that
    // the model has, since an invalid index has an empty rectangle.
    const QRect cell = view->visualRect(view->model()->index(row, AlarmTable::TextAlarme));
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(),
                            view->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view->viewport(), &click);
    return found && depth == path.size();
}

// The tests that send keys or look at the focus widget need an active window, not merely a visible
// one. A failed QVERIFY marks the test as failed but returns only from this helper.
void showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

// One alarm at a time in the reader's two lists: "effacer" on a row
// without a patient identifier, "Effacer cette alarme" (Delete key and
// context menu), "Reporter", Return in the "Patient" field, and
// "Masquer les classées".
class TestOneAlarm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void effacerWithoutIdentifier_data();
    void effacerWithoutIdentifier();
    void returnInThePatientField_data();
    void returnInThePatientField();
    void deleteThisAlarm_data();
    void deleteThisAlarm();
    void postpone_data();
    void postpone();
    void postponeRefused();
    void hideFiled();
    void everyActionByKeyboard_data();
    void everyActionByKeyboard();

private:
    // Qt replaces the X's by a unique suffix and removes the folder when the test object is
    // destroyed. The member is built with the object, so workDirectory() is called before
    // initTestCase runs.
    QTemporaryDir userSettings{TestDb::workDirectory() + QStringLiteral("/onealarm-XXXXXX")};
};

// Qt Test runs this once, before the first test. The server is checked first because the steps
// after it need a database, and the settings path is set before a test builds a window, since the
// due list reads its "Masquer les classées" box from there.
void TestOneAlarm::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    French::install();
    TestDb::createDatabase(QStringLiteral("onealarm"));
    QVERIFY(TestDb::openProgram());
    // The reader's own settings in a folder of this run, never the user's.
    QVERIFY(userSettings.isValid());
    // Applies only to QSettings objects created afterwards, and only to the INI format in user
    // scope; hideFiled opens its settings with that same pair and checks where the file lies.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
}

// Runs before each data row, so the tests can expect exact counts. The settings folder is not
// reset: hideFiled leaves its box stored as checked for the test after it, which does no harm
// there since that test inserts no filed alarm.
void TestOneAlarm::init()
{
    TestDb::emptyTables();
}

void TestOneAlarm::effacerWithoutIdentifier_data()
{
    QTest::addColumn<bool>("dueList");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("said");
    // Holds one name for each alarm that must go, so its size is the expected drop in the count of
    // rows.
    QTest::addColumn<QStringList>("deleted");
    for (const bool dueList : {true, false}) {
        const char *list = dueList ? "due list" : "all alarms";
        QTest::addRow("%s, NULL identifier", list)
            << dueList << QStringLiteral("AAC") << OneQuestion << QStringLiteral("cette alarme")
            << QStringList{QStringLiteral("AAC")};
        QTest::addRow("%s, first empty identifier", list)
            << dueList << QStringLiteral("AAA") << OneQuestion << QStringLiteral("cette alarme")
            << QStringList{QStringLiteral("AAA")};
        QTest::addRow("%s, second empty identifier", list)
            << dueList << QStringLiteral("AAB") << OneQuestion << QStringLiteral("cette alarme")
            << QStringList{QStringLiteral("AAB")};
        QTest::addRow("%s, blank identifier", list)
            << dueList << QStringLiteral("AAD") << OneQuestion << QStringLiteral("cette alarme")
            << QStringList{QStringLiteral("AAD")};
        // "Durand" appears twice because P1 has two alarms, one for today and one due in 30 days.
        // The second must go as well, even from the due list, which does not show it.
        QTest::addRow("%s, real identifier", list)
            << dueList << QStringLiteral("Durand") << AllQuestion << QStringLiteral("2 alarmes")
            << QStringList{QStringLiteral("Durand"), QStringLiteral("Durand")};
    }
}

// Five alarms are due and a sixth comes later. The test picks one by name, answers Oui, then
// counts what is left by name and by identifier, so a deletion that matched rows through a missing
// identifier would show up.
void TestOneAlarm::effacerWithoutIdentifier()
{
    QFETCH(bool, dueList);
    QFETCH(QString, picked);
    QFETCH(QString, title);
    QFETCH(QString, said);
    QFETCH(QStringList, deleted);
    // Identifiers '', '', NULL, ' ' and a real one, whose patient has an
    // alarm to come too.
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(-1), QStringLiteral("AAA"),
                        QStringLiteral("Un"), QString(QLatin1String("")));
    TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(-1), QStringLiteral("AAB"),
                        QStringLiteral("Deux"), QString(QLatin1String("")));
    TestDb::insertAlarm(QStringLiteral("trois"), TestDb::day(-1), QStringLiteral("AAC"),
                        QStringLiteral("Trois"), QVariant());
    TestDb::insertAlarm(QStringLiteral("quatre"), TestDb::day(-1), QStringLiteral("AAD"),
                        QStringLiteral("Quatre"), QStringLiteral(" "));
    TestDb::insertAlarm(QStringLiteral("Contrôle tension"), TestDb::day(0),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("plus tard"), TestDb::day(30), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    const int before = TestDb::count(QStringLiteral("Alarmes"));

    const Lists lists(dueList);
    lists.window()->show();
    // Sorted by name first, as the practitioner did.
    lists.view()->horizontalHeader()->setSortIndicator(AlarmTable::Nom, Qt::AscendingOrder);
    // Looked up after the sort, which moves the rows. "Durand" can match twice in the list of all
    // alarms; the last match is taken, and either would do since both belong to P1.
    int row = -1;
    for (int r = 0; r < lists.model()->rowCount(); ++r) {
        if (lists.model()->data(lists.model()->index(r, AlarmTable::Nom)).toString() == picked)
            row = r;
    }
    QVERIFY(row >= 0);
    lists.view()->selectRow(row);

    // The answer is set up before effacer() runs, because the question is modal and would
    // otherwise wait inside that call.
    BoxCatcher boxes;
    boxes.answerQuestion(title, QMessageBox::Yes);
    lists.effacer();
    QCOMPARE(boxes.questions.size(), 1);
    QVERIFY2(boxes.questions.first().text.contains(said), qPrintable(boxes.questions.first().text));
    // With Non as the default, a Return pressed by habit deletes nothing.
    QCOMPARE(boxes.questions.first().defaultButton, QMessageBox::No);
    if (title == OneQuestion)
        QVERIFY(boxes.questions.first().text.contains(QStringLiteral("1 alarme sera effacée")));
    // value(0) gives a default box when the list is empty, where first() would not be allowed; the
    // message may be evaluated even when the check holds.
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));

    // Exactly the picked patient's alarms went, NULL and '' never confused.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), before - deleted.size());
    for (const QString &name : {QStringLiteral("AAA"), QStringLiteral("AAB"), QStringLiteral("AAC"),
                                QStringLiteral("AAD"), QStringLiteral("Durand")}) {
        // With "AAA" picked, the expected counts are 0 for AAA, 1 for each of AAB, AAC and AAD,
        // and 2 for Durand.
        const int left = TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Nom = ?"), {name});
        QCOMPARE(left, name == picked ? 0 : (name == QLatin1String("Durand") ? 2 : 1));
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos IS NULL")),
             picked == QLatin1String("AAC") ? 0 : 1);
    // Three rows match before the deletion: AAA, AAB and also AAD, whose single space equals ''
    // because the comparison ignores trailing spaces. Picking one of them leaves 2. NULL never
    // matches "=", so AAC has its own check above.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = ''")),
             picked == QLatin1String("AAA") || picked == QLatin1String("AAB")
                     || picked == QLatin1String("AAD")
                 ? 2
                 : 3);
}

void TestOneAlarm::returnInThePatientField_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    // The code that the dialog must finish with, or -1 if it must stay open; QDialog::Rejected is
    // 0 and Accepted is 1, so -1 cannot be mistaken for either.
    QTest::addColumn<int>("result");
    QTest::newRow("Return in Patient") << QStringLiteral("patient") << int(Qt::Key_Return) << -1;
    QTest::newRow("Enter in Patient") << QStringLiteral("patient") << int(Qt::Key_Enter) << -1;
    QTest::newRow("Return on annuler")
        << QStringLiteral("annuler") << int(Qt::Key_Return) << int(QDialog::Rejected);
    // "effacer" asks with the dialog open: Non keeps it, with its filter.
    QTest::newRow("Return on effacer, Non")
        << QStringLiteral("effacer") << int(Qt::Key_Return) << -1;
    QTest::newRow("Escape in Patient")
        << QStringLiteral("patient") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

// In a QDialog, Return in a field normally presses the default button. The rows check that in
// "Patient" it only reads the list again, while Return on a button and Escape still act as usual.
void TestOneAlarm::returnInThePatientField()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(int, result);
    TestDb::insertAlarm(QStringLiteral("a"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("b"), TestDb::day(0), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P2"));
    modifierdialog d;
    showActive(&d);
    QTest::keyClicks(d.patientEdit, QStringLiteral("Dur"));
    // The filter follows the typing: "Dur" already leaves one of the two alarms, with no Return
    // pressed.
    QCOMPARE(d.model->rowCount(), 1);
    // Another desk adds a Durand meanwhile: Return reads the list again.
    TestDb::insertAlarm(QStringLiteral("c"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    QWidget *target = d.patientEdit;
    if (where == QLatin1String("annuler"))
        target = d.pushButton_2;
    else if (where == QLatin1String("effacer"))
        target = d.pushButton;
    BoxCatcher boxes;
    // Prepared for each row, though only the "effacer" row should ask; the count of questions
    // further down shows that the others did not.
    boxes.answerQuestion(AllQuestion, QMessageBox::No);
    // "effacer" works on the selected row, so it needs one before its button gets the key.
    if (where == QLatin1String("effacer"))
        d.tableView->selectRow(0);
    target->setFocus();
    int finished = -1;
    connect(&d, &QDialog::finished, this, [&](int r) { finished = r; });
    // The Enter key of the numeric keypad carries the keypad modifier, so the event is built as a
    // real keyboard would send it.
    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCoreApplication::processEvents();
    QCOMPARE(finished, result);
    QCOMPARE(d.isVisible(), result == -1);
    if (result == -1) {
        QCOMPARE(d.patientEdit->text(), QStringLiteral("Dur"));
        // Return in the field reads the list again and finds the Durand added meanwhile, hence 2
        // rows. Non to "effacer" leaves the list as it was, with 1.
        QCOMPARE(d.model->rowCount(), where == QLatin1String("effacer") ? 1 : 2);
    }
    QCOMPARE(boxes.questions.size(), where == QLatin1String("effacer") ? 1 : 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 3);
}

void TestOneAlarm::deleteThisAlarm_data()
{
    QTest::addColumn<bool>("dueList");
    QTest::addColumn<QString>("gesture");
    // The answer prepared for the question. It is Oui in the rows where no question may come, so
    // that a question asked by mistake would delete the alarm and be seen in the table too.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("deleted");
    for (const bool dueList : {true, false}) {
        const char *list = dueList ? "due list" : "all alarms";
        QTest::addRow("%s, Delete key, Oui", list)
            << dueList << QStringLiteral("key") << true << true;
        QTest::addRow("%s, Delete key, Non", list)
            << dueList << QStringLiteral("key") << false << false;
        QTest::addRow("%s, menu, Oui", list) << dueList << QStringLiteral("menu") << true << true;
        QTest::addRow("%s, menu, Non", list) << dueList << QStringLiteral("menu") << false << false;
        QTest::addRow("%s, menu closed", list)
            << dueList << QStringLiteral("escape") << true << false;
        QTest::addRow("%s, Delete in a cell editor", list)
            << dueList << QStringLiteral("editor") << true << false;
    }
    // Stands outside the loop because only the window of all alarms has this field.
    QTest::newRow("all alarms, Delete in Patient field")
        << false << QStringLiteral("patient") << true << false;
}

void TestOneAlarm::deleteThisAlarm()
{
    QFETCH(bool, dueList);
    QFETCH(QString, gesture);
    QFETCH(bool, yes);
    QFETCH(bool, deleted);
    // The same patient has three alarms; only the picked one may go.
    const qlonglong picked =
        TestDb::insertAlarm(QStringLiteral(
                                "Contrôle tension artérielle après le changement de traitement, "
                                "à voir avec la cardiologue et le médecin traitant"),
                            TestDb::day(-2), QStringLiteral("Durand"), QStringLiteral("Paul"),
                            QStringLiteral("P1"));
    const qlonglong other = TestDb::insertAlarm(QStringLiteral("Autre"), TestDb::day(-1),
                                                QStringLiteral("Durand"), QStringLiteral("Paul"),
                                                QStringLiteral("P1"));
    // Due in 40 days, this one is absent from the due list, so it is checked through the stored
    // keys and not looked up in the model.
    const qlonglong later = TestDb::insertAlarm(QStringLiteral("Plus tard"), TestDb::day(40),
                                                QStringLiteral("Durand"), QStringLiteral("Paul"),
                                                QStringLiteral("P1"));
    const Lists lists(dueList);
    showActive(lists.window());
    const int row = rowOfKey(lists.model(), picked);
    QVERIFY(row >= 0);

    BoxCatcher boxes;
    boxes.answerQuestion(OneQuestion, yes ? QMessageBox::Yes : QMessageBox::No);
    if (gesture == QLatin1String("key")) {
        lists.view()->selectRow(row);
        lists.view()->setFocus();
        QTest::keyClick(lists.view(), Qt::Key_Delete);
    } else if (gesture == QLatin1String("menu")) {
        QVERIFY(chooseFromMenu(lists.view(), row, {OneQuestion}));
    } else if (gesture == QLatin1String("escape")) {
        // An empty path opens the menu and leaves it with Escape.
        QVERIFY(chooseFromMenu(lists.view(), row, {}));
    } else if (gesture == QLatin1String("editor")) {
        const QModelIndex cell = lists.model()->index(row, AlarmTable::Nom);
        lists.view()->selectRow(row);
        lists.view()->setCurrentIndex(cell);
        // The editor opened in the cell takes the focus, which is how it is found on the next
        // line. Delete must then remove a character of its text and not the alarm; Escape gives
        // the edit up, so nothing is stored.
        lists.view()->edit(cell);
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && editor != lists.view());
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClick(editor, Qt::Key_Escape);
    } else {
        // A row is selected before the field gets the focus. With the cursor at 0, Delete turns
        // "Dur" into "ur", which proves that the key reached the field.
        lists.view()->selectRow(row);
        lists.all->patientEdit->setText(QStringLiteral("Dur"));
        lists.all->patientEdit->setFocus();
        lists.all->patientEdit->setCursorPosition(0);
        QTest::keyClick(lists.all->patientEdit, Qt::Key_Delete);
        QCOMPARE(lists.all->patientEdit->text(), QStringLiteral("ur"));
    }
    QCoreApplication::processEvents();

    const bool asked = gesture == QLatin1String("key") || gesture == QLatin1String("menu");
    QCOMPARE(boxes.questions.size(), asked ? 1 : 0);
    if (asked) {
        // The question must name the alarm: patient and file, due day, and the text cut short with
        // "…", which is why the picked alarm's text is so long. mid(8, 2) takes the day of the
        // month from a date written yyyy-MM-dd, for example "07" from "2024-05-07".
        const BoxCatcher::Box &question = boxes.questions.first();
        for (const QString &part :
             {QStringLiteral("Durand Paul (dossier P1)"), TestDb::day(-2).mid(8, 2),
              QStringLiteral("« Contrôle tension artérielle"), QStringLiteral("…"),
              QStringLiteral("1 alarme sera effacée")})
            QVERIFY2(question.text.contains(part), qPrintable(question.text));
        QCOMPARE(question.defaultButton, QMessageBox::No);
        QCOMPARE(question.buttonCount, 2);
    }
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    // The parentheses around the lists keep the macro from taking the commas inside the braces as
    // separators of its own arguments.
    QCOMPARE(storedKeys(),
             deleted ? (QList<qlonglong>{other, later}) : (QList<qlonglong>{picked, other, later}));
    // The list shows the table as it is now (the Patient field narrowed
    // it to the names that start with "ur").
    if (gesture != QLatin1String("patient")) {
        QCOMPARE(rowOfKey(lists.model(), picked) >= 0, !deleted);
        QVERIFY(rowOfKey(lists.model(), other) >= 0);
    }
}

void TestOneAlarm::postpone_data()
{
    QTest::addColumn<bool>("dueList");
    QTest::addColumn<QString>("entry");
    // An invalid date stands for a calendar closed without a choice, after which the alarm must be
    // unchanged.
    QTest::addColumn<QDate>("expected");
    const QDate today = QDate::currentDate();
    for (const bool dueList : {true, false}) {
        const char *list = dueList ? "due list" : "all alarms";
        QTest::addRow("%s, +1 jour", list)
            << dueList << QStringLiteral("+1 jour") << today.addDays(1);
        // The rows are built from DueSteps itself, so a step added there is tested without a
        // change here.
        for (const DueSteps::Step step : DueSteps::All) {
            QTest::addRow("%s, %s", list, qPrintable(DueSteps::label(step)))
                << dueList << DueSteps::label(step) << DueSteps::after(step, today);
        }
        // The calendar of "Choisir un jour…": a day picked on it, or none.
        QTest::addRow("%s, a chosen day", list)
            << dueList << QStringLiteral("Choisir un jour") << today.addDays(17);
        QTest::addRow("%s, no day chosen", list)
            << dueList << QStringLiteral("Choisir un jour") << QDate();
    }
}

// Two timers work together here: the one in chooseFromMenu goes through the menus, and
// calendarDriver answers the dialog that "Choisir un jour…" opens on top. A second alarm of the
// same patient and a filed one are there to show that nothing else changes.
void TestOneAlarm::postpone()
{
    QFETCH(bool, dueList);
    QFETCH(QString, entry);
    QFETCH(QDate, expected);
    const qlonglong picked = TestDb::insertAlarm(QStringLiteral("À reporter"), TestDb::day(-3),
                                                 QStringLiteral("Durand"), QStringLiteral("Paul"),
                                                 QStringLiteral("P1"));
    const qlonglong other = TestDb::insertAlarm(QStringLiteral("Autre"), TestDb::day(-3),
                                                QStringLiteral("Durand"), QStringLiteral("Paul"),
                                                QStringLiteral("P1"));
    // The last argument is the filed mark, Alarm_valid = 1; the two alarms above leave it NULL.
    const qlonglong filed = TestDb::insertAlarm(QStringLiteral("Classée"), TestDb::day(-3),
                                                QStringLiteral("Martin"), QStringLiteral("Léa"),
                                                QStringLiteral("P2"), 1);
    // Joins the columns of a row into one string, so a single comparison notices a change in any
    // of them. CONCAT_WS skips NULL values, so IFNULL is needed to keep Alarm_valid visible in the
    // result.
    const auto row = [](qlonglong key) {
        return TestDb::scalar(QStringLiteral("SELECT CONCAT_WS('|', TextAlarme, Alarm_Date, "
                                             "Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos, "
                                             "IFNULL(Alarm_valid, 'NULL')) FROM Alarmes WHERE "
                                             "ID_Primkey = ?"),
                              {key})
            .toString();
    };
    const QString otherBefore = row(other);
    const QString filedBefore = row(filed);
    const QString pickedBefore = row(picked);
    // The calendar opens on tomorrow (the alarm's day is past); the day is
    // picked on it, or the dialog given up.
    QTimer calendarDriver;
    int calendars = 0;
    // The dialog is modal and blocks the call that opened it, so it can be answered only from a
    // timer. Checking the object name keeps the timer away from other dialogs, and "driven" from
    // answering the same one twice.
    QObject::connect(&calendarDriver, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String(RowActions::ChooseDayDialogName)
            || dialog->property("driven").toBool())
            return;
        dialog->setProperty("driven", true);
        ++calendars;
        auto *calendar = dialog->findChild<QCalendarWidget *>();
        QCOMPARE(calendar->selectedDate(), QDate::currentDate().addDays(1));
        if (!expected.isValid()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        calendar->setSelectedDate(expected);
        for (auto *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&Reporter"))
                button->click();
        }
    });
    // Must be running before a menu is opened, since chooseFromMenu does not come back while the
    // calendar is open.
    calendarDriver.start(10);

    const Lists lists(dueList);
    showActive(lists.window());
    BoxCatcher boxes;
    // A filed alarm offers no "Reporter".
    QVERIFY(!chooseFromMenu(lists.view(), rowOfKey(lists.model(), filed),
                            {QStringLiteral("Reporter"), entry}));
    QVERIFY(chooseFromMenu(lists.view(), rowOfKey(lists.model(), picked),
                           {QStringLiteral("Reporter"), entry}));
    QCoreApplication::processEvents();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    // The calendar opens once for "Choisir un jour…" and not for the fixed steps; the attempt on
    // the filed alarm must not have opened it either.
    QCOMPARE(calendars, entry.startsWith(QLatin1String("Choisir")) ? 1 : 0);
    // Nothing was chosen, so the row must be as before, and the checks below, which need a valid
    // date, are left out.
    if (!expected.isValid()) {
        QCOMPARE(row(picked), pickedBefore);
        return;
    }

    // That alarm's due day only.
    QCOMPARE(row(picked), QStringLiteral("À reporter|%1|%2|Durand|Paul|P1|NULL")
                              .arg(expected.toString(Qt::ISODate), TestDb::day(0)));
    QCOMPARE(row(other), otherBefore);
    QCOMPARE(row(filed), filedBefore);
    // No longer due, it leaves the due list; the other list shows its day.
    if (dueList) {
        QCOMPARE(rowOfKey(lists.model(), picked), -1);
    } else {
        const int shown = rowOfKey(lists.model(), picked);
        QVERIFY(shown >= 0);
        QCOMPARE(lists.model()->data(lists.model()->index(shown, AlarmTable::Alarm_Date)).toDate(),
                 expected);
    }
}

void TestOneAlarm::postponeRefused()
{
    // The same check as a typed day: what the server refuses is said, and
    // the list shows what is stored.
    const qlonglong picked = TestDb::insertAlarm(QStringLiteral("À reporter"), TestDb::day(-3),
                                                 QStringLiteral("Durand"), QStringLiteral("Paul"),
                                                 QStringLiteral("P1"));
    Lecturalarme w;
    showActive(&w);
    // SIGNAL with SQLSTATE 45000 makes the server reject each UPDATE of the table with this
    // message. Set after the window is shown, it meets only the change made by "Reporter".
    TestDb::exec(QStringLiteral("CREATE TRIGGER no_postpone BEFORE UPDATE ON Alarmes FOR EACH ROW "
                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refusé par le test'"));
    // Drops the trigger even when a failed check returns early; otherwise it would stay on the
    // table and refuse the updates of later tests.
    const auto restore = qScopeGuard(
        [] { TestDb::exec(QStringLiteral("DROP TRIGGER no_postpone")); });
    BoxCatcher boxes;
    QVERIFY(chooseFromMenu(w.tableView, rowOfKey(w.model, picked),
                           {QStringLiteral("Reporter"), DueSteps::label(DueSteps::Month)}));
    // Waits for the box, which need not have been caught yet when the menu call returns.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Modification refusée"));
    QVERIFY(boxes.boxes.first().text.contains(QStringLiteral("refusé par le test")));
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Alarm_Date FROM Alarmes")).toDate(),
             QDate::currentDate().addDays(-3));
    const int row = rowOfKey(w.model, picked);
    QVERIFY(row >= 0);
    QCOMPARE(w.model->data(w.model->index(row, AlarmTable::Alarm_Date)).toDate(),
             QDate::currentDate().addDays(-3));
}

void TestOneAlarm::hideFiled()
{
    TestDb::insertAlarm(QStringLiteral("à classer"), TestDb::day(-1), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("à classer aussi"), TestDb::day(0), QStringLiteral("Petit"),
                        QStringLiteral("Jean"), QStringLiteral("P3"));
    // Five filed alarms, due 10 to 14 days ago. With the two above and the one below the table
    // holds 8, of which 3 are still to be filed.
    for (int i = 0; i < 5; ++i) {
        TestDb::insertAlarm(QStringLiteral("classée %1").arg(i), TestDb::day(-10 - i),
                            QStringLiteral("Martin"), QStringLiteral("Léa"), QStringLiteral("P2"),
                            1);
    }
    // Another value than 1 is not a filed mark.
    TestDb::insertAlarm(QStringLiteral("marque 0"), TestDb::day(-1), QStringLiteral("Roux"),
                        QStringLiteral("Emma"), QStringLiteral("P4"), 0);
    // Held by pointer so that the end of the test can close the window and open new ones. The
    // reference w is valid only until the first reset() there.
    auto window = std::make_unique<Lecturalarme>();
    Lecturalarme &w = *window;
    showActive(&w);
    // Unchecked the first time the window opens: the list as it always
    // opened.
    QVERIFY(!w.hideFiledBox->isChecked());
    QCOMPARE(w.model->rowCount(), 8);
    QCOMPARE(w.countLabel->text(), QStringLiteral("3 alarmes à classer"));

    // The caller owns the returned document, hence the unique_ptr. It is built from the window's
    // model, so what is hidden in the list must be missing on paper too.
    const auto printedRows = [&] {
        std::unique_ptr<QTextDocument> doc(AlarmPrint::document(*w.model, QDate::currentDate()));
        return doc->toPlainText();
    };
    // A click on the box, then the space bar on it.
    for (const bool byKey : {false, true}) {
        if (byKey) {
            w.hideFiledBox->setFocus();
            QTest::keyClick(w.hideFiledBox, Qt::Key_Space);
        } else {
            // Clicks near the left edge, on the check mark: the centre of a box stretched by its
            // layout may lie beyond its text, where a click has no effect.
            QTest::mouseClick(w.hideFiledBox, Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, w.hideFiledBox->height() / 2));
        }
        const bool hidden = w.hideFiledBox->isChecked();
        QCOMPARE(hidden, !byKey);
        QCOMPARE(w.model->rowCount(), hidden ? 3 : 8);
        // With "hidden" in the condition the loop does not run at all when filed alarms are meant
        // to be listed.
        for (int row = 0; hidden && row < w.model->rowCount(); ++row)
            QVERIFY(!w.model->isFiled(row));
        QCOMPARE(w.countLabel->text(),
                 hidden ? QStringLiteral("3 alarmes à classer (classées masquées)")
                        : QStringLiteral("3 alarmes à classer"));
        // The identifiers must follow the shown rows one for one, in both states of the box.
        QCOMPARE(w.patientIds().size(), w.model->rowCount());
        const QString printed = printedRows();
        QCOMPARE(printed.contains(QStringLiteral("classée 0")), !hidden);
        QVERIFY(printed.contains(QStringLiteral("marque 0")));
        QVERIFY(printed.contains(hidden ? QStringLiteral("3 alarmes listées")
                                        : QStringLiteral("8 alarmes listées")));
    }
    // The box holds through a reading of the list again (after "voir toutes").
    w.hideFiledBox->setChecked(true);
    w.rereadList();
    QCOMPARE(w.model->rowCount(), 3);
    // Hiding is only a matter of display: the 8 alarms are still stored.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 8);

    // The next opening, on this workstation for this user, finds the box as
    // it was left, checked then unchecked.
    for (const bool hidden : {true, false}) {
        // Destroys the old window before the new one is built. Assigning alone would build the new
        // one while the old still existed.
        window.reset();
        window = std::make_unique<Lecturalarme>();
        QCOMPARE(window->hideFiledBox->isChecked(), hidden);
        QCOMPARE(window->model->rowCount(), hidden ? 3 : 8);
        QCOMPARE(window->countLabel->text(),
                 hidden ? QStringLiteral("3 alarmes à classer (classées masquées)")
                        : QStringLiteral("3 alarmes à classer"));
        window->hideFiledBox->setChecked(!hidden);
    }
    // Opened apart from the window, with the format, scope and names the reader must be using, to
    // prove that the choice reached the file and that the file lies in the temporary folder.
    QSettings stored(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("alarmes"),
                     QStringLiteral("alarmreader"));
    QVERIFY2(stored.fileName().startsWith(userSettings.path()), qPrintable(stored.fileName()));
    QCOMPARE(stored.value(QStringLiteral("dueList/hideFiled")).toBool(), true);
}

void TestOneAlarm::everyActionByKeyboard_data()
{
    QTest::addColumn<bool>("dueList");
    QTest::newRow("due list") << true;
    QTest::newRow("all alarms") << false;
}

void TestOneAlarm::everyActionByKeyboard()
{
    QFETCH(bool, dueList);
    const qlonglong picked = TestDb::insertAlarm(QStringLiteral("À reporter"), TestDb::day(-3),
                                                 QStringLiteral("Durand"), QStringLiteral("Paul"),
                                                 QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("Autre"), TestDb::day(-1), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P2"));
    const Lists lists(dueList);
    showActive(lists.window());
    // A shortcut letter on every button and labelled field, none shared.
    checkShortcutLetters(lists.window());
    // checkShortcutLetters returns no result, and a check that fails inside it returns only from
    // there, so the failure has to be asked for here.
    if (QTest::currentTestFailed())
        return;

    // Tab and Shift+Tab leave the list, from any cell.
    QTableView *view = lists.view();
    // By default a table view uses Tab to go from cell to cell, which would trap a keyboard user
    // in the list.
    for (const auto modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
        view->setFocus();
        view->setCurrentIndex(lists.model()->index(0, AlarmTable::TextAlarme));
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Tab, modifier);
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != view);
        // Focus on a child of the view, such as a cell editor, would not count as having left it.
        QVERIFY(!view->isAncestorOf(QApplication::focusWidget()));
    }

    // Shift+F10 opens the row's menu, as a right click does.
    const QDate expected = DueSteps::after(DueSteps::Week, QDate::currentDate());
    // The last argument makes chooseFromMenu open the menu with Shift+F10 instead of a mouse
    // event.
    QVERIFY(chooseFromMenu(view, rowOfKey(lists.model(), picked),
                           {QStringLiteral("Reporter"), DueSteps::label(DueSteps::Week)}, true));
    QCoreApplication::processEvents();
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Alarm_Date FROM Alarmes WHERE ID_Primkey = ?"),
                            {picked})
                 .toDate(),
             expected);

    // The question's Oui and Non have their letters: Alt+N answers Non.
    // Sent again until the box has gone, since on a loaded machine the box
    // may not be the active window yet at the first try; after three
    // seconds the letter counts as not working and Non is clicked.
    QStringList answers;
    int tries = 0;
    bool letterAnswered = true;
    QTimer answerer;
    // Runs while the Delete key's question blocks the test. The button texts are read once, on the
    // first tick that finds the box; the letter is then sent every 10 ms, so 300 tries make about
    // three seconds.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (answers.isEmpty()) {
            for (QAbstractButton *b : box->buttons())
                answers << b->text();
        }
        if (++tries > 300) {
            letterAnswered = false;
            // Closes the box without the letter, as the test would otherwise hang in it;
            // letterAnswered then reports the failure.
            box->button(QMessageBox::No)->click();
            return;
        }
        QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
    });
    answerer.start(10);
    // After the postponement the due list has one row left, so this is row 0; the list of all
    // alarms has two and gives row 1. Either alarm will do, since the answer is Non.
    const int row = lists.model()->rowCount() - 1;
    view->selectRow(row);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    // keyClick returned only once the question was closed, so the timer has nothing left to
    // answer.
    answerer.stop();
    QVERIFY(letterAnswered);
    // The order of the buttons in a message box depends on the platform, so the texts are sorted
    // before they are compared.
    answers.sort();
    QCOMPARE(answers, (QStringList{QStringLiteral("&Non"), QStringLiteral("&Oui")}));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 2);
}

// Supplies main() with a QApplication and runs the private slots in the order of their
// declaration. The moc file is included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestOneAlarm)
#include "tst_onealarm.moc"
