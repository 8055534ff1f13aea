// SPDX-License-Identifier: GPL-3.0-or-later

#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QtTest>

#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/alarmtable.h"
#include "shared/french.h"
#include "shared/logging.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/freespace.h"
#include "tests/support/keyboard.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"

namespace {

// Handed to BoxCatcher::answerQuestion by the two tests that answer the deletion question, once
// with Yes and once with No. The tests that expect no question register no answer.
const QString Question = QStringLiteral("Effacer les alarmes");

// Keys typed into a date editor as a user would after opening it: the day
// section is selected, digits and '/' move along.
void typeDate(QDateEdit *editor, const QString &typed)
{
    // One click per character. toLatin1() gives 0 for a character outside Latin-1, so this suits
    // only the digits, '/' and '-' that the date rows use; accented text goes through typeText().
    for (const QChar c : typed) {
        QTest::keyClick(editor, c.toLatin1());
    }
}

// Works because patientIds() runs parallel to the model's rows, which listsEveryAlarm and
// patientFilter check. A patient with several alarms yields the first of the rows, an unknown one
// -1.
int rowOfPatient(const modifierdialog &d, const QString &patient)
{
    return d.patientIds().indexOf(patient);
}

// The dialog's row of the alarm with that key; -1 when it is not listed.
int rowOfAlarm(const modifierdialog &d, qlonglong id)
{
    int row = -1;
    // Matches on the primary key, not on the text, so a row is still found after its text or date
    // was edited. The key column is read from the model, as the view does not show it.
    for (int r = 0; r < d.model->rowCount(); ++r) {
        if (d.model->data(d.model->index(r, AlarmTable::ID_Primkey)).toLongLong() == id)
            row = r;
    }
    return row;
}

// Sorted, so that a comparison does not depend on the order in which the dialog lists its alarms.
QStringList sortedTexts(const AlarmListModel *model)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->data(model->index(row, AlarmTable::TextAlarme)).toString();
    texts.sort();
    return texts;
}

// The next widget that Tab reaches from w, skipping w's own children.
QWidget *nextTabStop(QWidget *w)
{
    // The focus chain is a ring: when no other widget takes Tab, the walk comes back to w and
    // returns w itself. Children of w are passed over because a table view's own parts stand in
    // the chain too.
    QWidget *next = w->nextInFocusChain();
    while (next != w && (w->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus)))
        next = next->nextInFocusChain();
    return next;
}

// Opens the cell's editor and finds it as the only direct child of the viewport. Widgets inside an
// editor, such as the line edit of a QDateEdit, are not direct children and are not counted. Gives
// nullptr when no editor opened or when another one is still open, so call it with none open.
QWidget *openEditor(modifierdialog &d, const QModelIndex &index)
{
    d.tableView->setCurrentIndex(index);
    d.tableView->edit(index);
    const auto editors =
        d.tableView->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    return editors.size() == 1 ? editors.first() : nullptr;
}

// Key presses carrying each character, accents and guillemets included
// (QTest's key clicks know ASCII only).
void typeText(QWidget *w, const QString &text)
{
    // The characters travel as the event's text, with Key_unknown as the key, so the widget
    // inserts them whatever the keyboard layout. Each QChar is one press and one release, which
    // fits the texts used here, as none needs a surrogate pair.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Types the value into the cell's editor as a user would and confirms it
// with Enter.
bool typeAndConfirm(modifierdialog &d, int row, int column, const QVariant &value)
{
    QWidget *editor = openEditor(d, d.model->index(row, column));
    // The kind of editor decides how the value gets in. A date is set whole with setDate(), so
    // typing the sections is left to dateTypedInTheFrenchForm.
    if (auto *dateEdit = qobject_cast<QDateEdit *>(editor)) {
        dateEdit->setDate(value.toDate());
    } else if (auto *lineEdit = qobject_cast<QLineEdit *>(editor)) {
        lineEdit->selectAll();
        // For an empty value typeText() sends no key at all and the selected old text would stay;
        // Backspace removes it.
        if (value.toString().isEmpty())
            QTest::keyClick(lineEdit, Qt::Key_Backspace);
        typeText(lineEdit, value.toString());
    } else {
        // Reached also with a null editor, as qobject_cast of a null pointer gives null. The
        // warning then says "none".
        qWarning("No editor for column %d: %s", column,
                 editor ? editor->metaObject()->className() : "none");
        return false;
    }
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes its editor from a queued call.
    for (int i = 0; i < 100
                    && !d.tableView->viewport()
                            ->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)
                            .isEmpty();
         ++i)
        QTest::qWait(10);
    // The wait lasts at most 100 rounds of 10 ms, about one second. True is returned even if the
    // editor is still open by then, so callers must judge the edit by what is stored and shown.
    return true;
}

// The column's value read straight from the table, past the dialog's model. A column name cannot
// be a bound value, so it is pasted into the statement: pass only fixed names. The key is bound.
QVariant stored(qlonglong id, const QString &column)
{
    return TestDb::scalar(QStringLiteral("SELECT %1 FROM Alarmes WHERE ID_Primkey = ?").arg(column),
                          {id});
}

} // namespace

