// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCalendarWidget>
#include <QHeaderView>
#include <QTableView>
#include <QtTest>
#include <functional>
#include <memory>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/accessibletable.h"
#include "shared/french.h"
#include "tests/support/testdb.h"

// The tables of the three windows as a screen reader is given them (what
// AT-SPI asks Qt's accessibility interfaces): the shown columns only, in
// their order, the view's own focus and selection numbers naming the right
// cell, and the calendars' weekdays and days in words, clicks and keys
// still choosing the day.
class TestAccessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsExposeTheShownColumnsOnly_data();
    void listsExposeTheShownColumnsOnly();
    void calendarSaysWeekdaysAndDates_data();
    void calendarSaysWeekdaysAndDates();
    void calendarStillAnswersClicksAndKeys();
};

namespace {

const QString HiddenId = QStringLiteral("HID-77");

// A cell's name as Qt's own table says it.
QString cellText(const QModelIndex &index)
{
    const QString name = index.data(Qt::AccessibleTextRole).toString();
    return name.isEmpty() ? index.data().toString() : name;
}

// The number Qt's table view gives a cell in its focus and selection
// events: the headers' row and column first.
int viewNumber(const QTableView *view, const QModelIndex &index)
{
    return (index.row() + 1) * (view->model()->columnCount() + 1) + index.column() + 1;
}

// Every child of the table, numbered as it is numbered: each names itself
// by its own number, and none is repeated.
QList<QAccessibleInterface *> exposedChildren(QAccessibleInterface *table)
{
    QList<QAccessibleInterface *> children;
    for (int i = 0; i < table->childCount(); ++i) {
        QAccessibleInterface *child = table->child(i);
        if (!child)
            continue;
        if (table->indexOfChild(child) != i || children.contains(child)) {
            QTest::qFail(qPrintable(QStringLiteral("child %1 numbered %2")
                                        .arg(i)
                                        .arg(table->indexOfChild(child))),
                         __FILE__, __LINE__);
            return children;
        }
        children << child;
    }
    return children;
}

QTableView *calendarView(QCalendarWidget *calendar)
{
    return calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
}

// The entry's calendar, or one made as the reader's "Choisir un jour…" makes it.
std::unique_ptr<QWidget> calendarWindow(bool entry, QCalendarWidget **calendar)
{
    if (entry) {
        auto dialog = std::make_unique<Alarmedialog>();
        *calendar = dialog->calendarWidget;
        return dialog;
    }
    auto *plain = new QCalendarWidget;
    plain->setGridVisible(true);
    *calendar = plain;
    return std::unique_ptr<QWidget>(plain);
}

} // namespace

void TestAccessible::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    French::install();
    AccessibleTable::install();
    TestDb::createDatabase(QStringLiteral("accessible"));
    QVERIFY(TestDb::openProgram());
    TestDb::insertPatient(HiddenId, QStringLiteral("Martin"), QStringLiteral("Marie"));
    TestDb::insertAlarm(QStringLiteral("Rappel tension"), TestDb::day(-2), QStringLiteral("Martin"),
                        QStringLiteral("Marie"), HiddenId);
    TestDb::insertAlarm(QStringLiteral("Vaccin"), TestDb::day(-1), QStringLiteral("Martin"),
                        QStringLiteral("Marie"), HiddenId, 1);
}

void TestAccessible::listsExposeTheShownColumnsOnly_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("Lecture des Alarmes") << QStringLiteral("lecture");
    QTest::newRow("Toutes les alarmes") << QStringLiteral("toutes");
    QTest::newRow("Patients de la saisie") << QStringLiteral("saisie");
}

