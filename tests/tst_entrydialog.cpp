// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCalendarWidget>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include "alarmentry/alarmedialog.h"
#include "shared/fileddocument.h"
#include "shared/french.h"
#include "shared/logging.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/freespace.h"
#include "tests/support/logcatcher.h"
#include "tests/support/patientpick.h"
#include "tests/support/testdb.h"

// The entry dialog's gestures and what it shows beside the Parts' widgets:
// only "sauvegarder" saves, the due day in words and its buttons, the
// patient's alarms, the text as it will be filed, French whatever the
// system's locale, and a new search that starts at the top.
class TestEntryDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test. What it creates (the French translation, the
    // database, the program's connection and the patients) is shared by the tests, so a test that
    // changes the patient table or the application's font must undo it.
    void initTestCase();
    // Qt Test calls this before each test and, for a test with a data table, before each of its
    // rows.
    void init();

    void frenchWhateverTheSystem();
    // A slot named like a test with _data added fills that test's table: Qt Test calls it first,
    // then runs the test once per row, and QFETCH reads the current row's values by column name.
    void onlySaveSaves_data();
    void onlySaveSaves();
    void closingWithAnUnsavedText_data();
    void closingWithAnUnsavedText();
    void dueDayInWords();
    void storedLine();
    void dueDayButtons_data();
    void dueDayButtons();
    void patientAlarms();
    void filedPreview_data();
    void filedPreview();
    void newSearchStartsAtTheTop();
    void tabLeavesTheList();
    void emptyTextIsRefused_data();
    void emptyTextIsRefused();
    void tabFollowsTheGesture();
    void cutTextsFit_data();
    void cutTextsFit();
    void homonymsToldApart();
    void homonymsNextToEachOtherWithTheirBirthDate_data();
    void homonymsNextToEachOtherWithTheirBirthDate();

private:
    // Tests that send keys or read QApplication::focusWidget() need this rather than a plain
    // show(): the application has a focus widget only while one of its windows is active.
    static void showActive(Alarmedialog &d);
    // Gives one string per row of the patient's alarms, cells joined by a bar, for example
    // "10/01/2026|déjà classée|oui", so that a whole list can be compared in one QCOMPARE.
    static QStringList patientAlarmRows(const Alarmedialog &d);
};