// The all-alarms dialog and the reader's bouger on a real server.
class TestModifier : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot once before the others, and init() before each test and before each
    // of its data rows. A slot ending in _data supplies the rows of the slot it is named after.
    void initTestCase();
    void init();
    void form_data();
    void form();
    void addedWidgetsInFreeSpace();
    void buttonRowAndTabOrder();
    void listsEveryAlarm();
    void effacerDeletesThePatientEverywhere();
    void closingWithoutEffacerDeletesNothing_data();
    void closingWithoutEffacerDeletesNothing();
    void effacerWithoutRowDeletesNothing_data();
    void effacerWithoutRowDeletesNothing();
    void effacerFailureIsReported();
    void editConfirmedWithEnterIsStored_data();
    void editConfirmedWithEnterIsStored();
    void refusedEditIsReportedAndNotShown_data();
    void refusedEditIsReportedAndNotShown();
    void editNotConfirmedIsNotWritten();
    void dateTypedInTheFrenchForm_data();
    void dateTypedInTheFrenchForm();
    void effacerNonDeletesNothing();
    void patientFilter_data();
    void patientFilter();
    void filterUnreadIsSaidSo();
    void lateAndFiledStandOut();

private:
    qlonglong patientAlarms(const QString &patient);
};

void TestModifier::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    // As every program does.
    French::install();
    TestDb::createDatabase(QStringLiteral("modifier"));
    // A failure here stops the whole program: Qt Test runs no test function once initTestCase has
    // failed.
    QVERIFY(TestDb::openProgram());
}

void TestModifier::init()
{
    // Each test and each data row starts from an empty table. The absolute counts further down
    // rest on this: 5 after patientAlarms(), 12 in patientFilter.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

// Three alarms of one patient (past, future, filed) and two neighbours whose
// identifiers a sloppy match would also take. Returns the past alarm's key.
qlonglong TestModifier::patientAlarms(const QString &patient)
{
    const qlonglong first = TestDb::insertAlarm(QStringLiteral("passée"), TestDb::day(-5),
                                                QStringLiteral("D'Artagnan"),
                                                QStringLiteral("Charles"), patient);
    TestDb::insertAlarm(QStringLiteral("future"), TestDb::day(40), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient);
    // Filed and also past its day: lateAndFiledStandOut needs this pair to show that a filed alarm
    // is not marked as late.
    TestDb::insertAlarm(QStringLiteral("classée"), TestDb::day(-1), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient, 1);
    // For the patient D'Artagnan\01 this identifier is what remains when the text is cut at the
    // apostrophe.
    TestDb::insertAlarm(QStringLiteral("voisin"), TestDb::day(0), QStringLiteral("D"),
                        QStringLiteral("x"), QStringLiteral("D"));
    // The same identifier with its apostrophe doubled, as a value escaped once too often would
    // read. For other patients, such as P-1, the two neighbours are simply two more rows, five in
    // all.
    TestDb::insertAlarm(QStringLiteral("proche"), TestDb::day(0), QStringLiteral("D"),
                        QStringLiteral("y"), QStringLiteral("D''Artagnan\\01"));
    return first;
}

void TestModifier::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("tableView") << QStringLiteral("tableView") << QRect(10, 21, 518, 271);
    QTest::newRow("layoutWidget") << QStringLiteral("layoutWidget") << QRect(10, 390, 521, 26);
}

