// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAbstractButton>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <cmath>
#include <memory>

#include "alarmreader/alarmprint.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/alarmtable.h"
#include "shared/french.h"
#include "shared/logging.h"
#include "tests/support/accessibletree.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/freespace.h"
#include "tests/support/keyboard.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"

namespace {

// Title of the box that asks before deleting. Tests pass it to `BoxCatcher::answerQuestion`, and
// `effacerAsksFirst` compares it with the title of the box on screen, so a changed title in the
// window has to be changed here too.
const QString Question = QStringLiteral("Effacer les alarmes");

// Statements the server has run for the programs' session so far (the
// reading of the figure itself included).
qlonglong statementsSoFar()
{
    // The counter belongs to one session, so it has to be read on the programs' own connection.
    // Read on the admin connection, it would miss what the windows send. Two calls with nothing
    // between them differ by 1, the second SHOW counting itself.
    QSqlQuery q{TestDb::program()};
    // A helper that returns a value can't use QVERIFY, which leaves the function by a bare return.
    // qFatal ends the run instead of handing back a wrong figure.
    if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Questions'")) || !q.next())
        qFatal("Questions: %s", qUtf8Printable(q.lastError().text()));
    // SHOW STATUS answers with the variable's name in column 0 and its value in column 1.
    return q.value(1).toLongLong();
}

// Reads one column from top to bottom in the model's present row order, unlike `shownTexts`, which
// sorts. A sort by the header can therefore be compared with a literal list.
QStringList column(const AlarmListModel *model, int column)
{
    QStringList values;
    for (int row = 0; row < model->rowCount(); ++row)
        values << model->data(model->index(row, column)).toString();
    return values;
}

// Sorts the way a user does, with a real click on the header, so the signal path from header to
// model is tested too. The view has to be shown and the column visible, since a hidden section has
// no defined position.
void clickHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    // The click lands in the middle of the section, away from the borders where a press would
    // start a resize. A section starting at 100 and 80 wide is clicked at x = 140.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    // The header is a scroll area, so the mouse event goes to its viewport, and the point above is
    // in viewport coordinates.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// The due-alarm window on a real server.
class TestReader : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs `initTestCase` once before the tests and `init` again before each test and each
    // of its data rows. A slot ending in `_data` supplies the rows for the slot of the same name.
    void initTestCase();
    void init();
    void form_data();
    void form();
    void addedWidgetsInFreeSpace();
    void dueFilter();
    void columnsShownAndHidden();
    void emptyListHasHeaders();
    void effacerDeletesThePatientAndRereads();
    void effacerAsksFirst_data();
    void effacerAsksFirst();
    void effacerWithoutRowDoesNothing();
    void effacerFailureIsReported();
    void effacerIgnoresAnUnpickedCurrentRow();
    void refusedEditIsReported();
    void fermerClosesTheWindow();
    void lateAndFiledStandOut();
    void homonymsToldApart();
    void screenReaderTree_data();
    void screenReaderTree();
    void countLine();
    void headerSortsAndReverses();
    void unreadListIsSaidSo();
    void startReadsTheListWithOneStatement();
    void printedList();
    void imprimerOpensThePreview();

private:
    // Static, and a member rather than a free helper like `column`; it needs a window already
    // built, because it reads that window's model.
    static QStringList shownTexts(const Lecturalarme &w);
};

namespace {

// The contrast ratio of a colour against white, as the accessibility
// guidelines measure it.
double contrastOnWhite(const QColor &color)
{
    // Turns a gamma-encoded channel from 0 to 1 into linear light. Very dark values take the
    // straight segment, the others the power curve: 0.5 becomes (0.555 / 1.055) ^ 2.4, about
    // 0.214.
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The three weights add up to 1, so black gives 0, white gives 1, and a grey gives the linear
    // value of its one channel.
    const double l = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF())
                     + 0.0722 * linear(color.blueF());
    // White has luminance 1, hence 1.05 above the line. Black reaches 1.05 / 0.05 = 21 and white
    // against itself gives 1. The mid grey of 0.214 gives about 3.98, which would fail the 4.5
    // asked for in `lateAndFiledStandOut`.
    return 1.05 / (l + 0.05);
}

} // namespace

// Prepares what the tests share: the French locale, a database of their own named "reader", and
// the programs' connection to it, which the windows under test read through.
void TestReader::initTestCase()
{
    // Stands first because the database and the connection below need a server.
    TESTDB_SKIP_WITHOUT_SERVER();
    // As every program does.
    French::install();
    // The database has to exist before `openProgram` connects.
    TestDb::createDatabase(QStringLiteral("reader"));
    QVERIFY(TestDb::openProgram());
}