// The order counts: the system's locale is checked first, so that French seen later can come only
// from French::install(), and the database exists before the program's connection is opened and
// the patients are inserted.
void TestEntryDialog::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    // As in a session with no French settings (C on Linux here, English
    // in the Wine prefix).
    QVERIFY(QLocale::system().language() != QLocale::French);
    // This must come before any dialog is built: the texts that the tests compare are French, and
    // the expected dates written with QLocale() follow the default locale.
    QVERIFY(French::install());
    TestDb::createDatabase(QStringLiteral("entrydialog"));
    QVERIFY(TestDb::openProgram());
    TestDb::insertPatient(QStringLiteral("E01"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertPatient(QStringLiteral("E02"), QStringLiteral("Dupont"), QStringLiteral("Anne"));
    // The quote in both the identifier and the family name is there for patientAlarms(), which
    // searches for this patient and reads their alarms by that identifier.
    TestDb::insertPatient(QStringLiteral("E'03"), QStringLiteral("D'Arc"), QStringLiteral("Jeanne"));
    // Enough rows, and a wide enough column, for both scroll bars.
    for (int i = 0; i < 60; ++i) {
        // Identifier and family name are padded to two digits, so the order of the text is that of
        // the numbers: i = 7 gives M07 and Martin07. newSearchStartsAtTheTop() counts on exactly
        // 60 names starting with "Mar", and on Martin00 being the first shown.
        TestDb::insertPatient(QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')),
                              QStringLiteral("Martin%1").arg(i, 2, 10, QLatin1Char('0')),
                              QStringLiteral("Prénom-très-long-pour-la-colonne-%1").arg(i));
    }
}

// The patients stay from test to test; the alarms do not.
void TestEntryDialog::init()
{
    // Tests compare the count of the whole table with 0 or 1, so a row left by an earlier test or
    // data row would make them fail.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

// Waits until the window system has made the dialog active; until then a setFocus() in the test
// does not show in QApplication::focusWidget().
void TestEntryDialog::showActive(Alarmedialog &d)
{
    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
}

// Reads the widget, not the database, so the result is what the user sees, in the order shown.
QStringList TestEntryDialog::patientAlarmRows(const Alarmedialog &d)
{
    QStringList rows;
    for (int r = 0; r < d.patientAlarms->rowCount(); ++r) {
        QStringList cells;
        // A cell that was given no item yields an empty string, so the separators stay in place
        // and a missing cell shows up in the comparison instead of crashing the test.
        for (int c = 0; c < d.patientAlarms->columnCount(); ++c)
            cells << (d.patientAlarms->item(r, c) ? d.patientAlarms->item(r, c)->text() : QString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Checks three separate sources of language: the calendar's own names, dates formatted by an item
// delegate, and the translated standard buttons of Qt.
void TestEntryDialog::frenchWhateverTheSystem()
{
    // The system says C; the programs speak French all the same.
    QCOMPARE(QLocale().language(), QLocale::French);
    Alarmedialog d;
    // A fixed page makes the expected month independent of the day the test runs; December also
    // has an accent, so a wrong encoding would show.
    d.calendarWidget->setCurrentPage(2026, 12);
    // The dialog has no member for this button: it is found by the object name that
    // QCalendarWidget gives its month button internally. Should Qt change that name, the QVERIFY
    // below fails rather than the next line crashing.
    auto *month = d.calendarWidget->findChild<QToolButton *>(
        QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QCOMPARE(month->text(), QStringLiteral("décembre"));
    // Dates as the lists show them.
    QStyledItemDelegate delegate;
    // The locale passed is the default one, set by French::install(). In the C locale the same
    // date would not read 18/12/2026.
    QCOMPARE(delegate.displayText(QDate(2026, 12, 18), QLocale()), QStringLiteral("18/12/2026"));
    // Qt's own standard buttons.
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // A button's text may hold an ampersand that marks its keyboard shortcut; it is taken out so
    // that only the word is compared.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Oui"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Non"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')),
             QStringLiteral("Annuler"));
}

// The column "where" names the widget that gets the key, and "saved" is the number of alarms
// expected in the table afterwards: 0 for a key that must not save, 1 for a real press of the
// button.
void TestEntryDialog::onlySaveSaves_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("saved");
    QTest::newRow("Return in the name field") << QStringLiteral("name") << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter in the name field") << QStringLiteral("name") << int(Qt::Key_Enter) << 0;
    QTest::newRow("Return on the patient list")
        << QStringLiteral("list") << int(Qt::Key_Return) << 0;
    QTest::newRow("Return on the calendar")
        << QStringLiteral("calendar") << int(Qt::Key_Return) << 0;
    QTest::newRow("Return in the calendar's year box")
        << QStringLiteral("year") << int(Qt::Key_Return) << 0;
    QTest::newRow("Return in the text box") << QStringLiteral("text") << int(Qt::Key_Return) << 0;
    QTest::newRow("Return on a due-day button")
        << QStringLiteral("dueday") << int(Qt::Key_Return) << 0;
    QTest::newRow("Return on the focused button")
        << QStringLiteral("button") << int(Qt::Key_Return) << 1;
    QTest::newRow("Space on the focused button")
        << QStringLiteral("button") << int(Qt::Key_Space) << 1;
    // "click" matches none of the widget names in the test, so its target stays null and the mouse
    // is used; the key, 0, is not read.
    QTest::newRow("a click") << QStringLiteral("click") << 0 << 1;
}

// Sets up a dialog that is ready to save, sends one gesture, then counts the stored alarms and
// looks at what the gesture did to the window and the focus.
void TestEntryDialog::onlySaveSaves()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(int, saved);

    Alarmedialog d;
    showActive(d);
    // With a patient picked and a text set, nothing but the gesture decides whether a row is
    // stored. Without them a count of 0 could come from a refused save and would prove nothing.
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.comboBox->setEditText(QStringLiteral("Rappel"));
    // Walk the focus through the other widgets first, as a user would.
    d.pushButton->setFocus();
    // In a QDialog, Return presses the default button, and a button with autoDefault becomes the
    // default when it gets the focus. Passing through "sauvegarder" before going back to the name
    // field would reveal a button that kept that role.
    d.lineEdit->setFocus();

    QWidget *target = nullptr;
    if (where == QLatin1String("name"))
        target = d.lineEdit;
    else if (where == QLatin1String("list"))
        target = d.tableView;
    else if (where == QLatin1String("calendar"))
        target = d.calendarWidget->findChild<QTableView *>();
    else if (where == QLatin1String("year"))
        target = d.calendarWidget->findChild<QSpinBox *>();
    else if (where == QLatin1String("text"))
        target = d.comboBox->lineEdit();
    else if (where == QLatin1String("dueday"))
        target = d.monthButton;
    else if (where == QLatin1String("button"))
        target = d.pushButton;
    // It stands before the gesture so that a message box opened by the gesture is recorded, and a
    // refusal or an error can be told from a key that did nothing.
    BoxCatcher boxes;
    if (target) {
        QVERIFY(target);
        target->setFocus();
        // Qt reports the Enter of the numeric keypad as Key_Enter with the keypad modifier, so the
        // synthetic key carries it too; the main Return key has none.
        QTest::keyClick(target, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    } else {
        QTest::mouseClick(d.pushButton, Qt::LeftButton);
    }
    QCoreApplication::processEvents();
    // value(0) gives a default entry when the list is empty, so the message can be built even when
    // no box was recorded.
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), saved);
    // Checked after every gesture, the ones on the button itself included: had it become the
    // default, a Return in another field could press it.
    QVERIFY(!d.pushButton->isDefault());
    if (where == QLatin1String("name")) {
        // Return in the name field goes on to the list, on its first row.
        QCOMPARE(QApplication::focusWidget(), d.tableView);
        QCOMPARE(d.tableView->currentIndex().row(), 0);
        // The current row and the selected row are separate in Qt's views, so both are checked.
        QVERIFY(d.tableView->selectionModel()->isRowSelected(0, QModelIndex()));
    }
    // An accepted or rejected QDialog is hidden; still being visible shows that the key closed
    // nothing, even after a save.
    QVERIFY(d.isVisible());
}

// In the rows that expect no question, the answer is No on purpose: if a box did appear, No would
// keep the dialog open and the "closed" check would fail as well as the count of boxes.
void TestEntryDialog::closingWithAnUnsavedText_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("typed text, Non keeps it")
        << QStringLiteral("typed") << int(QMessageBox::No) << true << false;
    QTest::newRow("typed text, Oui closes")
        << QStringLiteral("typed") << int(QMessageBox::Yes) << true << true;
    QTest::newRow("typed text, title bar")
        << QStringLiteral("typed-close") << int(QMessageBox::No) << true << false;
    QTest::newRow("typed then saved")
        << QStringLiteral("saved") << int(QMessageBox::No) << false << true;
    QTest::newRow("predefined text chosen")
        << QStringLiteral("chosen") << int(QMessageBox::No) << false << true;
    QTest::newRow("nothing typed")
        << QStringLiteral("none") << int(QMessageBox::No) << false << true;
}

// Brings the text into the state that the row names, closes the dialog by Escape or by close(),
// then checks whether the question was asked and whether its answer was followed.
void TestEntryDialog::closingWithAnUnsavedText()
{
    QFETCH(QString, gesture);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);

    Alarmedialog d;
    d.comboBox->addItems({QStringLiteral("un"), QStringLiteral("deux")});
    showActive(d);
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    if (gesture != QLatin1String("none") && gesture != QLatin1String("chosen")) {
        d.comboBox->lineEdit()->clear();
        // Real key events make the line edit emit textEdited, which setEditText() does not, so the
        // dialog sees this text as typed by the user.
        QTest::keyClicks(d.comboBox->lineEdit(), QStringLiteral("Texte tape"));
    }
    if (gesture == QLatin1String("chosen")) {
        // A character is typed first, so that there is an unsaved text for the choice to replace;
        // without it this row would test little more than "nothing typed".
        QTest::keyClicks(d.comboBox->lineEdit(), QStringLiteral("x"));
        // Choosing a predefined text replaces what was typed.
        d.comboBox->setCurrentIndex(1);
        // setCurrentIndex() does not emit activated, which QComboBox keeps for a choice made by
        // the user, so the test emits it to complete the gesture.
        emit d.comboBox->activated(1);
    }
    // The row's answer is given to the catcher, which stands in for the user when the question
    // appears.
    BoxCatcher boxes{QMessageBox::StandardButton(answer)};
    if (gesture == QLatin1String("saved"))
        d.pushButton->click();
    // Neither the choice of a text nor the save may open a box. With this settled, a box counted
    // further down can come only from the closing.
    QVERIFY(boxes.boxes.isEmpty());
    // close() takes the path of the title bar's button, through the close event, while Escape goes
    // to the dialog's reject(). Both have to ask the question.
    if (gesture == QLatin1String("typed-close"))
        d.close();
    else
        QTest::keyClick(&d, Qt::Key_Escape);
    QCoreApplication::processEvents();

    QCOMPARE(boxes.boxes.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Fermer sans enregistrer ?"));
        QCOMPARE(boxes.boxes.first().buttonCount, 2);
        // No as the default means that a Return pressed without reading keeps the dialog and its
        // text.
        QCOMPARE(boxes.boxes.first().defaultButton, QMessageBox::No);
    }
    QCOMPARE(d.isVisible(), !closed);
    if (!closed)
        QCOMPARE(d.comboBox->currentText(), QStringLiteral("Texte tape"));
}