void TestModifier::form()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // The form's geometry is the design's at the design font.
    const DesktopFont font;
    modifierdialog d;
    QCOMPARE(d.objectName(), QStringLiteral("ModifierDialog"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Toutes les alarmes"));
    QCOMPARE(d.windowModality(), Qt::WindowModal);
    QVERIFY(d.isWindow());
    QVERIFY(!d.parentWidget());
    QCOMPARE(d.size(), QSize(542, 467));
    // Without a layout nothing moves the children, which is why the resize below must leave their
    // geometry as it was.
    QVERIFY(!d.layout());
    auto *child = d.findChild<QWidget *>(name);
    QVERIFY(child);
    QCOMPARE(child->parentWidget(), &d);
    QCOMPARE(child->geometry(), geometry);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Much larger than the 542 x 467 of the form; a layout or a resize handler that stretched the
    // list would show up in the comparison after the short wait.
    d.resize(900, 800);
    QTest::qWait(20);
    QCOMPARE(child->geometry(), geometry);
}

void TestModifier::buttonRowAndTabOrder()
{
    // The spacers are the design's at the design font.
    const DesktopFont font;
    modifierdialog d;
    QCOMPARE(d.horizontalLayout_2->parentWidget(), d.layoutWidget);
    const QMargins noMargins(0, 0, 0, 0);
    QCOMPARE(d.horizontalLayout_2->contentsMargins(), noMargins);
    // The items alternate: spacers at 0, 2 and 4, buttons at 1 and 3. The loop reaches the spacers
    // as 2 * i.
    QCOMPARE(d.horizontalLayout_2->count(), 5);
    const int spacerWidths[] = {128, 78, 108};
    for (int i = 0; i < 3; ++i) {
        QSpacerItem *spacer = d.horizontalLayout_2->itemAt(2 * i)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(spacerWidths[i], 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
    QCOMPARE(d.horizontalLayout_2->itemAt(1)->widget(), d.pushButton);
    QCOMPARE(d.horizontalLayout_2->itemAt(3)->widget(), d.pushButton_2);
    QCOMPARE(withoutMnemonic(d.pushButton->text()), QStringLiteral("effacer"));
    QCOMPARE(withoutMnemonic(d.pushButton_2->text()), QStringLiteral("annuler"));
    // Tab goes from the list to "annuler" and only then to "effacer", the reverse of their order
    // in the row, so the harmless button comes first.
    QCOMPARE(nextTabStop(d.tableView), d.pushButton_2);
    QCOMPARE(nextTabStop(d.pushButton_2), d.pushButton);
}

void TestModifier::listsEveryAlarm()
{
    TestDb::insertAlarm(QStringLiteral("passée"), TestDb::day(-30), QStringLiteral("A"),
                        QStringLiteral("a"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("aujourd'hui"), TestDb::day(0), QStringLiteral("B"),
                        QStringLiteral("b"), QStringLiteral("P2"));
    TestDb::insertAlarm(QStringLiteral("future"), TestDb::day(365), QStringLiteral("C"),
                        QStringLiteral("c"), QStringLiteral("P3"));
    TestDb::insertAlarm(QStringLiteral("classée passée"), TestDb::day(-2), QStringLiteral("D"),
                        QStringLiteral("d"), QStringLiteral("P4"), 1);
    TestDb::insertAlarm(QStringLiteral("classée future"), TestDb::day(3), QStringLiteral("E"),
                        QStringLiteral("e"), QStringLiteral("P5"), 1);
    // Neither a day nor a patient identifier: both are NULL in the table. The alarm must be listed
    // all the same, and its NULL identifier counts as an empty text in patientIds().
    TestDb::insertAlarm(QStringLiteral("sans date ni dossier"), QVariant(), QStringLiteral("F"),
                        QStringLiteral("f"), QVariant());
    modifierdialog d;
    QCOMPARE(sortedTexts(d.model),
             (QStringList{QStringLiteral("aujourd'hui"), QStringLiteral("classée future"),
                          QStringLiteral("classée passée"), QStringLiteral("future"),
                          QStringLiteral("passée"), QStringLiteral("sans date ni dossier")}));
    QStringList shown;
    // Collects the headings of the visible columns in model order. The key and the patient
    // identifier are in the model but must stay hidden.
    for (int c = 0; c < d.model->columnCount(); ++c) {
        if (!d.tableView->isColumnHidden(c))
            shown << d.model->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, (QStringList{QStringLiteral("TextAlarme"), QStringLiteral("Alarm_Date"),
                                 QStringLiteral("Nom"), QStringLiteral("Prenom")}));
    QCOMPARE(d.tableView->model(), d.model);
    QCOMPARE(d.model->parent(), &d);
    QCOMPARE(d.tableView->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(d.tableView->selectionMode(), QAbstractItemView::SingleSelection);
    // One entry per row, the alarm without identifier included. If the two lists slipped against
    // each other, a deletion would hit another patient than the one picked.
    QCOMPARE(d.patientIds().size(), 6);
    for (int row = 0; row < d.model->rowCount(); ++row)
        QCOMPARE(d.patientIds().at(row),
                 d.model->data(d.model->index(row, AlarmTable::Alarm_IDDos)).toString());
}

void TestModifier::effacerDeletesThePatientEverywhere()
{
    // Apostrophe and backslash both have a meaning inside an SQL text, so a statement that pasted
    // the identifier in unescaped would fail or match other rows.
    const QString patient = QStringLiteral("D'Artagnan\\01");
    patientAlarms(patient);
    Lecturalarme reader;
    QVERIFY(reader.patientIds().contains(patient));

    // A QPointer becomes null when its object is destroyed, so the end of the test can tell
    // whether the dialog and its model are really gone.
    QPointer<modifierdialog> opened;
    QPointer<AlarmListModel> openedModel;
    BoxCatcher boxes;
    // The answer and the driver are set up before click(), as the dialog and its question come up
    // during that call.
    boxes.answerQuestion(Question, QMessageBox::Yes);
    DialogDriver<modifierdialog> driver([&](modifierdialog *d) {
        opened = d;
        openedModel = d->model;
        // Modal, and still window-modal as the form made it.
        QVERIFY(d->isModal());
        QCOMPARE(d->windowModality(), Qt::WindowModal);
        const int row = rowOfPatient(*d, patient);
        QVERIFY(row >= 0);
        // A click at the centre of the cell, in the viewport's coordinates as visualRect() gives
        // them, so the row is picked by the view itself as a user would do it.
        QTest::mouseClick(d->tableView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          d->tableView->visualRect(d->model->index(row, AlarmTable::TextAlarme))
                              .center());
        QCOMPARE(d->tableView->currentIndex().row(), row);
        QCOMPARE(d->tableView->selectionModel()->selectedRows().size(), 1);
        QTest::mouseClick(d->pushButton, Qt::LeftButton);
    });
    reader.pushButton_2->click();
    QCOMPARE(driver.seen, 1);
    // Asked first, counting the alarms to come and the filed ones too.
    QCOMPARE(boxes.questions.size(), 1);
    // Three: the past, the future and the filed alarm. The two neighbours must not be counted.
    QVERIFY2(boxes.questions.first().text.contains(QStringLiteral("3 alarmes seront effacées")),
             qPrintable(boxes.questions.first().text));
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = ?"), {patient}),
             0);
    // The neighbours D and D''Artagnan\01 remain, which shows that the identifier was matched
    // exactly.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 2);
    // The reader's own list shows the deletion at once.
    QVERIFY(!reader.patientIds().contains(patient));
    QCOMPARE(reader.patientIds().size(), 2);
    // Nothing of the dialog outlives bouger.
    QVERIFY(opened.isNull());
    QVERIFY(openedModel.isNull());
}

void TestModifier::closingWithoutEffacerDeletesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("annuler") << QStringLiteral("annuler");
    QTest::newRow("Escape") << QStringLiteral("escape");
    QTest::newRow("close button") << QStringLiteral("close");
    // Enter on the list must not reach "effacer" through a default button.
    QTest::newRow("Enter on the list") << QStringLiteral("enter");
}

void TestModifier::closingWithoutEffacerDeletesNothing()
{
    QFETCH(QString, how);
    const QString patient = QStringLiteral("P-1");
    patientAlarms(patient);
    Lecturalarme reader;
    const int shownBefore = reader.patientIds().size();
    QPointer<modifierdialog> opened;
    DialogDriver<modifierdialog> driver([&](modifierdialog *d) {
        opened = d;
        // A row of the patient is picked before the dialog closes, so "effacer" would have
        // something to delete if one of these ways set it off by mistake.
        d->tableView->setCurrentIndex(d->model->index(rowOfPatient(*d, patient), 1));
        if (how == QLatin1String("annuler"))
            QTest::mouseClick(d->pushButton_2, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(d->tableView, Qt::Key_Escape);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(d->tableView, Qt::Key_Return);
        else
            d->close();
    });
    // This test opens the dialog with the reader's other button; the other tests use pushButton_2
    // or call bouger() directly.
    reader.pushButton->click();
    QCOMPARE(driver.seen, 1);
    QVERIFY(opened.isNull());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 5);
    QCOMPARE(reader.patientIds().size(), shownBefore);
}

void TestModifier::effacerWithoutRowDeletesNothing_data()
{
    QTest::addColumn<bool>("withRows");
    QTest::newRow("empty table") << false;
    QTest::newRow("no row picked") << true;
}

void TestModifier::effacerWithoutRowDeletesNothing()
{
    QFETCH(bool, withRows);
    if (withRows)
        patientAlarms(QStringLiteral("P-2"));
    // 0 for the empty table, 5 when patientAlarms() filled it.
    const int before = TestDb::count(QStringLiteral("Alarmes"));
    Lecturalarme reader;
    DialogDriver<modifierdialog> driver([&](modifierdialog *d) {
        // The view may make a row current on taking the focus; nothing is
        // selected until the user picks a row.
        QVERIFY(d->tableView->selectionModel()->selectedRows().isEmpty());
        QTest::mouseClick(d->pushButton, Qt::LeftButton);
    });
    BoxCatcher boxes;
    reader.bouger();
    QCOMPARE(driver.seen, 1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), before);
    QVERIFY(boxes.boxes.isEmpty());

    // The same rule without the reader and without a click: effacer() called on a dialog that was
    // never shown, with no row picked, must leave the table as it is.
    modifierdialog direct;
    direct.effacer(&direct);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), before);
}