// Gives each test, and each data row, an empty alarm table, so tests can compare whole-table
// counts without cleaning up after themselves. `Alarmes` is the one table emptied here; a test
// that writes to another table has to clear that one itself.
void TestReader::init()
{
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

// Collects the alarm texts on show, whatever order the server returned them in. The sort goes by
// character code, so expected lists have to be written in that order: "aujourd'hui", "déjà
// classée", "hier".
QStringList TestReader::shownTexts(const Lecturalarme &w)
{
    QStringList texts;
    for (int row = 0; row < w.model->rowCount(); ++row)
        texts << w.model->data(w.model->index(row, AlarmTable::TextAlarme)).toString();
    texts.sort();
    return texts;
}

// Each row gives a child's object name, its rectangle in the window and its label. The rows run
// through `form` one at a time, each with a new window.
void TestReader::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("modifier") << QStringLiteral("pushButton") << QRect(20, 280, 80, 24)
                              << QStringLiteral("modifier");
    QTest::newRow("voir toutes") << QStringLiteral("pushButton_2") << QRect(130, 280, 80, 24)
                                 << QStringLiteral("voir toutes");
    QTest::newRow("effacer") << QStringLiteral("pushButton_3") << QRect(230, 280, 80, 24)
                             << QStringLiteral("effacer");
    QTest::newRow("fermer") << QStringLiteral("pushButton_4") << QRect(130, 320, 80, 24)
                            << QStringLiteral("fermer");
    QTest::newRow("widget") << QStringLiteral("widget") << QRect(40, 10, 520, 213)
                            << QStringLiteral("");
    // Beside what the form had, in its free space.
    QTest::newRow("imprimer") << QStringLiteral("printButton") << QRect(230, 320, 80, 24)
                              << QStringLiteral("imprimer");
    // The table's frame ends at y = 10 + 213 = 223 and the check box starts at 254, so a label
    // from 232 to 252 fits between them. The box in turn ends at 276, above the buttons at 280.
    QTest::newRow("count line") << QStringLiteral("countLabel") << QRect(40, 232, 520, 20)
                                << QStringLiteral("");
    QTest::newRow("hide filed") << QStringLiteral("hideFiledBox") << QRect(40, 254, 260, 22)
                                << QStringLiteral("Masquer les classées");
}