// The line must follow the selected day, however it was selected, and must not follow the page
// shown.
void TestEntryDialog::dueDayInWords()
{
    Alarmedialog d;
    // French is named explicitly here, so the expected text does not depend on the default locale
    // that the dialog may use.
    const QString todayInWords =
        QLocale(QLocale::French).toString(QDate::currentDate(), QStringLiteral("dddd d MMMM yyyy"));
    QCOMPARE(d.dueDayLabel->text(), QStringLiteral("Échéance : ") + todayInWords);
    d.calendarWidget->setSelectedDate(QDate(2027, 1, 21));
    QCOMPARE(d.dueDayLabel->text(), QStringLiteral("Échéance : jeudi 21 janvier 2027"));
    // Paging to other months changes neither the day nor the line.
    d.calendarWidget->showNextMonth();
    // Selecting the day had brought January 2027 into view; these two calls turn the page to
    // February 2028, so a line taken from the page instead of the selected day would change.
    d.calendarWidget->showNextYear();
    QCOMPARE(d.calendarWidget->selectedDate(), QDate(2027, 1, 21));
    QCOMPARE(d.dueDayLabel->text(), QStringLiteral("Échéance : jeudi 21 janvier 2027"));
    // A click on a day.
#ifdef Q_OS_WIN
    // Under Wine, on the offscreen platform, the synthetic click on the
    // 15th selects the 16th, though the cell under the point is the 15th's;
    // a real click on Wine's desktop (xdotool) selects the day clicked.
    QSKIP("a synthetic click on the calendar lands one day later under Wine");
#endif
    // The click below needs the real places of the cells, which are known once the window has been
    // shown and laid out.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.calendarWidget->setCurrentPage(2029, 3);
    auto *days = d.calendarWidget->findChild<QTableView *>();
    QVERIFY(days);
    for (int r = 0; r < days->model()->rowCount(); ++r) {
        for (int c = 0; c < days->model()->columnCount(); ++c) {
            const QModelIndex cell = days->model()->index(r, c);
            // Row 0 of the calendar's table holds the weekday names. In March 2029, which starts
            // on a Thursday, the 15th stands in the third week, well past the rows left out here;
            // the neighbouring months' days shown on that page are at its two ends.
            if (cell.data().toString() == QLatin1String("15") && r > 1) {
                QTest::mouseClick(days->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  days->visualRect(cell).center());
            }
        }
    }
    QCOMPARE(d.calendarWidget->selectedDate(), QDate(2029, 3, 15));
    QCOMPARE(d.dueDayLabel->text(), QStringLiteral("Échéance : jeudi 15 mars 2029"));
}

// Follows the line of the last save through its life: empty at first, filled by a save, emptied by
// the next change, and empty after a save that failed.
void TestEntryDialog::storedLine()
{
    // A desktop's font: two lines of the label hold a short save.
    const DesktopFont font;
    Alarmedialog d;
    QVERIFY(d.storedLabel->text().isEmpty());
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.calendarWidget->setSelectedDate(QDate(2027, 1, 21));
    // The markup in the text tells the two displays apart: the label must show the characters
    // themselves, and the tooltip must hold them escaped.
    d.comboBox->setEditText(QStringLiteral("Voir <b>TA</b>"));
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    // The label's text carries line breaks where it was wrapped to the width available. They are
    // turned back into spaces, so that the comparison does not depend on the font.
    QCOMPARE(d.storedLabel->text().replace(QLatin1Char('\n'), QLatin1Char(' ')),
             QStringLiteral("Enregistrée : Durand Paul (E01), 21/01/2027, "
                            "« Voir <b>TA</b> »"));
    // Qt shows a tooltip that looks like HTML as rich text, so the user's angle brackets have to
    // be escaped in it; otherwise the tags would vanish and "TA" would turn bold.
    QVERIFY(
        d.storedLabel->toolTip().contains(QStringLiteral("(dossier E01), jeudi 21 janvier "
                                                         "2027, « Voir &lt;b&gt;TA&lt;/b&gt; »")));
    // QLabel's default is to guess the format from the text, and "<b>TA</b>" would then be taken
    // for markup.
    QCOMPARE(d.storedLabel->textFormat(), Qt::PlainText);

    // It stays until the next change, of any kind.
    const QList<std::function<void()>> changes{
        [&] { d.calendarWidget->setSelectedDate(QDate(2027, 1, 22)); },
        [&] { QTest::keyClicks(d.comboBox->lineEdit(), QStringLiteral("x")); },
        [&] { d.tableView->clearSelection(); },
        [&] { QTest::keyClicks(d.lineEdit, QStringLiteral("a")); },
    };
    // Every round saves again, because a change empties the line and the next change needs a
    // filled one. The index goes into the text, so the line checked is that of this round's save,
    // and into the failure message, to tell which change failed.
    for (int i = 0; i < changes.size(); ++i) {
        pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
        d.comboBox->setEditText(QStringLiteral("Rappel %1").arg(i));
        d.pushButton->click();
        QVERIFY(d.storedLabel->text().contains(QStringLiteral("Rappel %1").arg(i)));
        changes.at(i)();
        QVERIFY2(d.storedLabel->text().isEmpty(), qPrintable(QString::number(i)));
    }

    // A long text is shown whole, wrapped, and in its tooltip.
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    // 200 times "mot " and then "fin" make 803 characters. The start, the end and the count of 200
    // together show that nothing was cut out in the middle.
    const QString longText = QStringLiteral("mot ").repeated(200) + QStringLiteral("fin");
    d.comboBox->setEditText(longText);
    d.pushButton->click();
    QVERIFY(d.storedLabel->text().startsWith(QStringLiteral("Enregistrée : Durand Paul")));
    QVERIFY(d.storedLabel->text().endsWith(QStringLiteral(" fin »")));
    QCOMPARE(d.storedLabel->text().count(QStringLiteral("mot")), 200);
    QVERIFY(d.storedLabel->toolTip().contains(QStringLiteral("fin »")));

    // A failed save says nothing there: its box speaks.
    d.comboBox->setEditText(QStringLiteral("refusée"));
    // With the table renamed, the INSERT fails on a connection that otherwise works. The name has
    // to be put back before the test ends, since init() and the later tests use the table.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    LogCatcher log(lcEntry());
    d.pushButton->click();
    QVERIFY(!log.messages().isEmpty());
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    // The same catcher has watched all the earlier saves of this test, so exactly one box also
    // means that none of those opened one.
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(d.storedLabel->text().isEmpty());
}