void TestModifier::effacerFailureIsReported()
{
    patientAlarms(QStringLiteral("P-3"));
    modifierdialog d;
    // A row must be picked first, since effacer() without one does nothing and the failure would
    // never be reached.
    d.tableView->setCurrentIndex(d.model->index(0, AlarmTable::TextAlarme));
    // Hidden only after the dialog has read its list: the row is still there to pick, but the
    // server no longer finds the table.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    BoxCatcher boxes;
    LogCatcher log(lcReader());
    d.effacer(&d);
    QVERIFY(!log.messages().isEmpty());
    // Back under its name before the count at the end reads it again. All five alarms must have
    // survived the failed deletion.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Suppression impossible"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Alarmes")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 5);
}

void TestModifier::editConfirmedWithEnterIsStored_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // Apostrophe, guillemets, backslash and percent sign in one text: each would come back changed
    // if the value were pasted into the statement or passed through a narrower encoding.
    QTest::newRow("TextAlarme") << 1 << QStringLiteral("TextAlarme")
                                << QVariant(QStringLiteral("Rappeler l'hôpital « vite » \\ 50%"));
    QTest::newRow("Alarm_Date") << 2 << QStringLiteral("Alarm_Date")
                                << QVariant(QDate::currentDate().addDays(12));
    QTest::newRow("Nom") << 4 << QStringLiteral("Nom") << QVariant(QStringLiteral("Le Gall"));
    QTest::newRow("Prenom") << 5 << QStringLiteral("Prenom") << QVariant(QStringLiteral("Zoé"));
    QTest::newRow("TextAlarme like a statement")
        << 1 << QStringLiteral("TextAlarme")
        << QVariant(QStringLiteral("x'; DROP TABLE Alarmes; --"));
    // Emptied: the empty text, not NULL.
    QTest::newRow("TextAlarme emptied")
        << 1 << QStringLiteral("TextAlarme") << QVariant(QStringLiteral(""));
}