void TestReader::form()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // The form's geometry is the design's at the design font.
    const DesktopFont font;
    // Built after the font object, which stays alive to the end of the test, so the window is laid
    // out and measured under the same font.
    Lecturalarme w;
    QCOMPARE(w.objectName(), QStringLiteral("lecture_alarmes"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Lecture des Alarmes"));
    QCOMPARE(w.size(), QSize(700, 350));
    // `findChild` searches the whole tree below the window. The parent check that follows matters
    // because a geometry is relative to the parent: the expected rectangles are window coordinates
    // only for direct children.
    auto *child = w.findChild<QWidget *>(name);
    QVERIFY(child);
    QCOMPARE(child->parentWidget(), &w);
    QCOMPARE(child->geometry(), geometry);
    // Text is compared for buttons and the check box only, which share this base class. For the
    // frame and the count label the cast gives null and the text column goes unused. The shortcut
    // marker is stripped first, so an added mnemonic doesn't break the comparison.
    if (auto *button = qobject_cast<QAbstractButton *>(child))
        QCOMPARE(withoutMnemonic(button->text()), text);
    // No layout of the window's own: a resize moves nothing.
    w.resize(1000, 700);
    QCOMPARE(child->geometry(), geometry);
    QCOMPARE(w.tableView->parentWidget(), w.widget);
    // The layout inside the frame holds a spacer first and the table second. Another item, or the
    // other order, would move the table within its frame.
    QCOMPARE(w.verticalLayout->count(), 2);
    QVERIFY(w.verticalLayout->itemAt(0)->spacerItem());
    QCOMPARE(w.verticalLayout->itemAt(1)->widget(), w.tableView);
}

// Five alarms cover the sides of the filter: past, today, future, undated and past but filed. The
// list is expected to hold the dates up to today, filed or not, so three of the five.
void TestReader::dueFilter()
{
    TestDb::insertAlarm(QStringLiteral("hier"), TestDb::day(-1), QStringLiteral("A"),
                        QStringLiteral("a"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("aujourd'hui"), TestDb::day(0), QStringLiteral("B"),
                        QStringLiteral("b"), QStringLiteral("P2"));
    TestDb::insertAlarm(QStringLiteral("demain"), TestDb::day(1), QStringLiteral("C"),
                        QStringLiteral("c"), QStringLiteral("P3"));
    // A null QVariant stores no date at all. Such an alarm is never due and must stay out of the
    // list.
    TestDb::insertAlarm(QStringLiteral("sans date"), QVariant(), QStringLiteral("D"),
                        QStringLiteral("d"), QStringLiteral("P4"));
    // The trailing 1 is the filed mark, left out in the calls above, where the column is then
    // expected to be NULL.
    TestDb::insertAlarm(QStringLiteral("déjà classée"), TestDb::day(-3), QStringLiteral("E"),
                        QStringLiteral("e"), QStringLiteral("P5"), 1);
    Lecturalarme w;
    QCOMPARE(shownTexts(w), (QStringList{QStringLiteral("aujourd'hui"),
                                         QStringLiteral("déjà classée"), QStringLiteral("hier")}));
    QCOMPARE(w.patientIds().size(), 3);
    // The rows are recognised by their text, not their number, as the order isn't fixed here.
    for (int row = 0; row < w.model->rowCount(); ++row) {
        const bool filed = w.model->data(w.model->index(row, AlarmTable::TextAlarme)).toString()
                           == QStringLiteral("déjà classée");
        QCOMPARE(w.model->data(w.model->index(row, AlarmTable::Alarm_valid)).toInt(), filed ? 1 : 0);
        // `toInt` gives 0 for a NULL as well as for a stored 0, so the check above can't tell them
        // apart. This one requires the unfiled alarms to hold a real NULL.
        QCOMPARE(w.model->data(w.model->index(row, AlarmTable::Alarm_valid)).isNull(), !filed);
        // `patientIds` runs parallel to the model's rows. `effacer` relies on that pairing to
        // delete the right patient, so it is checked row by row.
        QCOMPARE(w.patientIds().at(row),
                 w.model->data(w.model->index(row, AlarmTable::Alarm_IDDos)).toString());
    }
}

void TestReader::columnsShownAndHidden()
{
    TestDb::insertAlarm(QStringLiteral("x"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    const QStringList expectedShown{QStringLiteral("TextAlarme"), QStringLiteral("Alarm_Date"),
                                    QStringLiteral("Nom"), QStringLiteral("Prenom"),
                                    QStringLiteral("Alarm_valid")};
    QStringList shown;
    // Goes through the model's columns in order and keeps those the view shows, so both the set of
    // visible columns and their order are checked.
    for (int c = 0; c < w.model->columnCount(); ++c) {
        if (!w.tableView->isColumnHidden(c))
            shown << w.model->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, expectedShown);
    // These columns are hidden in the view but stay in the model, where other code still reads
    // them, the patient's identifier among them.
    QVERIFY(w.tableView->isColumnHidden(AlarmTable::ID_Primkey));
    QVERIFY(w.tableView->isColumnHidden(AlarmTable::Alarm_AlarmDate));
    QVERIFY(w.tableView->isColumnHidden(AlarmTable::Alarm_IDDos));
    // Whole rows and one at a time: a selection then stands for at most one alarm, and so one
    // patient.
    QCOMPARE(w.tableView->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w.tableView->selectionMode(), QAbstractItemView::SingleSelection);
}

void TestReader::emptyListHasHeaders()
{
    // The table isn't empty, but its one alarm is 30 days off, so the filter itself has to produce
    // the empty list.
    TestDb::insertAlarm(QStringLiteral("futur"), TestDb::day(30), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    QCOMPARE(w.model->rowCount(), 0);
    // The five columns shown plus the three hidden ones. They have to be there without rows, or
    // the table would lose its headers.
    QCOMPARE(w.model->columnCount(), 8);
    QVERIFY(w.patientIds().isEmpty());
}

// Deletion goes by patient, not by row: picking one alarm removes the patient's others too,
// including those not due and so not listed. Afterwards the window has to read its list again.
void TestReader::effacerDeletesThePatientAndRereads()
{
    // The identifier is D'Artagnan\01, with one backslash once C++ has read the literal. Quote and
    // backslash both have a meaning inside an SQL string, so the deletion works only if the value
    // reaches the server unchanged.
    const QString patient = QStringLiteral("D'Artagnan\\01");
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(-2), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient);
    TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(0), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient);
    // Not due for 20 days and already filed, so it isn't listed, yet it has to go with the
    // patient. Five alarms are stored, four are shown, three are deleted and two remain.
    TestDb::insertAlarm(QStringLiteral("futur"), TestDb::day(20), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient, 1);
    // Identifiers that a match on a mangled or cut identifier would also take.
    TestDb::insertAlarm(QStringLiteral("autre"), TestDb::day(0), QStringLiteral("D"),
                        QStringLiteral("x"), QStringLiteral("D"));
    // The identifier with its quote doubled, as escaping it once too often would give. The "D"
    // above is what a cut at the quote would leave. Neither patient may lose an alarm.
    TestDb::insertAlarm(QStringLiteral("proche"), TestDb::day(0), QStringLiteral("D"),
                        QStringLiteral("y"), QStringLiteral("D''Artagnan\\01"));
    Lecturalarme w;
    QCOMPARE(w.model->rowCount(), 4);
    const int row = w.patientIds().indexOf(patient);
    QVERIFY(row >= 0);
    // Setting the current index through the view also selects the row, which `effacer` requires;
    // `effacerIgnoresAnUnpickedCurrentRow` covers a current row that isn't selected.
    w.tableView->setCurrentIndex(w.model->index(row, AlarmTable::TextAlarme));
    BoxCatcher boxes;
    // The answer has to be set before `effacer` is called, since the question is modal and the
    // call doesn't come back until it is answered.
    boxes.answerQuestion(Question, QMessageBox::Yes);
    w.effacer();
    // Asked first, naming the patient and counting every alarm that goes,
    // the one to come included.
    QCOMPARE(boxes.questions.size(), 1);
    const BoxCatcher::Box &asked = boxes.questions.first();
    QVERIFY2(asked.text.contains(QLatin1String("D'Artagnan Charles (dossier D'Artagnan\\01)")),
             qPrintable(asked.text));
    QVERIFY2(asked.text.contains(QStringLiteral("3 alarmes seront effacées")),
             qPrintable(asked.text));
    // Two buttons, with No as the default, so that a stray Enter deletes nothing.
    QCOMPARE(asked.buttonCount, 2);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    // Questions and plain message boxes are kept in separate lists. An empty one here means no
    // error was reported beside the question.
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = ?"), {patient}),
             0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 2);
    QCOMPARE(shownTexts(w), (QStringList{QStringLiteral("autre"), QStringLiteral("proche")}));
    QCOMPARE(w.patientIds().size(), 2);
    QVERIFY(!w.patientIds().contains(patient));
}

// `left` is the number of alarms still stored. Three are inserted, two of them for P1: a yes
// leaves 1, the other answers leave 3.
void TestReader::effacerAsksFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("Oui") << QStringLiteral("Oui") << 1;
    QTest::newRow("Non") << QStringLiteral("Non") << 3;
    QTest::newRow("Escape") << QStringLiteral("Escape") << 3;
    QTest::newRow("Enter, on the default button") << QStringLiteral("Enter") << 3;
}

// Drives the real button and gives the answer in one of two ways: through `BoxCatcher` for the two
// buttons, or by key presses on the box itself for Escape and Enter.
void TestReader::effacerAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(int, left);
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(-1), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("plus tard"), TestDb::day(9), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("autre"), TestDb::day(0), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P2"));
    Lecturalarme w;
    w.show();
    w.tableView->selectRow(w.patientIds().indexOf(QStringLiteral("P1")));
    if (answer == QLatin1String("Escape") || answer == QLatin1String("Enter")) {
        // The keys, on the box itself.
        QString title;
        // `click` doesn't return while the modal box is open, so a key sent after it would come
        // too late. The timer fires inside the box's own event loop and presses the key from
        // there.
        QTimer keys;
        QObject::connect(&keys, &QTimer::timeout, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (qobject_cast<QMessageBox *>(top) && top->isVisible()) {
                    // The title is noted before the key is sent, because the key closes the box.
                    title = top->windowTitle();
                    QTest::keyClick(top, answer == QLatin1String("Escape") ? Qt::Key_Escape
                                                                           : Qt::Key_Return);
                }
            }
        });
        // Repeats every 20 ms, so it doesn't matter how long the box takes to appear. Ticks that
        // find no visible message box do nothing.
        keys.start(20);
        w.pushButton_3->click();
        QCOMPARE(title, Question);
    } else {
        BoxCatcher boxes;
        boxes.answerQuestion(Question,
                             answer == QLatin1String("Oui") ? QMessageBox::Yes : QMessageBox::No);
        w.pushButton_3->click();
        QCOMPARE(boxes.questions.size(), 1);
        QVERIFY2(boxes.questions.first().text.contains(QLatin1String("Durand Paul (dossier P1)")),
                 qPrintable(boxes.questions.first().text));
        QVERIFY2(boxes.questions.first().text.contains(QLatin1String("2 alarmes")),
                 qPrintable(boxes.questions.first().text));
        QVERIFY(boxes.boxes.isEmpty());
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), left);
    // The alarm nine days ahead is stored but not listed. After a refusal the list shows 2 of the
    // 3 stored alarms; after a yes only Martin's is left.
    QCOMPARE(w.model->rowCount(), left == 1 ? 1 : 2);
}