// The cases stand at the ends of months and years, where adding months is not simply a change of
// the month's number.
void TestEntryDialog::dueDayButtons_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QDate>("due");
    // A day that the target month lacks becomes that month's last: one month after 31 January is
    // 28 February in 2026 and 29 February in 2028, and a year after 29 February 2028 is 28
    // February 2029. The result is not moved back to a month's end, though: 29 February plus one
    // month is 29 March. A week is seven days, so 28 December 2026 gives 4 January 2027.
    const struct
    {
        QDate today;
        const char *button;
        QDate due;
    } cases[] = {
        {QDate(2026, 1, 31), "todayButton", QDate(2026, 1, 31)},
        {QDate(2026, 1, 31), "weekButton", QDate(2026, 2, 7)},
        {QDate(2026, 1, 31), "monthButton", QDate(2026, 2, 28)},
        {QDate(2026, 1, 31), "threeMonthsButton", QDate(2026, 4, 30)},
        {QDate(2026, 1, 31), "sixMonthsButton", QDate(2026, 7, 31)},
        {QDate(2026, 1, 31), "yearButton", QDate(2027, 1, 31)},
        {QDate(2028, 1, 31), "monthButton", QDate(2028, 2, 29)},
        {QDate(2028, 2, 29), "todayButton", QDate(2028, 2, 29)},
        {QDate(2028, 2, 29), "weekButton", QDate(2028, 3, 7)},
        {QDate(2028, 2, 29), "monthButton", QDate(2028, 3, 29)},
        {QDate(2028, 2, 29), "threeMonthsButton", QDate(2028, 5, 29)},
        {QDate(2028, 2, 29), "sixMonthsButton", QDate(2028, 8, 29)},
        {QDate(2028, 2, 29), "yearButton", QDate(2029, 2, 28)},
        {QDate(2026, 8, 31), "monthButton", QDate(2026, 9, 30)},
        {QDate(2027, 11, 30), "threeMonthsButton", QDate(2028, 2, 29)},
        {QDate(2026, 12, 28), "weekButton", QDate(2027, 1, 4)},
        {QDate(2026, 12, 31), "sixMonthsButton", QDate(2027, 6, 30)},
    };
    for (const auto &c : cases) {
        // The row's name is built from button and day, as in "monthButton from 2026-01-31", so a
        // failure names its case.
        QTest::addRow("%s from %s", c.button, qPrintable(c.today.toString(Qt::ISODate)))
            << c.today << QString::fromLatin1(c.button) << c.due;
    }
}

// Checks one button from end to end: the day selected, the page shown, the line in words, and the
// two dates stored by a save.
void TestEntryDialog::dueDayButtons()
{
    QFETCH(QDate, today);
    QFETCH(QString, button);
    QFETCH(QDate, due);

    Alarmedialog d;
    // The dialog asks this function for the current day, so replacing it after construction fixes
    // "today" for the button and for the entry date stored by the save.
    d.today = [today] { return today; };
    // Somewhere else first: the button must bring its month into view.
    d.calendarWidget->setSelectedDate(QDate(2031, 6, 15));
    // June 2031 is the month of none of the due days, so the page checks below cannot pass unless
    // the button turned the page.
    d.calendarWidget->setCurrentPage(2031, 6);
    // The data table gives the button's object name, so renaming a button in the form makes the
    // lookup return null and the test stop at the next line.
    auto *b = d.findChild<QToolButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(d.calendarWidget->selectedDate(), due);
    QCOMPARE(d.calendarWidget->yearShown(), due.year());
    QCOMPARE(d.calendarWidget->monthShown(), due.month());
    QCOMPARE(d.dueDayLabel->text(),
             QStringLiteral("Échéance : ")
                 + QLocale().toString(due, QStringLiteral("dddd d MMMM yyyy")));

    // Saved as that day, entered on the same today.
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.comboBox->setEditText(button);
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    // Alarm_Date is the due day and Alarm_AlarmDate the day of entry. Both are in the condition,
    // so a save that swapped them would count 0, except in the rows where the two days are the
    // same.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"),
                           QStringLiteral("Alarm_Date = ? AND Alarm_AlarmDate = ?"),
                           {due.toString(Qt::ISODate), today.toString(Qt::ISODate)}),
             1);
}