void TestModifier::editConfirmedWithEnterIsStored()
{
    QFETCH(int, column);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    const qlonglong id = patientAlarms(QStringLiteral("P-4"));
    modifierdialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // The row is found by key, as the place of the past alarm in the list is not assumed.
    const int row = rowOfAlarm(d, id);
    QVERIFY(row >= 0);
    BoxCatcher boxes;
    QVERIFY(typeAndConfirm(d, row, column, value));
    QVERIFY(boxes.boxes.isEmpty());
    // Enter confirms the edit and leaves the dialog open.
    QVERIFY(d.isVisible());
    // result() starts at 0 and accept() would set it to 1, so this shows that Enter did not also
    // confirm the dialog.
    QCOMPARE(d.result(), 0);
    QCOMPARE(stored(id, name), value);
    // A null QString equals an empty one in a comparison, so the emptied text needs this check of
    // its own to tell it from NULL.
    QVERIFY(!stored(id, name).isNull());
    QCOMPARE(d.model->data(d.model->index(row, column)), value);
    // Only the edited row changed.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("%1 = ?").arg(name), {value}),
             1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 5);
}

void TestModifier::refusedEditIsReportedAndNotShown_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("serverSays");
    QTest::newRow("name longer than the column")
        << 4 << QStringLiteral("Nom") << QVariant(QString(51, QLatin1Char('x'))) << true
        << QStringLiteral("Nom");
    // 6 characters and 50 accented ones make 56, too many for the column. Being not ASCII, they
    // also show that the refusal is handled for text that takes more bytes than characters.
    QTest::newRow("first name longer than the column")
        << 5 << QStringLiteral("Prenom")
        << QVariant(QStringLiteral("Marie-") + QString(50, QChar(0x00e9))) << true
        << QStringLiteral("Prenom");
    // A QDateEdit cannot hold 30 February, so this row and the next are marked as not typed and go
    // to the model directly.
    QTest::newRow("day that does not exist")
        << 2 << QStringLiteral("Alarm_Date") << QVariant(QStringLiteral("2024-02-30")) << false
        << QStringLiteral("Alarm_Date");
    QTest::newRow("not a date") << 2 << QStringLiteral("Alarm_Date")
                                << QVariant(QStringLiteral("demain matin")) << false
                                << QStringLiteral("Alarm_Date");
}

void TestModifier::refusedEditIsReportedAndNotShown()
{
    QFETCH(int, column);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, typed);
    QFETCH(QString, serverSays);
    const qlonglong id = patientAlarms(QStringLiteral("P-5"));
    // Read before the dialog touches the row; the stored and the shown value are both held against
    // it afterwards.
    const QVariant before = stored(id, name);
    modifierdialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    const int row = rowOfAlarm(d, id);
    QVERIFY(row >= 0);

    BoxCatcher boxes;
    LogCatcher log(lcReader());
    if (typed) {
        QVERIFY(typeAndConfirm(d, row, column, value));
    } else {
        // No editor of the view produces such a value; the model gets it the
        // way the view hands over an edit, and the view's submit follows.
        QVERIFY(d.model->setData(d.model->index(row, column), value));
        // setData() only takes the value into the model; the refusal comes with submit(), which
        // returns false and shows the box.
        QVERIFY(!d.model->submit());
    }
    QVERIFY(!log.messages().isEmpty());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Modification refusée"));
    QVERIFY2(boxes.boxes.first().text.contains(serverSays), qPrintable(boxes.boxes.first().text));
    QCOMPARE(stored(id, name), before);
    // The row shows what is stored, not the refused value.
    QCOMPARE(d.model->data(d.model->index(row, column)), before);
    // The refused value must be dropped, not kept as a pending change: a later submit would send
    // it again and fail again, also for a valid edit of the row.
    QVERIFY(!d.model->isDirty());
    QVERIFY(d.isVisible());

    // The model is not stuck: a valid edit afterwards is written.
    const QVariant valid = column == 2 ? QVariant(QDate::currentDate().addDays(3))
                                       : QVariant(QStringLiteral("Valide"));
    QVERIFY(typeAndConfirm(d, row, column, valid));
    // Still the one box of the refusal, so the valid edit brought none.
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(stored(id, name), valid);
}