void TestReader::effacerWithoutRowDoesNothing()
{
    {
        // First case, with nothing to pick in the list. The window is destroyed at the end of the
        // block, before the alarm for the second case is stored.
        Lecturalarme empty;
        empty.effacer();
    }
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    // Checks the starting point: there is a row in the list, but the window hasn't made it current
    // by itself.
    QVERIFY(!w.tableView->currentIndex().isValid());
    w.pushButton_3->click();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    QCOMPARE(w.model->rowCount(), 1);
}

void TestReader::effacerFailureIsReported()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    // The row is picked while the table can still be read. The rename that follows then makes the
    // deletion fail, not the loading of the list.
    w.tableView->setCurrentIndex(w.model->index(0, AlarmTable::TextAlarme));
    // Renaming the table gives a genuine server error without touching the data, so the alarm can
    // still be counted once the name is put back.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    BoxCatcher boxes;
    LogCatcher log(lcReader());
    w.effacer();
    QVERIFY(!log.messages().isEmpty());
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QCOMPARE(boxes.boxes.size(), 1);
    // One box, with the failure's title and the table's name in its text, which shows that the
    // server's own message gets through to the user.
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Suppression impossible"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Alarmes")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

// A view can have a current row the user never chose. `effacer` has to go by the selection, or a
// click on the button could delete the patient of whichever row the focus happened to make
// current.
void TestReader::effacerIgnoresAnUnpickedCurrentRow()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    // What the view does when it takes the focus: a current row, not selected.
    w.tableView->selectionModel()->setCurrentIndex(w.model->index(0, AlarmTable::TextAlarme),
                                                   QItemSelectionModel::NoUpdate);
    QVERIFY(w.tableView->currentIndex().isValid());
    w.effacer();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

// Follows an edit the server refuses: it has to be reported once, undone in the list, leave the
// stored value alone and not block the next edit.
void TestReader::refusedEditIsReported()
{
    const qlonglong id = TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0),
                                             QStringLiteral("Nom"), QStringLiteral("P"),
                                             QStringLiteral("ID"));
    Lecturalarme w;
    BoxCatcher boxes;
    // The refusal logs a warning that this line expects, whatever its wording. QtTest fails the
    // test if no such warning comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    // The model accepts the 51 characters, because an edit is only held until `submit`. The
    // refusal comes from there.
    QVERIFY(w.model->setData(w.model->index(0, AlarmTable::Nom), QString(51, QLatin1Char('x'))));
    QVERIFY(!w.model->submit());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Modification refusée"));
    // The list shows the old name again. If the refused text stayed pending, the valid edit below
    // would run into it.
    QCOMPARE(w.model->data(w.model->index(0, AlarmTable::Nom)).toString(), QStringLiteral("Nom"));
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Nom FROM Alarmes WHERE ID_Primkey = ?"), {id})
                 .toString(),
             QStringLiteral("Nom"));
    // A valid edit afterwards is stored.
    QVERIFY(w.model->setData(w.model->index(0, AlarmTable::Nom), QStringLiteral("Autre")));
    QVERIFY(w.model->submit());
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Nom FROM Alarmes WHERE ID_Primkey = ?"), {id})
                 .toString(),
             QStringLiteral("Autre"));
}