// Goes through the list beside the form: its order and its wording, the patient it belongs to, and
// when it is emptied, filled, added to or replaced by a message.
void TestEntryDialog::patientAlarms()
{
    // The alarms are inserted out of date order, so a list shown in the order of insertion would
    // fail. The first has no filed value given, the second has 1 and the third 0.
    TestDb::insertAlarm(QStringLiteral("plus tard"), QStringLiteral("2027-03-01"),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"));
    TestDb::insertAlarm(QStringLiteral("déjà classée"), QStringLiteral("2026-01-10"),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"), 1);
    TestDb::insertAlarm(QStringLiteral("ligne 1\nligne 2"), QStringLiteral("2026-05-02"),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"), 0);
    TestDb::insertAlarm(QStringLiteral("l'autre"), QStringLiteral("2026-02-01"),
                        QStringLiteral("D'Arc"), QStringLiteral("Jeanne"), QStringLiteral("E'03"));
    // The names are those of patient E02 but the identifier is E02x: a search by name, or by the
    // beginning of the identifier, would wrongly show this alarm for E02.
    TestDb::insertAlarm(QStringLiteral("un autre patient"), QStringLiteral("2026-02-01"),
                        QStringLiteral("Dupont"), QStringLiteral("Anne"), QStringLiteral("E02x"));

    Alarmedialog d;
    QCOMPARE(d.patientAlarms->rowCount(), 0);
    QCOMPARE(d.patientAlarms->horizontalHeaderItem(0)->text(), QStringLiteral("Échéance"));
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    // By due day; filed or not, as only 1 counts as filed.
    QCOMPARE(patientAlarmRows(d), (QStringList{QStringLiteral("10/01/2026|déjà classée|oui"),
                                               QStringLiteral("02/05/2026|ligne 1 ligne 2|non"),
                                               QStringLiteral("01/03/2027|plus tard|non")}));
    // The cell puts the two lines on one, with a space between them; the tooltip keeps the line
    // break as it was entered.
    QVERIFY(d.patientAlarms->item(1, 1)->toolTip().contains(QStringLiteral("ligne 1\nligne 2")));

    // A patient whose identifier holds a quote; another with none.
    pick(d, QStringLiteral("D'"), QStringLiteral("E'03"));
    QCOMPARE(patientAlarmRows(d), QStringList{QStringLiteral("01/02/2026|l'autre|non")});
    pick(d, QStringLiteral("Dup"), QStringLiteral("E02"));
    QCOMPARE(patientAlarmRows(d), QStringList());

    // A keystroke drops the pick, and the list with it.
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    QCOMPARE(d.patientAlarms->rowCount(), 3);
    // Any edit of the name starts a new search, so alarms still on view would belong to a patient
    // who is no longer picked.
    QTest::keyClicks(d.lineEdit, QStringLiteral("a"));
    QCOMPARE(d.patientAlarms->rowCount(), 0);

    // A save joins the list at once, as stored, at its day.
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    // 1 June 2026 lies between 2 May 2026 and 1 March 2027, so the new row must be at index 2, not
    // at the end of the list.
    d.calendarWidget->setSelectedDate(QDate(2026, 6, 1));
    d.comboBox->setEditText(QStringLiteral("nouvelle"));
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(patientAlarmRows(d).value(2), QStringLiteral("01/06/2026|nouvelle|non"));
    // Read again, the same rows.
    const QStringList shown = patientAlarmRows(d);
    // Dropping the pick and picking again makes the dialog read the list from the database, which
    // shows whether the row added by the save is the same as the one stored.
    d.tableView->clearSelection();
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    QCOMPARE(patientAlarmRows(d), shown);

    // A list that cannot be read says so in its place; the save still works.
    d.tableView->clearSelection();
    // The table is hidden before the pick, as it is the pick that reads the alarms, and is given
    // back its name straight after. The single row expected is the message, in the column of the
    // texts, with no box opened.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    LogCatcher log(lcEntry());
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    QVERIFY(!log.messages().isEmpty());
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QCOMPARE(d.patientAlarms->rowCount(), 1);
    QVERIFY(d.patientAlarms->item(0, 1)->text().contains(QStringLiteral("illisibles")));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestEntryDialog::filedPreview_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("Contrôle tension");
    QTest::newRow("two lines") << QStringLiteral("Appeler le patient\npour les résultats");
    QTest::newRow("markup") << QStringLiteral("<b>urgent</b> : rappeler");
    QTest::newRow("clinical signs") << QStringLiteral("TA<140/90 & HbA1c < 7 %");
    // "long texte " has 11 characters, so 500 of them make 5500: more than the 4000 the preview
    // shows whole and the 1000 the tooltip does. The other rows stay below both.
    QTest::newRow("long") << QStringLiteral("long texte ").repeated(500);
}

// Compares what the preview shows with a QTextDocument filled from FiledDocument::document(), then
// checks that the preview and the tooltip are emptied by a save.
void TestEntryDialog::filedPreview()
{
    QFETCH(QString, text);
    // The text box's place is the design's at the design font.
    const DesktopFont font;
    Alarmedialog d;
    d.comboBox->setEditText(text);
    // The preview may be filled a moment after the text changes, so the check is repeated while
    // events are processed.
    QTRY_VERIFY(!d.filedPreview->toPlainText().isEmpty());

    // What the record will show of the filed document.
    QTextDocument record;
    record.setHtml(FiledDocument::document(text));
    // A long text shows its beginning only.
    if (text.size() <= 4000) {
        QCOMPARE(d.filedPreview->toPlainText(), record.toPlainText());
    } else {
        // The mark of the cut is four characters: a space, two brackets and the ellipsis between
        // them. Without it, what is left must be the very beginning of the full text.
        QVERIFY(record.toPlainText().startsWith(
            d.filedPreview->toPlainText().chopped(QStringLiteral(" […]").size())));
        QVERIFY(d.filedPreview->toPlainText().endsWith(QStringLiteral(" […]")));
    }
    QVERIFY(d.filedPreview->isReadOnly());
    // Markup stays markup, as in the record.
    const bool bold = text.contains(QLatin1String("<b>"));
    QTextCursor at(d.filedPreview->document());
    // A cursor's charFormat() is that of the character before it, so position 2 looks at the "r"
    // of "urgent" in the markup row. In the other rows the same place must not be bold.
    at.setPosition(2);
    QCOMPARE(at.charFormat().fontWeight() == QFont::Bold, bold);

    // The tooltip shows the filed form too; a long one its beginning.
    if (text.size() <= 1000) {
        QCOMPARE(d.comboBox->toolTip(), FiledDocument::document(text));
    } else {
        QVERIFY(d.comboBox->toolTip().size() < FiledDocument::document(text).size());
        QVERIFY(d.comboBox->toolTip().contains(QStringLiteral(" […]")));
    }

    // The text box keeps its place.
    QCOMPARE(d.comboBox->mapTo(&d, QPoint(0, 0)).x(), 360);

    // After a save the text is gone, and its preview too.
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    // The text is set once more after the pick, so the save does not depend on what picking a
    // patient does to the text box.
    d.comboBox->setEditText(text);
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    QTRY_VERIFY(d.filedPreview->toPlainText().isEmpty());
    QVERIFY(d.comboBox->toolTip().isEmpty());
}

// Scrolls the list as far as it goes both ways, types one more letter, and expects the list back
// at its top left corner.
void TestEntryDialog::newSearchStartsAtTheTop()
{
    Alarmedialog d;
    d.resize(621, 427);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::keyClicks(d.lineEdit, QStringLiteral("Mar"));
    // All the Martins and no other patient match, which gives the long list that the scrolling
    // below needs.
    QCOMPARE(d.proxy->rowCount(), 60);
    QScrollBar *down = d.tableView->verticalScrollBar();
    QScrollBar *across = d.tableView->horizontalScrollBar();
    QVERIFY(down->maximum() > 0);
    QVERIFY(across->maximum() > 0);
    down->setValue(down->maximum());
    across->setValue(across->maximum());
    // A negative position means that the column now starts left of the visible area, so the
    // sideways scroll really took place.
    QVERIFY(d.tableView->columnViewportPosition(1) < 0);

    // "Mart" matches the same 60 patients as "Mar". The list does not get shorter, so the scroll
    // bars cannot go back to their start just because there is less to show.
    QTest::keyClicks(d.lineEdit, QStringLiteral("t"));
    QCoreApplication::processEvents();
    QCOMPARE(down->value(), down->minimum());
    QCOMPARE(across->value(), across->minimum());
    QCOMPARE(d.tableView->columnViewportPosition(1), 0);
    // A click on the first row shown picks the first patient of the list.
    const QModelIndex first = d.proxy->index(0, PatientIndex::FamilyNameColumn);
    const QRect cell = d.tableView->visualRect(first);
    // A click outside the viewport would pick nothing, so the cell is first checked to be in
    // sight.
    QVERIFY(d.tableView->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(d.tableView->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(d.tableView->currentIndex().row(), 0);
    QCOMPARE(d.proxy->data(d.proxy->index(0, PatientIndex::FamilyNameColumn)).toString(),
             QStringLiteral("Martin00"));
}

void TestEntryDialog::tabLeavesTheList()
{
    Alarmedialog d;
    showActive(d);
    QTest::keyClicks(d.lineEdit, QStringLiteral("Mar"));
    d.tableView->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), d.tableView);
    QTest::keyClick(d.tableView, Qt::Key_Tab);
    QWidget *now = QApplication::focusWidget();
    // The calendar can pass the focus to one of its inner widgets, so a descendant counts as the
    // calendar too.
    QVERIFY2(now == d.calendarWidget || d.calendarWidget->isAncestorOf(now),
             qPrintable(now ? now->objectName() : QStringLiteral("(rien)")));
    // This is on by default in a QTableView, where Tab then goes from cell to cell and a keyboard
    // user would have to cross the whole list to leave it.
    QVERIFY(!d.tableView->tabKeyNavigation());
}

void TestEntryDialog::emptyTextIsRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("gesture");
    // The first save stores "Rappel" and clears the text; then the gesture.
    QTest::newRow("double click") << QString() << QStringLiteral("click");
    QTest::newRow("Space twice on the button") << QString() << QStringLiteral("space");
    QTest::newRow("Return twice on the button") << QString() << QStringLiteral("return");
    QTest::newRow("spaces typed") << QStringLiteral("   ") << QStringLiteral("click");
    // QChar::isSpace() is true for both characters although neither is the ordinary space, so a
    // check against that one alone would let this text through.
    QTest::newRow("no-break and ideographic spaces typed")
        << QStringLiteral("\u00a0 \u3000") << QStringLiteral("click");
}

// Saves once with a real text, then tries again with nothing or with blanks: the second try must
// store nothing, say why in one box, and leave the form as it was.
void TestEntryDialog::emptyTextIsRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, gesture);
    Alarmedialog d;
    showActive(d);
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    d.comboBox->setEditText(QStringLiteral("Rappel"));
    BoxCatcher boxes;
    QTest::mouseClick(d.pushButton, Qt::LeftButton);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    // Kept to be compared at the end: a refused save must not wipe the line of the one that
    // succeeded.
    const QString stored = d.storedLabel->text();
    QVERIFY(d.storedLabel->toolTip().contains(QStringLiteral("Rappel")));
    QVERIFY(boxes.boxes.isEmpty());

    // Typed one key at a time, whatever the character.
    for (const QChar c : typed) {
        // keyClicks() works from Latin-1 characters and could not type the ideographic space.
        // Sending the event with its own text delivers any character, and Key_unknown keeps it
        // from being taken for a shortcut.
        QTest::sendKeyEvent(QTest::Click, d.comboBox->lineEdit(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
    // The key gestures go to the button with the focus on it, as from a user who presses the same
    // key again after the first save.
    d.pushButton->setFocus();
    if (gesture == QLatin1String("click")) {
        QTest::mouseClick(d.pushButton, Qt::LeftButton);
    } else {
        const Qt::Key key = gesture == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return;
        QTest::keyClick(d.pushButton, key);
    }
    QCoreApplication::processEvents();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
    QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("vide")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TRIM(TextAlarme) = ''")), 0);
    // The first save is still said, when nothing was typed since.
    if (typed.isEmpty())
        QCOMPARE(d.storedLabel->text(), stored);
    // What was typed stays in the box after the refusal, blanks included; a null QString compares
    // equal to the empty text.
    QCOMPARE(d.comboBox->currentText(), typed);
}

void TestEntryDialog::tabFollowsTheGesture()
{
    // Name, list, calendar, due-day buttons, text, "sauvegarder": Tab follows
    // the gesture, and Shift+Tab goes back the same way.
    Alarmedialog d;
    showActive(d);
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    // The expected order, twelve widgets in all; the patient's alarms come after "sauvegarder" and
    // close the round.
    const QList<QWidget *> gesture{d.lineEdit,          d.tableView,       d.calendarWidget,
                                   d.todayButton,       d.weekButton,      d.monthButton,
                                   d.threeMonthsButton, d.sixMonthsButton, d.yearButton,
                                   d.comboBox,          d.pushButton,      d.patientAlarms};
    // Turns the widget that has the focus into the one of the form that contains it, since the
    // calendar and the combo box hand the focus to their children. A widget outside the list gives
    // null, which then stands in the visited list and makes the comparison fail.
    const auto formWidget = [&](QWidget *w) -> QWidget * {
        for (QWidget *candidate : gesture) {
            if (w == candidate || candidate->isAncestorOf(w))
                return candidate;
        }
        return nullptr;
    };
    for (const Qt::KeyboardModifier direction : {Qt::NoModifier, Qt::ShiftModifier}) {
        QList<QWidget *> visited;
        // The cast gives both branches a common type, without which the conditional expression
        // would not compile. Going backwards starts from the last widget, the patient's alarms.
        QWidget *start = direction == Qt::NoModifier ? static_cast<QWidget *>(d.lineEdit)
                                                     : d.patientAlarms;
        start->setFocus(Qt::TabFocusReason);
        visited << formWidget(QApplication::focusWidget());
        // The limit of 40 presses ends the loop if the focus is stuck or goes round in a circle.
        // It is well above the twelve widgets because several presses may be spent inside the
        // calendar; these are entered once, as a widget equal to the last one visited is not added
        // again.
        for (int press = 0; press < 40 && visited.size() < gesture.size(); ++press) {
            // The key is sent to whatever has the focus at that moment. QWidget treats Tab with
            // Shift as a step back.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, direction);
            QWidget *now = formWidget(QApplication::focusWidget());
            if (now != visited.constLast())
                visited << now;
        }
        QList<QWidget *> expected = gesture;
        if (direction == Qt::ShiftModifier)
            std::reverse(expected.begin(), expected.end());
        QCOMPARE(visited, expected);
    }
}

void TestEntryDialog::cutTextsFit_data()
{
    QTest::addColumn<int>("pointSize");
    QTest::newRow("desktop font") << 9;
    QTest::newRow("large font") << 12;
}

// Measures the texts with the metrics of the font in use instead of comparing pixels with fixed
// numbers, so the same checks serve both sizes.
void TestEntryDialog::cutTextsFit()
{
    QFETCH(int, pointSize);
    const QFont saved = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), pointSize));
    // The font belongs to the whole application. The guard puts it back even when a QVERIFY leaves
    // the function early, so that the later tests do not run with this one.
    const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });
    // Six alarms are more than the list can show at once, which brings up its scroll bar and
    // narrows the column whose header is measured.
    for (int i = 0; i < 6; ++i) {
        TestDb::insertAlarm(QStringLiteral("Alarme numéro %1 du patient").arg(i), TestDb::day(i),
                            QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("E01"));
    }
    Alarmedialog d;
    showActive(d);

    // The calendar's weekday headers fit their columns.
    auto *days = d.calendarWidget->findChild<QTableView *>();
    QVERIFY(days);
    const QFontMetrics dayMetrics(days->font());
    // The names are in row 0. The loop starts at 1 because QCalendarWidget keeps its week numbers
    // in column 0, which has no weekday name.
    for (int c = 1; c < days->model()->columnCount(); ++c) {
        const QString name = days->model()->index(0, c).data().toString();
        QVERIFY(!name.isEmpty());
        QVERIFY2(dayMetrics.horizontalAdvance(name) < days->columnWidth(c), qPrintable(name));
    }

    // The header of the patient's alarms, without and with its scroll bar.
    QTableWidgetItem *head = d.patientAlarms->horizontalHeaderItem(1);
    // The tooltip holds the whole title, as the header's own text may be shortened to fit.
    QCOMPARE(head->toolTip(), QStringLiteral("Alarmes du patient"));
    // Text and width are read again at every call, because both can change when the scroll bar
    // appears. The warning gives the two widths, which the failed check alone would not tell.
    const auto headerFits = [&] {
        const QHeaderView *header = d.patientAlarms->horizontalHeader();
        const bool fits = QFontMetrics(header->font()).horizontalAdvance(head->text())
                          < header->sectionSize(1);
        if (!fits)
            qWarning("« %s » : %d px pour %d", qUtf8Printable(head->text()),
                     QFontMetrics(header->font()).horizontalAdvance(head->text()),
                     header->sectionSize(1));
        return fits;
    };
    QVERIFY(headerFits());
    pick(d, QStringLiteral("Dur"), QStringLiteral("E01"));
    QCOMPARE(d.patientAlarms->rowCount(), 6);
    QTRY_VERIFY(d.patientAlarms->verticalScrollBar()->isVisible());
    // The header adapts after the scroll bar has taken its share of the width, so the check is
    // repeated until the layout has settled.
    QTRY_VERIFY(headerFits());
    if (head->text() != QStringLiteral("Alarmes du patient"))
        QVERIFY(head->text().endsWith(QStringLiteral("…")));

    // The line of the last save: the text whole, in lines of its place's
    // width, scrolling in that place; the whole line in its tooltip too.
    const QString longText = QStringLiteral("Rappeler le patient pour ses résultats ").repeated(8)
                             + QStringLiteral("et conclure");
    d.comboBox->setEditText(longText);
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    const QString shown = d.storedLabel->text();
    const QFontMetrics metrics(d.storedLabel->font());
    const QStringList lines = shown.split(QLatin1Char('\n'));
    // Looked up as a plain widget and then cast, so the check below fails both when the name is
    // missing and when it belongs to something other than a scroll area.
    auto *area = qobject_cast<QScrollArea *>(d.findChild<QWidget *>(QStringLiteral("storedArea")));
    QVERIFY(area);
    // Under the list's column, as wide (the design's 30, 310, 258, 34,
    // scaled with the window at this font).
    QCOMPARE(area->x(), d.widget->x());
    QCOMPARE(area->width(), d.widget->width());
    QVERIFY(area->y() > d.pushButton->mapTo(&d, d.pushButton->rect().bottomLeft()).y());
    // The lines together are taller than their place, which is what makes the scroll bar expected
    // on the next line necessary.
    QVERIFY(lines.size() * metrics.lineSpacing() > area->height());
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    for (const QString &line : lines) {
        // The viewport's width already leaves out the vertical scroll bar, so a line that fits is
        // not hidden behind it.
        QVERIFY2(metrics.horizontalAdvance(line) <= area->viewport()->width(), qPrintable(line));
    }
    // simplified() turns the wrapping's line breaks into single spaces on both sides, so this
    // compares the words and not where the lines were cut.
    QCOMPARE(shown.simplified(),
             (QStringLiteral("Enregistrée : Durand Paul (E01), ")
              + QLocale().toString(d.calendarWidget->selectedDate(), QStringLiteral("dd/MM/yyyy"))
              + QStringLiteral(", « ") + longText + QStringLiteral(" »"))
                 .simplified());
    QVERIFY(d.storedLabel->toolTip().contains(QStringLiteral("et conclure »")));
    QVERIFY(d.storedLabel->toolTip().contains(QStringLiteral("(dossier E01)")));
}