void TestModifier::editNotConfirmedIsNotWritten()
{
    const qlonglong id = patientAlarms(QStringLiteral("P-11"));
    Lecturalarme reader;
    DialogDriver<modifierdialog> driver([&](modifierdialog *d) {
        // The cast gives null both when no editor opened and when it is not a line edit. A QVERIFY
        // inside the lambda leaves only the lambda, which is why the test also checks the result
        // after click().
        auto *editor = qobject_cast<QLineEdit *>(
            openEditor(*d, d->model->index(rowOfAlarm(*d, id), 1)));
        QVERIFY(editor);
        editor->selectAll();
        typeText(editor, QStringLiteral("jamais validé"));
        // Clicked with the editor still open and no Enter pressed. The text must be dropped even
        // if the editor hands it to the model on losing the focus.
        QTest::mouseClick(d->pushButton_2, Qt::LeftButton);
    });
    reader.pushButton_2->click();
    QCOMPARE(driver.seen, 1);
    QCOMPARE(stored(id, QStringLiteral("TextAlarme")).toString(), QStringLiteral("passée"));
}

void TestModifier::dateTypedInTheFrenchForm_data()
{
    QTest::addColumn<QString>("typed");
    // An invalid QDate stands for a day that must be refused; the test chooses its checks by that.
    QTest::addColumn<QDate>("stored");
    QTest::newRow("15/03/2026") << QStringLiteral("15/03/2026") << QDate(2026, 3, 15);
    // Without separators the sections fill one after the other: 01 is the day, 02 the month, 2027
    // the year, so 1 February 2027.
    QTest::newRow("digits only") << QStringLiteral("01022027") << QDate(2027, 2, 1);
    // The first and the last day are accepted themselves; the two rows after them lie one day
    // outside, 31/12/1899 and 01/01/2200, and are refused.
    QTest::newRow("first day") << QStringLiteral("01/01/1900") << QDate(1900, 1, 1);
    QTest::newRow("last day") << QStringLiteral("31/12/2199") << QDate(2199, 12, 31);
    QTest::newRow("before 1900") << QStringLiteral("31/12/1899") << QDate();
    QTest::newRow("after 2199") << QStringLiteral("01/01/2200") << QDate();
    QTest::newRow("dashes") << QStringLiteral("7-4-2027") << QDate(2027, 4, 7);
    QTest::newRow("day and month of one digit") << QStringLiteral("7/4/2027") << QDate(2027, 4, 7);
    // The form that went wrong: not a day in another millennium.
    QTest::newRow("typed as yyyy-MM-dd") << QStringLiteral("2026-03-15") << QDate(2026, 3, 15);
}

void TestModifier::dateTypedInTheFrenchForm()
{
    QFETCH(QString, typed);
    QFETCH(QDate, stored);
    const qlonglong id = patientAlarms(QStringLiteral("P-6"));
    // The leading :: is needed because the local date named stored hides the function of that
    // name.
    const QVariant before = ::stored(id, QStringLiteral("Alarm_Date"));
    modifierdialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    const int row = rowOfAlarm(d, id);
    // Shown in the French form.
    const QModelIndex cell = d.model->index(row, AlarmTable::Alarm_Date);
    QCOMPARE(d.tableView->itemDelegateForColumn(2)->metaObject()->className(), "DateDelegate");
    // Given the C locale, the delegate must still write day/month/year: the form is fixed and does
    // not follow the locale passed in.
    QCOMPARE(qobject_cast<QStyledItemDelegate *>(d.tableView->itemDelegateForColumn(2))
                 ->displayText(cell.data(), QLocale::c()),
             before.toDate().toString(QStringLiteral("dd/MM/yyyy")));

    auto *editor = qobject_cast<QDateEdit *>(openEditor(d, cell));
    QVERIFY(editor);
    QCOMPARE(editor->displayFormat(), QStringLiteral("dd/MM/yyyy"));
    QVERIFY(editor->calendarPopup());
    // The editor opens on the stored day, so the typing below replaces an existing date section by
    // section.
    QCOMPARE(editor->date(), before.toDate());
    BoxCatcher boxes;
    LogCatcher log(lcReader());
    typeDate(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // A refused day ends the loop once a box has come and the editor is gone. An accepted day
    // brings no box, so this condition alone would wait through all 100 rounds; the break below
    // ends it when the editor closes.
    for (int i = 0; i < 100
                    && (boxes.boxes.isEmpty()
                        || !d.tableView->viewport()->findChildren<QDateEdit *>().isEmpty());
         ++i) {
        QTest::qWait(10);
        if (stored.isValid() && d.tableView->viewport()->findChildren<QDateEdit *>().isEmpty())
            break;
    }
    if (stored.isValid()) {
        // value(0) and not first(): the message may be worked out even when the check passes, and
        // first() must not be called on an empty list.
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QCOMPARE(::stored(id, QStringLiteral("Alarm_Date")).toDate(), stored);
        // The row is looked up again by key, so the check holds wherever the alarm stands after
        // the write.
        QCOMPARE(d.model->data(d.model->index(rowOfAlarm(d, id), 2)).toDate(), stored);
    } else {
        QVERIFY(!log.messages().isEmpty());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Modification refusée"));
        // The box must tell the user both limits and the form to type, not just that the day was
        // refused.
        QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("01/01/1900"))
                     && boxes.boxes.first().text.contains(QStringLiteral("31/12/2199"))
                     && boxes.boxes.first().text.contains(QStringLiteral("jj/mm/aaaa")),
                 qPrintable(boxes.boxes.first().text));
        QCOMPARE(::stored(id, QStringLiteral("Alarm_Date")), before);
        QCOMPARE(d.model->data(d.model->index(row, AlarmTable::Alarm_Date)), before);
        QVERIFY(!d.model->isDirty());
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 5);
}