void TestReader::fermerClosesTheWindow()
{
    Lecturalarme w;
    w.show();
    // The window has to be on screen before a simulated click can be relied on to reach the
    // button.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

// Crosses due date and filed mark over four alarms and checks the look of each cell: late is bold
// on a coloured ground, filed is grey, due today is plain. The same state also has to be given in
// words, for readers who don't see the colours.
void TestReader::lateAndFiledStandOut()
{
    // "<", "&" and a line break would spoil a tooltip written as HTML without escaping, and the
    // 300 letters show up any shortening.
    const QString longText = QStringLiteral("TA<140/90 à contrôler & revoir\n")
                             + QString(300, QLatin1Char('x'));
    TestDb::insertAlarm(longText, TestDb::day(-3), QStringLiteral("En"), QStringLiteral("retard"),
                        QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("du jour"), TestDb::day(0), QStringLiteral("Du"),
                        QStringLiteral("jour"), QStringLiteral("P2"));
    TestDb::insertAlarm(QStringLiteral("classée"), TestDb::day(-3), QStringLiteral("Dé"),
                        QStringLiteral("jà"), QStringLiteral("P3"), 1);
    // Only the value 1 counts as filed. This alarm carries a 2 and is a day late, so it has to
    // look late like P1.
    TestDb::insertAlarm(QStringLiteral("marque autre que 1"), TestDb::day(-1), QStringLiteral("Au"),
                        QStringLiteral("tre"), QStringLiteral("P4"), 2);
    Lecturalarme w;
    // What a row should look like. `warm` stands for having a background colour of its own; which
    // colour it is isn't checked.
    struct Look
    {
        bool bold;
        bool warm;
        bool grey;
    };
    const QHash<QString, Look> expected{
        {QStringLiteral("P1"), {true, true, false}},
        {QStringLiteral("P2"), {false, false, false}},
        {QStringLiteral("P3"), {false, false, true}},
        {QStringLiteral("P4"), {true, true, false}},
    };
    QCOMPARE(w.model->rowCount(), 4);
    for (int row = 0; row < w.model->rowCount(); ++row) {
        const QString id = w.patientIds().at(row);
        const Look look = expected.value(id);
        for (int c = 1; c < AlarmTable::ColumnCount; ++c) {
            const QModelIndex cell = w.model->index(row, c);
            QCOMPARE(qvariant_cast<QFont>(cell.data(Qt::FontRole)).bold(), look.bold);
            QCOMPARE(cell.data(Qt::BackgroundRole).isValid(), look.warm);
            const QVariant fore = cell.data(Qt::ForegroundRole);
            // Grey means a text colour is set and its lightness is above 100 on Qt's scale of 0 to
            // 255. With no colour set the first half is false, so a plain row counts as not grey.
            QCOMPARE(fore.isValid() && qvariant_cast<QBrush>(fore).color().lightness() > 100,
                     look.grey);
            // Readable on white (4.5:1 at least), and said in words.
            if (fore.isValid())
                QVERIFY(contrastOnWhite(qvariant_cast<QBrush>(fore).color()) >= 4.5);
            QCOMPARE(cell.data(Qt::AccessibleDescriptionRole).toString(),
                     look.grey   ? QStringLiteral("classée")
                     : look.warm ? QStringLiteral("en retard")
                                 : QString());
        }
        // The whole text in the text cell's tooltip, as typed.
        QTextDocument tip;
        // Read back as HTML, the tooltip has to give the very text of the cell. An unescaped
        // "<140/90" would be taken for a tag and go missing, and a lost line break would show as
        // well.
        tip.setHtml(w.model->index(row, AlarmTable::TextAlarme).data(Qt::ToolTipRole).toString());
        QCOMPARE(tip.toPlainText(), w.model->index(row, AlarmTable::TextAlarme).data().toString());
    }
    QCOMPARE(w.model->index(w.patientIds().indexOf(QStringLiteral("P1")), 1).data().toString(),
             longText);
    // Filing it by a correction of the mark greys it.
    const int late = w.patientIds().indexOf(QStringLiteral("P1"));
    // P1 is three days late, so its looks come from the missing mark alone. Once 1 is stored, both
    // the bold type and the background have to go without the list being read again.
    QVERIFY(w.model->setData(w.model->index(late, AlarmTable::Alarm_valid), 1));
    QVERIFY(w.model->submit());
    QVERIFY(!qvariant_cast<QFont>(w.model->index(late, AlarmTable::TextAlarme).data(Qt::FontRole))
                 .bold());
    QVERIFY(!w.model->index(late, AlarmTable::TextAlarme).data(Qt::BackgroundRole).isValid());
}

// Two patients share a name, and only H1 has a birth date in the index. Both the tooltip and the
// printout have to keep them apart, and leave the birth date out cleanly where there is none.
void TestReader::homonymsToldApart()
{
    // Two Martin Marie: the name's tooltip and the printout give each one's
    // record, and the birth date where the patient index has one; the
    // list's columns stay as they were.
    TestDb::insertAlarm(QStringLiteral("Rappel"), TestDb::day(-1), QStringLiteral("Martin"),
                        QStringLiteral("Marie"), QStringLiteral("H1"));
    TestDb::insertAlarm(QStringLiteral("Rappel"), TestDb::day(0), QStringLiteral("Martin"),
                        QStringLiteral("Marie"), QStringLiteral("H2"), 1);
    // `init` empties the alarms only, so entries left in the patient index under these identifiers
    // are removed before the two are inserted.
    TestDb::exec(QStringLiteral("DELETE FROM IndexNomPrenom WHERE FchGnrl_IDDos IN ('H1', 'H2')"));
    TestDb::insertPatient(QStringLiteral("H1"), QStringLiteral("Martin"), QStringLiteral("Marie"));
    TestDb::insertPatient(QStringLiteral("H2"), QStringLiteral("Martin"), QStringLiteral("Marie"));
    TestDb::exec(QStringLiteral("UPDATE IndexNomPrenom SET FchGnrl_DateNais = '1950-03-12' WHERE "
                                "FchGnrl_IDDos = 'H1'"));
    // The guard runs however the function ends, including the early return of a failed check, so
    // these two patients don't stay in the index for later tests.
    const auto cleanIndex = qScopeGuard([] {
        TestDb::exec(
            QStringLiteral("DELETE FROM IndexNomPrenom WHERE FchGnrl_IDDos IN ('H1', 'H2')"));
    });
    Lecturalarme w;
    QCOMPARE(w.model->rowCount(), 2);
    QStringList tips;
    for (int row = 0; row < 2; ++row) {
        const QString id = w.patientIds().at(row);
        const QString born = id == QLatin1String("H1") ? QStringLiteral(", né(e) le 12/03/1950")
                                                       : QString();
        // First name and family name carry the same full tooltip, so it doesn't matter which of
        // the two cells the pointer rests on.
        for (const int column : {int(AlarmTable::Nom), int(AlarmTable::Prenom)}) {
            QCOMPARE(w.model->index(row, column).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("Martin Marie (dossier %1)%2").arg(id, born));
        }
        // The days and the mark as a screen reader says them.
        const QDate due = w.model->index(row, AlarmTable::Alarm_Date).data().toDate();
        QCOMPARE(w.model->index(row, AlarmTable::Alarm_Date).data(Qt::AccessibleTextRole).toString(),
                 QLocale().toString(due, QLocale::LongFormat));
        // H2 was stored with the mark 1 and H1 without one, so the cells are spoken as "classée"
        // and "à classer" rather than as a number or a blank.
        QCOMPARE(w.model->index(row, AlarmTable::Alarm_valid).data(Qt::AccessibleTextRole).toString(),
                 id == QLatin1String("H2") ? QStringLiteral("classée")
                                           : QStringLiteral("à classer"));
    }
    // Held by a unique_ptr so that the document is freed even when a check below returns early.
    std::unique_ptr<QTextDocument> printed(AlarmPrint::document(*w.model, QDate::currentDate()));
    const QString text = printed->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Martin Marie (dossier H1), né(e) le 12/03/1950")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Martin Marie (dossier H2)")));
    // H2 has no birth date, so nothing may follow its file number, not even the comma and "né(e)
    // le" with a blank after them.
    QVERIFY(!text.contains(QStringLiteral("(dossier H2), né")));
    QVERIFY(w.tableView->isColumnHidden(AlarmTable::Alarm_IDDos));
}