void TestEntryDialog::homonymsToldApart()
{
    // Two patients of the same name in the same town: the tooltip of each
    // row gives the whole index row, identifier included.
    const DesktopFont font;
    // The dialog has to be built after this change and the inserts below, so that it reads the
    // index with the added column.
    TestDb::exec(QStringLiteral("ALTER TABLE IndexNomPrenom ADD COLUMN FchGnrl_Ville VARCHAR(40)"));
    // Declared once the column exists, so it drops a column that was really added. In LIKE, the
    // underscore stands for exactly one character: H1 and H2 are deleted, and an identifier such
    // as HB1 would not be.
    const auto restore = qScopeGuard([] {
        TestDb::exec(QStringLiteral("DELETE FROM IndexNomPrenom WHERE FchGnrl_IDDos LIKE 'H_'"));
        TestDb::exec(QStringLiteral("ALTER TABLE IndexNomPrenom DROP COLUMN FchGnrl_Ville"));
    });
    TestDb::exec(QStringLiteral(
        "INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, FchGnrl_Prenom, "
        "FchGnrl_Type, FchGnrl_Ville) VALUES ('H1', 'Homonyme', 'Jean', 'P', 'Saint-Brieuc'), "
        "('H2', 'Homonyme', 'Jean', 'P', 'Saint-Brieuc')"));
    Alarmedialog d;
    d.lineEdit->setText(QStringLiteral("Homo"));
    QCOMPARE(d.proxy->rowCount(), 2);
    QStringList tips;
    for (int row = 0; row < 2; ++row) {
        const QString tip =
            d.proxy->data(d.proxy->index(row, PatientIndex::FamilyNameColumn), Qt::ToolTipRole)
                .toString();
        // The same on every cell of the row.
        QCOMPARE(d.proxy->data(d.proxy->index(row, PatientIndex::FirstNameColumn), Qt::ToolTipRole)
                     .toString(),
                 tip);
        // The column's own name is expected beside its value, which shows that a column added to
        // the table reaches the tooltip with a label.
        for (const QString &part : {QStringLiteral("Homonyme"), QStringLiteral("Jean"),
                                    QStringLiteral("Saint-Brieuc"), QStringLiteral("FchGnrl_Ville")})
            QVERIFY2(tip.contains(part), qPrintable(tip));
        tips << tip;
    }
    QVERIFY(tips.at(0).contains(QStringLiteral("H1")));
    QVERIFY(tips.at(1).contains(QStringLiteral("H2")));
    QVERIFY(tips.at(0) != tips.at(1));

    // The line of the save names the identifier.
    d.tableView->selectRow(1);
    // Row 1 is H2, as its tooltip has just shown, so the line of the save must name H2 and not the
    // first patient of the same name.
    d.comboBox->setEditText(QStringLiteral("Rappel"));
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    const QString line = d.storedLabel->text().replace(QLatin1Char('\n'), QLatin1Char(' '));
    QVERIFY2(line.contains(QStringLiteral("(H2)")), qPrintable(line));
    QVERIFY(d.storedLabel->toolTip().contains(QStringLiteral("(dossier H2)")));
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

void TestEntryDialog::homonymsNextToEachOtherWithTheirBirthDate_data()
{
    QTest::addColumn<QFont>("font");
    QTest::newRow("desktop font") << QFont(QStringLiteral("Sans Serif"), 9);
    QTest::newRow("large font") << QFont(QStringLiteral("Sans Serif"), 12);
}

// The dialog is built with the font already set and the patients already stored; both are undone
// by the guard, whatever the result.
void TestEntryDialog::homonymsNextToEachOtherWithTheirBirthDate()
{
    // Two Jean Homonyme whose identifiers have another Homonyme between
    // them: the list puts them one after the other, and shows each one's
    // birth date whole beside the names.
    QFETCH(QFont, font);
    const QFont saved = QApplication::font();
    QApplication::setFont(font);
    const auto restore = qScopeGuard([saved] {
        QApplication::setFont(saved);
        TestDb::exec(QStringLiteral("DELETE FROM IndexNomPrenom WHERE FchGnrl_IDDos LIKE 'HB_'"));
    });
    // By identifier the order would be Jean, Anne, Jean. By family name, then first name, it is
    // Anne (HB2), Jean (HB1), Jean (HB3), which is the order expected below.
    TestDb::exec(QStringLiteral(
        "INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, FchGnrl_Prenom, "
        "FchGnrl_Type, FchGnrl_DateNais) VALUES ('HB1', 'Homonyme', 'Jean', 'P', '1987-06-14'), "
        "('HB2', 'Homonyme', 'Anne', 'P', '1990-01-02'), "
        "('HB3', 'Homonyme', 'Jean', 'P', '1987-11-30')"));
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.lineEdit->setText(QStringLiteral("Homonyme"));
    QCOMPARE(d.proxy->rowCount(), 3);
    QStringList ids;
    for (int row = 0; row < 3; ++row)
        ids << d.proxy->data(d.proxy->index(row, PatientIndex::IdColumn)).toString();
    QCOMPARE(ids,
             (QStringList{QStringLiteral("HB2"), QStringLiteral("HB1"), QStringLiteral("HB3")}));

    // The birth date's column, fifth of the index, whole in the view.
    const int birth = PatientIndex::UnusedColumn + 1;
    QTRY_VERIFY(d.tableView->columnWidth(birth) > 0);
    // Once the list is laid out, its scroll bar shown or not.
    const auto widths = [&] {
        QStringList w;
        for (int c = 0; c < d.proxy->columnCount(); ++c)
            w << QString::number(d.tableView->columnWidth(c));
        // Used in failure messages only: the widths depend on the fonts of the machine, and a bare
        // "false" would not tell which column took the room.
        return QStringLiteral("viewport %1, columns %2, %3 wide for 0000-00-00")
            .arg(d.tableView->viewport()->width())
            .arg(w.join(QLatin1Char(' ')))
            .arg(d.tableView->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")));
    };
    QTRY_VERIFY2(d.tableView->viewport()->rect().contains(
                     d.tableView->visualRect(d.proxy->index(0, birth))),
                 qPrintable(widths()));
    for (int row = 0; row < 3; ++row) {
        const QModelIndex cell = d.proxy->index(row, birth);
        const QRect rect = d.tableView->visualRect(cell);
        // QRect::contains() with a rectangle is true only when the whole of it is inside, so a
        // date cut at the right edge fails.
        QVERIFY2(d.tableView->viewport()->rect().contains(rect),
                 qPrintable(
                     QStringLiteral("%1 %2").arg(rect.right()).arg(d.tableView->viewport()->width())));
        // The text has to be narrower than its cell, or the view would shorten it with an
        // ellipsis.
        QVERIFY(d.tableView->fontMetrics().horizontalAdvance(cell.data().toString()) < rect.width());
        // Said in words to a screen reader.
        QVERIFY(cell.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("19")));
        // The three birth years start with 19, so the year must be in the spoken text, and that
        // text must differ from the date shown.
        QVERIFY(cell.data(Qt::AccessibleTextRole).toString() != cell.data().toString());
    }
    // The names keep room to be read in a desktop font.
    if (font.pointSize() < 10) {
        // Applies to the 9 point row; at 12 points the dates still have to be whole, but the names
        // may be cut.
        QVERIFY2(d.tableView->columnWidth(PatientIndex::FamilyNameColumn)
                     > d.tableView->fontMetrics().horizontalAdvance(QStringLiteral("Homonyme")),
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(d.tableView->columnWidth(PatientIndex::FamilyNameColumn))
                                .arg(d.tableView->columnWidth(birth))
                                .arg(d.tableView->viewport()->width())
                                .arg(d.tableView->fontMetrics().horizontalAdvance(
                                    QStringLiteral("Homonyme")))));
    }
}

// The system's locale is C, as in a session with no French settings.
int main(int argc, char *argv[])
{
    // The environment has to be set before the QApplication exists, since Qt reads the system's
    // locale from it on Linux. LC_ALL overrides the other LC_ variables and LANG, and LANGUAGE is
    // removed because it can name preferred languages of its own.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LANGUAGE");
    QApplication app(argc, argv);
    TestEntryDialog test;
    // QTEST_MAIN does this by itself; a main() written by hand has to, so that QFINDTESTDATA can
    // find files relative to the source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_entrydialog.moc"