void TestModifier::effacerNonDeletesNothing()
{
    patientAlarms(QStringLiteral("P-7"));
    Lecturalarme reader;
    BoxCatcher boxes;
    boxes.answerQuestion(Question, QMessageBox::No);
    DialogDriver<modifierdialog> driver([&](modifierdialog *d) {
        // P-7 has three rows; the first is enough, as the deletion concerns the patient and not
        // the single alarm.
        d->tableView->selectRow(rowOfPatient(*d, QStringLiteral("P-7")));
        d->pushButton->click();
    });
    reader.pushButton_2->click();
    QCOMPARE(driver.seen, 1);
    QCOMPARE(boxes.questions.size(), 1);
    // With No as the default, an Enter pressed too quickly deletes nothing.
    QCOMPARE(boxes.questions.first().defaultButton, QMessageBox::No);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 5);
}

void TestModifier::patientFilter_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("names");
    const QString artagnan = QStringLiteral("D'Artagnan");
    // D stands twice because both neighbours of patientAlarms() have that family name, each with
    // its own alarm.
    QTest::newRow("everyone") << QString()
                              << QStringList{artagnan,
                                             QStringLiteral("D"),
                                             QStringLiteral("D"),
                                             QStringLiteral("Durand"),
                                             QStringLiteral("Écrin"),
                                             QStringLiteral("O'Neil"),
                                             QStringLiteral("100% Bio"),
                                             QStringLiteral("1000 Lacs"),
                                             QStringLiteral("Zoé!x"),
                                             QStringLiteral("a\\b")};
    QTest::newRow("apostrophe") << QStringLiteral("d'a") << QStringList{artagnan};
    QTest::newRow("apostrophe alone")
        << QStringLiteral("O'") << QStringList{QStringLiteral("O'Neil")};
    // "ecr" finds "Écrin": neither the capital nor the accent counts. The comparison is the
    // server's, so it follows the collation and not Qt's.
    QTest::newRow("case and accents as the server compares")
        << QStringLiteral("ecr") << QStringList{QStringLiteral("Écrin")};
    QTest::newRow("one letter") << QStringLiteral("D")
                                << QStringList{artagnan, QStringLiteral("D"), QStringLiteral("D"),
                                               QStringLiteral("Durand")};
    // '%' and '_' stand for letters, as in the entry dialog's search.
    QTest::newRow("percent") << QStringLiteral(
        "100%") << QStringList{QStringLiteral("100% Bio"), QStringLiteral("1000 Lacs")};
    // The typed text is matched from the start of the name, but a leading '%' lets it match
    // further in: "Dur" goes to the wildcard, "and" follows.
    QTest::newRow("percent first")
        << QStringLiteral("%and") << QStringList{QStringLiteral("Durand")};
    // D, any one letter, r: "Durand" fits. "D'Artagnan" does not, as its third character is A.
    QTest::newRow("underscore") << QStringLiteral("D_r") << QStringList{QStringLiteral("Durand")};
    QTest::newRow("escape character of the pattern")
        << QStringLiteral("Zoé!") << QStringList{QStringLiteral("Zoé!x")};
    QTest::newRow("backslash") << QStringLiteral("a\\") << QStringList{QStringLiteral("a\\b")};
    // Taken as a plain name it matches nobody. If it reached the statement as SQL, the condition
    // would hold for all rows and the list would be full.
    QTest::newRow("statement-like") << QStringLiteral("' OR '1'='1") << QStringList{};
    QTest::newRow("nobody") << QStringLiteral("Zz") << QStringList{};
}