void TestReader::screenReaderTree_data()
{
    QTest::addColumn<bool>("dueList");
    QTest::newRow("Lecture des Alarmes") << true;
    QTest::newRow("Toutes les alarmes") << false;
}

// Runs the same checks on two windows of different types, held through their common base QWidget.
// One alarm three days late is enough to bring out the day, the lateness and the mark.
void TestReader::screenReaderTree()
{
    // Both windows as AT-SPI is given them: the lists and fields named, a
    // late alarm's day in words and said late, the filed mark in words.
    QFETCH(bool, dueList);
    TestDb::insertAlarm(QStringLiteral("Rappel tension"), TestDb::day(-3), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    std::unique_ptr<QWidget> window;
    if (dueList)
        window = std::make_unique<Lecturalarme>();
    else
        window = std::make_unique<modifierdialog>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QList<AccessibleNode> nodes = accessibleTree(window.get());
    // The tree is logged before it is checked, so a failed run shows what a screen reader would
    // have been given.
    for (const QString &line : accessibleDump(nodes))
        qInfo("%s", qUtf8Printable(line));
    checkAccessibleNames(nodes);
    // A check that fails inside the helper leaves only the helper. Without this test the function
    // would go on with a tree already found wrong.
    if (QTest::currentTestFailed())
        return;
    const QString list = dueList ? QStringLiteral("Alarmes échues")
                                 : QStringLiteral("Toutes les alarmes");
    bool listFound = false, dayInWords = false, saidLate = false, markInWords = false;
    const QString day = QLocale().toString(QDate::currentDate().addDays(-3), QLocale::LongFormat);
    for (const AccessibleNode &n : nodes) {
        listFound = listFound || (n.role == QAccessible::Table && n.name == list);
        dayInWords = dayInWords || n.name == day;
        // The description has to sit on a node inside a table cell; the same words elsewhere in
        // the window don't count.
        saidLate = saidLate
                   || (n.path.contains(QLatin1String("/cell("))
                       && n.description == QLatin1String("en retard"));
        markInWords = markInWords || n.name == QStringLiteral("à classer");
    }
    QVERIFY(listFound);
    QVERIFY2(dayInWords, qPrintable(day));
    QVERIFY(saidLate);
    // The mark's column is shown in the due list only; "Toutes les alarmes"
    // hides it, and its hidden cells are not said.
    QCOMPARE(markInWords, dueList);
}

void TestReader::countLine()
{
    {
        // The wording for zero is tested on the empty table. The window goes away with the block,
        // before the alarms are stored.
        Lecturalarme none;
        QCOMPARE(none.countLabel->text(), QStringLiteral("Aucune alarme à classer"));
    }
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(-1), QStringLiteral("A"),
                        QStringLiteral("a"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(0), QStringLiteral("B"),
                        QStringLiteral("b"), QStringLiteral("P2"));
    TestDb::insertAlarm(QStringLiteral("trois"), TestDb::day(0), QStringLiteral("C"),
                        QStringLiteral("c"), QStringLiteral("P3"));
    TestDb::insertAlarm(QStringLiteral("classée"), TestDb::day(-1), QStringLiteral("D"),
                        QStringLiteral("d"), QStringLiteral("P4"), 1);
    TestDb::insertAlarm(QStringLiteral("à venir"), TestDb::day(1), QStringLiteral("E"),
                        QStringLiteral("e"), QStringLiteral("P5"));
    Lecturalarme w;
    w.show();
    // Of the five alarms, the filed one and tomorrow's don't count, leaving one from yesterday and
    // two from today. The filed one is listed all the same, so this figure isn't the number of
    // rows.
    QCOMPARE(w.countLabel->text(), QStringLiteral("3 alarmes à classer"));
    QVERIFY(w.countLabel->isVisible());
    BoxCatcher boxes;
    boxes.answerQuestion(Question, QMessageBox::Yes);
    for (const QString &id : {QStringLiteral("P1"), QStringLiteral("P2")}) {
        // The row is looked up again on each pass, because `effacer` reads the list anew and the
        // rows below the deleted one move up.
        w.tableView->selectRow(w.patientIds().indexOf(id));
        w.effacer();
    }
    // Three less the two deleted. At 1 the wording has to turn to the singular, without the window
    // being reopened.
    QCOMPARE(w.countLabel->text(), QStringLiteral("1 alarme à classer"));
}

void TestReader::headerSortsAndReverses()
{
    // Inserted in an order that no column sorts.
    const struct
    {
        // The four fields are the alarm's text, its due day counted from today, the family name
        // and the patient's identifier. The letters a to d run from the latest due day to the
        // earliest, so an order by date can be read off the texts.
        const char *text;
        int day;
        const char *familyName;
        const char *id;
    } alarms[] = {
        {"b", -2, "Martin", "P1"},
        {"d", -9, "Écrin", "P2"},
        {"a", 0, "durand", "P3"},
        {"c", -5, "Dupont", "P4"},
    };
    for (const auto &a : alarms)
        TestDb::insertAlarm(QString::fromUtf8(a.text), TestDb::day(a.day),
                            QString::fromUtf8(a.familyName), QStringLiteral("x"),
                            QString::fromUtf8(a.id));
    // The same condition, with no ORDER BY, gives the order the server returns by itself. The
    // window has to start in that order, before a header is clicked.
    QStringList serverOrder;
    QSqlQuery q(TestDb::admin());
    QVERIFY(
        q.exec(QStringLiteral("SELECT Alarm_IDDos FROM Alarmes WHERE Alarm_Date <= CURDATE()")));
    while (q.next())
        serverOrder << q.value(0).toString();

    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.patientIds(), serverOrder);

    clickHeader(w.tableView, 4);
    // Case and accents don't weigh in the order. By character code it would be Dupont, Martin,
    // durand, Écrin, with the lower-case and accented names after the others.
    QCOMPARE(column(w.model, AlarmTable::Nom),
             (QStringList{QStringLiteral("Dupont"), QStringLiteral("durand"),
                          QStringLiteral("Écrin"), QStringLiteral("Martin")}));
    QCOMPARE(w.tableView->horizontalHeader()->sortIndicatorSection(), 4);
    // A second click on the same header turns the order round.
    clickHeader(w.tableView, 4);
    QCOMPARE(column(w.model, AlarmTable::Nom),
             (QStringList{QStringLiteral("Martin"), QStringLiteral("Écrin"),
                          QStringLiteral("durand"), QStringLiteral("Dupont")}));
    // Moving to another column starts in ascending order again. The days -9, -5, -2 and 0 give the
    // texts d, c, b, a.
    clickHeader(w.tableView, 2);
    QCOMPARE(column(w.model, AlarmTable::TextAlarme),
             (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"),
                          QStringLiteral("a")}));

    // The identifiers follow the rows: "effacer" takes the patient shown.
    QCOMPARE(w.patientIds(), column(w.model, AlarmTable::Alarm_IDDos));
    // "c" is second in the sorted list but was stored last. If the identifiers had kept their
    // unsorted order, the deletion below would take another patient than P4.
    const int row = column(w.model, AlarmTable::TextAlarme).indexOf(QStringLiteral("c"));
    w.tableView->selectRow(row);
    BoxCatcher boxes;
    boxes.answerQuestion(Question, QMessageBox::Yes);
    w.effacer();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P4'")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 3);
    // The list read again keeps its sort.
    QCOMPARE(column(w.model, AlarmTable::TextAlarme),
             (QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a")}));
}

// A list that couldn't be read must not pass for an empty one, which would tell the user that
// nothing is due. Checked on the window itself and on the dialog that lists all alarms.
void TestReader::unreadListIsSaidSo()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    // Renamed before the window is built, so it is the window's first reading that fails.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    BoxCatcher boxes;
    LogCatcher log(lcReader());
    auto w = std::make_unique<Lecturalarme>();
    QVERIFY(!log.messages().isEmpty());
    // Kept now and compared after the table has its name back, when the window may be read again.
    const QString countWhileUnread = w->countLabel->text();
    // Neither is the list of every alarm opened empty.
    DialogDriver<modifierdialog> driver([](modifierdialog *) {});
    // The click's own reading fails too, so the dialog must not open. The driver is there to count
    // it: `seen` has to stay at 0.
    w->pushButton_2->click();
    QVERIFY(log.messages().size() >= 2);
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));

    QCOMPARE(countWhileUnread, QStringLiteral("Liste non lue"));
    QCOMPARE(driver.seen, 0);
    // The window's list, then the dialog's.
    QCOMPARE(boxes.boxes.size(), 2);
    const QString lists[] = {QStringLiteral("alarmes échues"),
                             QStringLiteral("toutes les alarmes")};
    // The two boxes come in the order of the two readings. Each has to name the list it is about
    // and pass on the server's message, recognised by the table's name.
    for (int i = 0; i < 2; ++i) {
        const BoxCatcher::Box &box = boxes.boxes.at(i);
        QCOMPARE(box.title, QStringLiteral("Lecture impossible"));
        QVERIFY2(box.text.contains(lists[i]), qPrintable(box.text));
        QVERIFY2(box.text.contains(QLatin1String("Alarmes")), qPrintable(box.text));
    }

    // Read again once the table is back.
    w->rereadList();
    // A failed reading leaves the window usable: one more reading brings back both the row and the
    // count, with no need to reopen it.
    QCOMPARE(w->model->rowCount(), 1);
    QCOMPARE(w->countLabel->text(), QStringLiteral("1 alarme à classer"));
}