void TestAccessible::listsExposeTheShownColumnsOnly()
{
    QFETCH(QString, window);
    std::unique_ptr<QWidget> w;
    QTableView *view = nullptr;
    if (window == QLatin1String("lecture")) {
        auto *d = new Lecturalarme;
        view = d->tableView;
        w.reset(d);
    } else if (window == QLatin1String("toutes")) {
        auto *d = new modifierdialog;
        view = d->tableView;
        w.reset(d);
    } else {
        auto *d = new Alarmedialog;
        QTest::keyClicks(d->lineEdit, QStringLiteral("Mart"));
        QTRY_VERIFY(d->tableView->model()->rowCount() > 0);
        view = d->tableView;
        w.reset(d);
    }
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QAbstractItemModel *model = view->model();
    QVERIFY(model->rowCount() > 0);
    QStringList headers;
    QVector<int> shown;
    for (int visual = 0; visual < model->columnCount(); ++visual) {
        const int logical = view->horizontalHeader()->logicalIndex(visual);
        if (!view->isColumnHidden(logical)) {
            shown << logical;
            headers << model->headerData(logical, Qt::Horizontal).toString();
        }
    }
    QVERIFY(shown.size() < model->columnCount());

    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    QVERIFY(table && table->tableInterface());
    QAccessibleTableInterface *cells = table->tableInterface();
    QCOMPARE(cells->columnCount(), shown.size());
    QCOMPARE(cells->rowCount(), model->rowCount());
    for (int column = 0; column < shown.size(); ++column) {
        QAccessibleInterface *cell = cells->cellAt(0, column);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), cellText(model->index(0, shown.at(column))));
        QCOMPARE(cell->tableCellInterface()->columnIndex(), column);
        QCOMPARE(cell->tableCellInterface()->rowIndex(), 0);
        const QList<QAccessibleInterface *> header = cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(header.size(), 1);
        QCOMPARE(header.first()->text(QAccessible::Name), headers.at(column));
        QCOMPARE(cells->columnDescription(column), headers.at(column));
    }
    QVERIFY(!cells->cellAt(0, shown.size()));

    // Nothing of a hidden column anywhere: no cell, no header, no text.
    QStringList columnHeaders;
    const QList<QAccessibleInterface *> children = exposedChildren(table);
    QVERIFY(!QTest::currentTestFailed());
    for (QAccessibleInterface *child : children) {
        QVERIFY2(!child->text(QAccessible::Name).contains(HiddenId),
                 qPrintable(child->text(QAccessible::Name)));
        if (child->role() == QAccessible::ColumnHeader)
            columnHeaders << child->text(QAccessible::Name);
        else if (child->role() == QAccessible::Cell)
            QVERIFY(child->tableCellInterface()->columnIndex() >= 0
                    && child->tableCellInterface()->columnIndex() < shown.size());
        else
            QCOMPARE(child->role(), QAccessible::RowHeader);
    }
    QCOMPARE(columnHeaders, headers);

    // The view's focus event names its current cell by Qt's number: that
    // number is the cell's, which is also the table's focused child.
    const QModelIndex current = model->index(0, shown.last());
    view->setCurrentIndex(current);
    QAccessibleInterface *focused = table->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), cellText(current));
    QCOMPARE(table->child(viewNumber(view, current)), focused);
    QAccessibleEvent event(view, QAccessible::Focus);
    event.setChild(viewNumber(view, current));
    QCOMPARE(event.accessibleInterface(), focused);
    QVERIFY(focused->state().focused);

    // Picking a row through the table picks it in the window.
    QVERIFY(cells->selectRow(0));
    QVERIFY(view->selectionModel()->isRowSelected(0, QModelIndex()));
    QCOMPARE(cells->selectedRows(), QList<int>{0});
    QVERIFY(cells->cellAt(0, 0)->state().selected);
}

void TestAccessible::calendarSaysWeekdaysAndDates_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QDate>("day");
    // The first of the month on a Friday, on a Monday (the grid starts a
    // week before), on a Sunday.
    for (const bool entry : {true, false}) {
        const char *where = entry ? "saisie" : "Choisir un jour";
        for (const QDate &day : {QDate(2027, 1, 5), QDate(2027, 2, 14), QDate(2027, 8, 31)}) {
            QTest::addRow("%s, %s", where, qPrintable(day.toString(Qt::ISODate))) << entry << day;
        }
    }
}