void TestModifier::patientFilter()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, names);
    patientAlarms(QStringLiteral("P-8"));
    int n = 0;
    for (const QString &familyName :
         {QStringLiteral("Durand"), QStringLiteral("Écrin"), QStringLiteral("O'Neil"),
          QStringLiteral("100% Bio"), QStringLiteral("1000 Lacs"), QStringLiteral("Zoé!x"),
          QStringLiteral("a\\b")}) {
        // The counter gives each of the seven alarms its own day, 1 to 7 days ahead, and its own
        // identifier, F1 to F7.
        ++n;
        TestDb::insertAlarm(QStringLiteral("texte"), TestDb::day(n), familyName,
                            QStringLiteral("x"), QStringLiteral("F%1").arg(n));
    }
    // D'Artagnan's three alarms count once in the expected names.
    if (names.contains(QStringLiteral("D'Artagnan")))
        names << QStringLiteral("D'Artagnan") << QStringLiteral("D'Artagnan");
    // "everyone" now has 10 + 2 = 12 names, one per row of the table; "d'a" has 1 + 2 = 3. Both
    // sides are sorted, so the dialog's order does not matter.
    names.sort();

    modifierdialog d;
    d.show();
    BoxCatcher boxes;
    // A letter typed and cleared first makes the filter change even when the prefix is empty;
    // without it "everyone" would only test the list as first opened.
    QTest::keyClicks(d.patientEdit, QStringLiteral("x"));
    d.patientEdit->clear();
    // typeText() because some prefixes have accents, which QTest's key clicks cannot send.
    typeText(d.patientEdit, prefix);
    QCOMPARE(d.patientEdit->text(), prefix);
    QStringList shown;
    // Read without any wait after the last key: the list must have been filtered again by the time
    // the key event returns.
    for (int row = 0; row < d.model->rowCount(); ++row)
        shown << d.model->data(d.model->index(row, AlarmTable::Nom)).toString();
    shown.sort();
    QCOMPARE(shown, names);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(d.patientIds().size(), d.model->rowCount());
    for (int row = 0; row < d.model->rowCount(); ++row)
        QCOMPARE(d.patientIds().at(row),
                 d.model->data(d.model->index(row, AlarmTable::Alarm_IDDos)).toString());
    // 5 alarms from patientAlarms() and the 7 added here. Filtering must change only what is
    // shown.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 12);
}

void TestModifier::filterUnreadIsSaidSo()
{
    patientAlarms(QStringLiteral("P-9"));
    modifierdialog d;
    d.show();
    // Hidden after the dialog has read its list once, so that the next reading, set off by the
    // typed letter, is the one that fails.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    BoxCatcher boxes;
    LogCatcher log(lcReader());
    QTest::keyClicks(d.patientEdit, QStringLiteral("D"));
    QVERIFY(!log.messages().isEmpty());
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Lecture impossible"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Alarmes")),
             qPrintable(boxes.boxes.first().text));
    QVERIFY(!d.model->isRead());
    // Nothing to delete in a list that is not read.
    QCOMPARE(d.model->rowCount(), 0);
    QTest::keyClicks(d.patientEdit, QStringLiteral("'"));
    QVERIFY(d.model->isRead());
    // The filter is now "D'", which fits the three alarms of D'Artagnan but not the neighbours
    // named D. One more key is enough to recover from the failed reading.
    QCOMPARE(d.model->rowCount(), 3);
}

void TestModifier::lateAndFiledStandOut()
{
    // passée (late), future, classée (filed), and two due today.
    patientAlarms(QStringLiteral("P-10"));
    modifierdialog d;
    int late = 0;
    int filed = 0;
    for (int row = 0; row < d.model->rowCount(); ++row) {
        const QString text = d.model->data(d.model->index(row, AlarmTable::TextAlarme)).toString();
        // A row without a font of its own gives an invalid value, which the cast turns into a
        // default QFont, not bold.
        const bool bold = qvariant_cast<QFont>(
                              d.model->index(row, AlarmTable::Alarm_Date).data(Qt::FontRole))
                              .bold();
        // Only the presence of a background is checked, so its colour can change without touching
        // this test.
        const bool warm =
            d.model->index(row, AlarmTable::Alarm_Date).data(Qt::BackgroundRole).isValid();
        // True for one row only. The filed alarm was due yesterday and must stay plain, and so
        // must those due today.
        QCOMPARE(bold, text == QStringLiteral("passée"));
        QCOMPARE(warm, bold);
        late += bold;
        const QVariant fore = d.model->index(row, AlarmTable::Nom).data(Qt::ForegroundRole);
        // lightness() runs from 0 to 255; above 100 means a text clearly paler than black. A row
        // without a colour of its own is not grey.
        const bool grey = fore.isValid() && qvariant_cast<QBrush>(fore).color().lightness() > 100;
        QCOMPARE(grey, text == QStringLiteral("classée"));
        filed += grey;
    }
    // The checks in the loop would also pass on an empty list; the two totals prove that the late
    // and the filed row were really seen.
    QCOMPARE(late, 1);
    QCOMPARE(filed, 1);
}

void TestModifier::addedWidgetsInFreeSpace()
{
    // What the dialog gained beside its form lies in its free space.
    const DesktopFont font;
    modifierdialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QList<QWidget *> added = widgetsAddedInFreeSpace(&d, {d.tableView, d.layoutWidget});
    // A check that fails inside the helper returns only from the helper, so the test has to ask
    // for itself and stop here.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(sortedNames(added),
             (QStringList{QStringLiteral("patientEdit"), QStringLiteral("patientLabel")}));
}

// The macro writes a main() that creates the application object the widgets need. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestModifier)
#include "tst_modifier.moc"