void TestReader::startReadsTheListWithOneStatement()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    // Taken after the insertion and just before the window is built, so that only the window's
    // statements fall between the two readings. This reading has already counted itself; the
    // second adds 1 to the window's 2, hence 3.
    const qlonglong before = statementsSoFar();
    Lecturalarme w;
    // Showing the window belongs to the measure, so a second reading of the list at that moment
    // would be noticed.
    w.show();
    QCOMPARE(w.model->rowCount(), 1);
    // The list's first page and its count line, in one request, and the
    // reading of the figure.
    QCOMPARE(statementsSoFar() - before, 3);
}

// Checks the printed list as plain text, then writes it out as a PDF. The document is made from
// the model as it stands, so it follows the sort on screen.
void TestReader::printedList()
{
    // "<", ">", "&" and a line break would be lost or misread if the text went into the document
    // as unescaped HTML.
    TestDb::insertAlarm(QStringLiteral("HbA1c < 7 % ; créat>100 & revoir\nà jeun"), TestDb::day(-2),
                        QStringLiteral("Durand"), QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("classée"), TestDb::day(0), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P2"), 1);
    TestDb::insertAlarm(QStringLiteral("à venir"), TestDb::day(3), QStringLiteral("Petit"),
                        QStringLiteral("Jean"), QStringLiteral("P3"));
    Lecturalarme w;
    // Column 4 holds the family name. In descending order Martin comes before Durand, the reverse
    // of the order they were stored in, so the printout has to take its order from the model.
    w.model->sort(4, Qt::DescendingOrder);
    // The day in the heading is passed in, so a fixed Monday can be compared word for word. It
    // plays no part in choosing the alarms, which are stored relative to the real date.
    const QDate day(2026, 12, 21);
    std::unique_ptr<QTextDocument> doc(AlarmPrint::document(*w.model, day));
    const QString text = doc->toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Alarmes échues au lundi 21 décembre 2026")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("2 alarmes listées, 1 alarme à classer")),
             qPrintable(text));
    for (const char *heading : {"Patient", "Échéance", "Texte", "Classée"})
        QVERIFY2(text.contains(QString::fromUtf8(heading)), heading);
    // In the order shown, with the texts as typed.
    const int martin = text.indexOf(QStringLiteral("Martin Léa"));
    const int durand = text.indexOf(QLatin1String("Durand Paul"));
    // Both names have to be found, after the heading and in this order. A name that is missing
    // gives -1 and fails.
    QVERIFY2(martin > 0 && durand > martin, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("HbA1c < 7 % ; créat>100 & revoir\nà jeun")),
             qPrintable(text));
    // The alarms' own dates follow the real day, not the fixed one of the heading, so the expected
    // text is worked out from today.
    QVERIFY(text.contains(QDate::currentDate().addDays(-2).toString(QStringLiteral("dd/MM/yyyy"))));
    QVERIFY(text.indexOf(QLatin1String("oui"), martin) < durand);
    // The search starts at Durand's name, the last in the list, so the word found is that of his
    // row. A missing "non" gives -1 and fails.
    QVERIFY(text.indexOf(QLatin1String("non"), durand) > durand);
    QVERIFY(!text.contains(QStringLiteral("à venir")));

    // Saved as PDF, as the preview's print dialog offers.
    QTemporaryDir dir;
    QPrinter pdf(QPrinter::HighResolution);
    // Sets the printer to write a file itself, so the test needs no printer on the machine.
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(dir.filePath(QStringLiteral("alarmes.pdf")));
    // Returns once the pages are drawn to the printer, so the file can be opened straight
    // afterwards.
    doc->print(&pdf);
    QFile file(pdf.outputFileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF file opens with these five characters. The size check after it rules out a file that
    // holds little more than its header.
    QVERIFY(file.read(5) == "%PDF-");
    QVERIFY(file.size() > 1000);
}