void TestAccessible::calendarSaysWeekdaysAndDates()
{
    QFETCH(bool, entry);
    QFETCH(QDate, day);
    QCalendarWidget *calendar = nullptr;
    const std::unique_ptr<QWidget> window = calendarWindow(entry, &calendar);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    calendar->setSelectedDate(day);
    calendar->setCurrentPage(day.year(), day.month());
    QTableView *view = calendarView(calendar);
    QVERIFY(view);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    QVERIFY(table && table->tableInterface());
    QAccessibleTableInterface *cells = table->tableInterface();

    // The view's own headers are hidden: no "1", "2"... said.
    const QList<QAccessibleInterface *> children = exposedChildren(table);
    QVERIFY(!QTest::currentTestFailed());
    for (QAccessibleInterface *child : children)
        QCOMPARE(child->role(), QAccessible::Cell);

    // The weekdays' row says their names; the week numbers say they are.
    const int weekColumn = calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader
                               ? 0
                               : 1;
    QCOMPARE(cells->columnCount(), 7 + weekColumn);
    QCOMPARE(cells->rowCount(), 7);
    QStringList weekdays;
    for (int column = weekColumn; column < cells->columnCount(); ++column)
        weekdays << cells->cellAt(0, column)->text(QAccessible::Name);
    QCOMPARE(weekdays, (QStringList{QStringLiteral("lundi"), QStringLiteral("mardi"),
                                    QStringLiteral("mercredi"), QStringLiteral("jeudi"),
                                    QStringLiteral("vendredi"), QStringLiteral("samedi"),
                                    QStringLiteral("dimanche")}));
    if (weekColumn == 1)
        QVERIFY(cells->cellAt(1, 0)->text(QAccessible::Name).startsWith(QLatin1String("semaine ")));

    // The six weeks are 42 days in a row, each said as its date in words,
    // the days of the months before and after too.
    const QLocale locale;
    const QString firstName = cells->cellAt(1, weekColumn)->text(QAccessible::Name);
    QDate first;
    for (QDate d = QDate(day.year(), day.month(), 1).addDays(-7);
         d <= QDate(day.year(), day.month(), 1); d = d.addDays(1)) {
        if (locale.toString(d, QLocale::LongFormat) == firstName)
            first = d;
    }
    QVERIFY2(first.isValid(), qPrintable(firstName));
    QCOMPARE(first.dayOfWeek(), int(Qt::Monday));
    for (int week = 0; week < 6; ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            QCOMPARE(cells->cellAt(1 + week, weekColumn + weekday)->text(QAccessible::Name),
                     locale.toString(first.addDays(7 * week + weekday), QLocale::LongFormat));
        }
    }
    // The chosen day is the focused cell, named by the view's number.
    QAccessibleInterface *focused = table->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), locale.toString(day, QLocale::LongFormat));
    QCOMPARE(table->child(viewNumber(view, view->currentIndex())), focused);
}

void TestAccessible::calendarStillAnswersClicksAndKeys()
{
    QCalendarWidget *calendar = nullptr;
    const std::unique_ptr<QWidget> window = calendarWindow(true, &calendar);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QDate day(2027, 3, 10);
    calendar->setSelectedDate(day);
    QTableView *view = calendarView(calendar);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(view);
    QVERIFY(table && table->tableInterface());

    // A click on the cell that says "lundi 15 mars 2027" chooses that day.
    const QString wanted = QLocale().toString(QDate(2027, 3, 15), QLocale::LongFormat);
    QModelIndex target;
    for (int row = 0; row < view->model()->rowCount() && !target.isValid(); ++row) {
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            const QModelIndex index = view->model()->index(row, column);
            QAccessibleInterface *cell = table->child(viewNumber(view, index));
            if (cell && cell->text(QAccessible::Name) == wanted)
                target = index;
        }
    }
    QVERIFY(target.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(target).center());
    QCOMPARE(calendar->selectedDate(), QDate(2027, 3, 15));
    QCOMPARE(table->focusChild()->text(QAccessible::Name), wanted);

    // The arrows move the day, and the focused cell says the new one.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(calendar->selectedDate(), QDate(2027, 3, 16));
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(calendar->selectedDate(), QDate(2027, 3, 23));
    QCOMPARE(table->focusChild()->text(QAccessible::Name),
             QLocale().toString(QDate(2027, 3, 23), QLocale::LongFormat));
}

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