void TestReader::imprimerOpensThePreview()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    w.show();
    // Starts at a number no preview can report, so the comparison fails if the driver's function
    // never gets as far as counting.
    int pages = -1;
    QString docName;
    // Set up before the click, because the preview is modal and the click returns only once it is
    // closed. The function writes to the two variables above, which therefore have to outlive it.
    DialogDriver<QPrintPreviewDialog> driver([&](QPrintPreviewDialog *preview) {
        docName = preview->printer()->docName();
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        QVERIFY(widget);
        // Makes the preview draw its pages now, so that the count read next is that of the
        // finished document.
        widget->updatePreview();
        pages = widget->pageCount();
        // Closes the preview without printing, which lets the click return.
        preview->reject();
    });
    BoxCatcher boxes;
    QTest::mouseClick(w.printButton, Qt::LeftButton);
    QCOMPARE(driver.seen, 1);
    QCOMPARE(pages, 1);
    // The print dialog names the PDF file after the document: with the day,
    // one day's list does not replace the last one's.
    QCOMPARE(docName, QStringLiteral("Alarmes échues ")
                          + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestReader::addedWidgetsInFreeSpace()
{
    // What the window gained beside its form lies in its free space.
    const DesktopFont font;
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The list passed in is the form's original set of widgets. What comes back is what else the
    // window holds, with the helper's own checks on where those widgets lie.
    const QList<QWidget *> added = widgetsAddedInFreeSpace(&w, {w.pushButton, w.pushButton_2,
                                                                w.pushButton_3, w.pushButton_4,
                                                                w.widget});
    // As in `screenReaderTree`, a failure inside the helper doesn't stop this function by itself.
    if (QTest::currentTestFailed())
        return;
    // Compared in full, so a widget added to the window later has to be named here as well.
    QCOMPARE(sortedNames(added),
             (QStringList{QStringLiteral("countLabel"), QStringLiteral("hideFiledBox"),
                          QStringLiteral("printButton")}));
}

// Supplies `main`, with the QApplication that widgets need, and runs the private slots of the
// class. The include after it is required because a class with Q_OBJECT is defined in a source
// file.
QTEST_MAIN(TestReader)
#include "tst_reader.moc"
