// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's lists read a page at a time: on a table of several pages,
// every order and filter lists each alarm once, in the order the server
// sorts in, ties and accents included; "effacer" and "imprimer" work on
// rows of later pages.
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QSet>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include "alarmreader/alarmlistmodel.h"
#include "alarmreader/alarmpages.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/alarmtable.h"
#include "shared/dbworker.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/testdb.h"

namespace {

// Three and a half pages, two and a bit of them due.
const int Alarms = AlarmPages::PageSize * 7 / 2;

// Few family names, so that most rows tie with many others; accents and
// case that the column's collation folds, an empty name and no name.
const char *const FamilyNames[] = {"Élie",  "elie", "Dupont", "Durand", "",
                                   nullptr, "Ëlie", "dupont", "Lefèvre"};

QList<qlonglong> keysOf(const AlarmListModel &model)
{
    QList<qlonglong> keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.data(model.index(row, AlarmTable::ID_Primkey)).toLongLong();
    return keys;
}

// The whole list as the server sorts it in one statement, without pages.
QList<qlonglong> serverOrder(const QString &condition, const QString &orderBy)
{
    QSqlQuery q(TestDb::admin());
    const QString sql =
        QStringLiteral("SELECT ID_Primkey FROM Alarmes%1 ORDER BY %2")
            .arg(condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition, orderBy);
    if (!q.exec(sql))
        qFatal("%s: %s", qUtf8Printable(sql), qUtf8Printable(q.lastError().text()));
    QList<qlonglong> keys;
    while (q.next())
        keys << q.value(0).toLongLong();
    return keys;
}

} // namespace

class TestPaging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pagesFollowTheServer_data();
    void pagesFollowTheServer();
    void filters_data();
    void filters();
    void editedRowIsListedOnce();
    void effacerOnALaterPage();
    void imprimerReadsEveryPage();
    void imprimerWaitsOffTheWindowsThread();
    void imprimerPrintsNothingHalfRead();
};

void TestPaging::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("paging"));
}

void TestPaging::init()
{
    TestDb::emptyTables();
    // Days from two weeks ago to a week ahead, some without a day; texts
    // that tie too; marks NULL, 0, 1 and 2.
    QStringList values;
    for (int i = 0; i < Alarms; ++i) {
        const char *name = FamilyNames[i % (sizeof FamilyNames / sizeof *FamilyNames)];
        const QString day = i % 17 == 0 ? QStringLiteral("NULL")
                                        : QStringLiteral("'%1'").arg(TestDb::day(i % 21 - 14));
        const QString mark = i % 5 == 0 ? QStringLiteral("NULL") : QString::number(i % 3);
        values << QStringLiteral("('%1', %2, %3, '%4', 'P%5', %6)")
                      .arg(i % 4 == 0 ? QStringLiteral("même texte")
                                      : QStringLiteral("texte %1").arg(i % 40),
                           day,
                           name ? QStringLiteral("'%1'").arg(QString::fromUtf8(name))
                                : QStringLiteral("NULL"),
                           QStringLiteral("Prénom%1").arg(i % 3))
                      .arg(i % 60)
                      .arg(mark);
    }
    TestDb::exec(QStringLiteral("INSERT INTO Alarmes (TextAlarme, Alarm_Date, Nom, Prenom, "
                                "Alarm_IDDos, Alarm_valid) VALUES ")
                 + values.join(QLatin1Char(',')));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), Alarms);
}

void TestPaging::pagesFollowTheServer_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("orderBy");
    QTest::newRow("key order") << -1 << int(Qt::AscendingOrder) << QStringLiteral("ID_Primkey");
    for (const int column :
         {int(AlarmTable::TextAlarme), int(AlarmTable::Alarm_Date), int(AlarmTable::Nom),
          int(AlarmTable::Prenom), int(AlarmTable::Alarm_valid)}) {
        QString expression = QLatin1String(AlarmTable::columnName(AlarmTable::Column(column)));
        if (column == AlarmTable::TextAlarme)
            expression = QStringLiteral("LEFT(TextAlarme, 200)");
        QTest::addRow("%s ascending", AlarmTable::columnName(AlarmTable::Column(column)))
            << column << int(Qt::AscendingOrder) << expression + QStringLiteral(", ID_Primkey");
        QTest::addRow("%s descending", AlarmTable::columnName(AlarmTable::Column(column)))
            << column << int(Qt::DescendingOrder)
            << expression + QStringLiteral(" DESC, ID_Primkey DESC");
    }
}

// Page after page, each alarm once, in the server's own order; the first
// page alone is read when the list opens or is sorted.
void TestPaging::pagesFollowTheServer()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, orderBy);
    AlarmListModel model;
    QVERIFY(model.select());
    model.sort(column, Qt::SortOrder(order));
    QVERIFY(model.isRead());
    QCOMPARE(model.rowCount(), AlarmPages::PageSize);
    QVERIFY(model.canFetchMore());
    model.fetchMore();
    QCOMPARE(model.rowCount(), 2 * AlarmPages::PageSize);
    QVERIFY(model.fetchAll());
    QVERIFY(!model.canFetchMore());
    const QList<qlonglong> keys = keysOf(model);
    QCOMPARE(keys, serverOrder(QString(), orderBy));
    QCOMPARE(QSet<qlonglong>(keys.cbegin(), keys.cend()).size(), Alarms);
}

void TestPaging::filters_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("due");
    QTest::addColumn<bool>("unfiledOnly");
    QTest::addColumn<QString>("condition");
    const QString today = TestDb::day(0);
    QTest::newRow("due") << QString() << true << false
                         << QStringLiteral("Alarm_Date <= '%1'").arg(today);
    QTest::newRow("due, not filed")
        << QString() << true << true
        << QStringLiteral("Alarm_Date <= '%1' AND (Alarm_valid IS NULL OR Alarm_valid <> 1)")
               .arg(today);
    // The column's collation: "e" starts "Élie", "elie" and "Ëlie".
    QTest::newRow("accent folded")
        << QStringLiteral("e") << false << false << QStringLiteral("Nom LIKE 'e%'");
    QTest::newRow("accent typed") << QStringLiteral("Éli") << false << false
                                  << QStringLiteral("Nom LIKE 'eli%'");
    QTest::newRow("prefix and due")
        << QStringLiteral("du") << true << false
        << QStringLiteral("Nom LIKE 'du%' AND Alarm_Date <= '%1'").arg(today);
    QTest::newRow("matching nothing")
        << QStringLiteral("Zz") << false << false << QStringLiteral("Nom LIKE 'zz%'");
}

// The filter is a condition of the server's: the pages hold what the
// condition selects, and the count line the unfiled ones among them.
void TestPaging::filters()
{
    QFETCH(QString, prefix);
    QFETCH(bool, due);
    QFETCH(bool, unfiledOnly);
    QFETCH(QString, condition);
    AlarmFilter filter;
    filter.namePrefix = prefix;
    filter.unfiledOnly = unfiledOnly;
    if (due)
        filter.dueBy = QDate::currentDate();
    AlarmListModel model;
    model.setFilter(filter);
    for (const int column : {-1, int(AlarmTable::Nom)}) {
        model.sort(column, Qt::AscendingOrder);
        QVERIFY(model.isRead());
        QVERIFY(model.fetchAll());
        const QString by = column < 0 ? QStringLiteral("ID_Primkey")
                                      : QStringLiteral("Nom, ID_Primkey");
        const QList<qlonglong> expected = serverOrder(condition, by);
        QCOMPARE(keysOf(model), expected);
        QCOMPARE(model.patientIds().size(), expected.size());
        const int unfiled =
            TestDb::count(QStringLiteral("Alarmes"),
                          condition
                              + QStringLiteral(" AND (Alarm_valid IS NULL OR Alarm_valid <> 1)"));
        QCOMPARE(model.unfiledCount(), unfiled);
        if (expected.isEmpty()) {
            QCOMPARE(model.rowCount(), 0);
            QVERIFY(!model.canFetchMore());
        }
    }
}

// A row edited so that its sort value moves past the pages read is listed
// once, where it was; the count line follows the edited mark.
void TestPaging::editedRowIsListedOnce()
{
    AlarmListModel model;
    model.sort(AlarmTable::Nom, Qt::AscendingOrder);
    QCOMPARE(model.rowCount(), AlarmPages::PageSize);
    const int row = 3;
    const qlonglong key = model.data(model.index(row, AlarmTable::ID_Primkey)).toLongLong();
    const int unfiled = model.unfiledCount();
    const bool wasUnfiled = !model.isFiled(row);
    QVERIFY(model.setData(model.index(row, AlarmTable::Nom), QStringLiteral("Zola")));
    QVERIFY(model.setData(model.index(row, AlarmTable::Alarm_valid), wasUnfiled ? 1 : 0));
    QCOMPARE(model.unfiledCount(), unfiled + (wasUnfiled ? -1 : 1));
    QVERIFY(model.submit());
    QCOMPARE(model.unfiledCount(), unfiled + (wasUnfiled ? -1 : 1));
    QCOMPARE(model.data(model.index(row, AlarmTable::Nom)).toString(), QStringLiteral("Zola"));
    QVERIFY(model.fetchAll());
    const QList<qlonglong> keys = keysOf(model);
    QCOMPARE(keys.count(key), 1);
    QCOMPARE(keys.indexOf(key), row);
    QCOMPARE(QSet<qlonglong>(keys.cbegin(), keys.cend()).size(), Alarms);
}

// "effacer" on a row of the third page deletes that row's patient, asks
// about that patient, and the list is read again from its first page.
void TestPaging::effacerOnALaterPage()
{
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.model->canFetchMore());
    // As the view asks when the user scrolls to the bottom.
    w.tableView->scrollToBottom();
    QCoreApplication::processEvents();
    w.model->fetchAll();
    QCOMPARE(w.patientIds().size(), w.model->rowCount());
    const int due = TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_Date <= ?"),
                                  {TestDb::day(0)});
    QCOMPARE(w.model->rowCount(), due);
    QVERIFY(due > 2 * AlarmPages::PageSize);

    // Nothing picked: nothing asked, nothing deleted.
    BoxCatcher boxes;
    w.tableView->setCurrentIndex(w.model->index(due - 1, AlarmTable::TextAlarme));
    w.tableView->clearSelection();
    w.effacer();
    QVERIFY(boxes.boxes.isEmpty() && boxes.questions.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), Alarms);

    const int row = due - 2;
    const QString patient = w.patientIds().at(row);
    QCOMPARE(w.model->data(w.model->index(row, AlarmTable::Alarm_IDDos)).toString(), patient);
    const int patientAlarms = TestDb::count(QStringLiteral("Alarmes"),
                                            QStringLiteral("Alarm_IDDos = ?"), {patient});
    w.tableView->selectRow(row);
    boxes.answerQuestion(QStringLiteral("Effacer les alarmes"), QMessageBox::Yes);
    w.effacer();
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(boxes.questions.size(), 1);
    const QString asked = boxes.questions.first().text;
    QVERIFY2(asked.contains(QStringLiteral("(dossier %1)").arg(patient)), qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("%1 alarmes seront effacées").arg(patientAlarms)),
             qPrintable(asked));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = ?"), {patient}),
             0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), Alarms - patientAlarms);
    QCOMPARE(w.model->rowCount(), AlarmPages::PageSize);
    QVERIFY(!w.patientIds().contains(patient));
}

// "imprimer" prints the whole list, not the pages shown so far.
void TestPaging::imprimerReadsEveryPage()
{
    Lecturalarme w;
    w.show();
    QCOMPARE(w.model->rowCount(), AlarmPages::PageSize);
    int seen = 0;
    DialogDriver<QPrintPreviewDialog> driver([&](QPrintPreviewDialog *preview) {
        seen = w.model->rowCount();
        preview->reject();
    });
    BoxCatcher boxes;
    w.printButton->click();
    QCOMPARE(driver.seen, 1);
    QCOMPARE(seen, TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_Date <= ?"),
                                 {TestDb::day(0)}));
    QVERIFY(boxes.boxes.isEmpty());
}

// The pages not read yet wait for another workstation's lock on the table:
// they are read in the window's worker, so the window's own timers go on
// and it takes no action meanwhile ("effacer" clicked reaches nothing);
// once the lock goes, the whole list is printed.
void TestPaging::imprimerWaitsOffTheWindowsThread()
{
    const QString other = QStringLiteral("verrou");
    const int holdMs = 3000;
    int ticks = 0;
    int seen = 0;
    qint64 printMs = 0;
    {
        QSqlDatabase rival = TestDb::openNamed(other, TestDb::settings());
        QVERIFY2(rival.isOpen(), qPrintable(rival.lastError().text()));
        QSqlQuery q(rival);
        Lecturalarme w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.model->rowCount(), AlarmPages::PageSize);
        QVERIFY(q.exec(QStringLiteral("LOCK TABLES Alarmes WRITE")));
        QTimer tick;
        tick.setInterval(100);
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        bool released = false;
        QTimer::singleShot(holdMs, Qt::PreciseTimer, this,
                           [&] { released = q.exec(QStringLiteral("UNLOCK TABLES")); });
        w.tableView->selectRow(0);
        bool clicked = false;
        QTimer::singleShot(200, this, [&] {
            const QPoint at = w.pushButton_3->mapTo(&w, w.pushButton_3->rect().center());
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            clicked = true;
        });
        DialogDriver<QPrintPreviewDialog> driver([&](QPrintPreviewDialog *preview) {
            seen = w.model->rowCount();
            preview->reject();
        });
        BoxCatcher boxes(QMessageBox::No);
        QElapsedTimer clock;
        clock.start();
        tick.start();
        w.printButton->click();
        printMs = clock.elapsed();
        tick.stop();
        QVERIFY(released);
        QVERIFY(clicked);
        QCOMPARE(driver.seen, 1);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QVERIFY2(boxes.questions.isEmpty(), qPrintable(boxes.questions.value(0).text));
        rival.close();
    }
    QSqlDatabase::removeDatabase(other);
    qInfo("impression en attente de %d ms : %d tops de minuterie", int(printMs), ticks);
    QVERIFY2(printMs >= holdMs, qPrintable(QString::number(printMs)));
    QVERIFY2(ticks >= holdMs / 100 / 2, qPrintable(QString::number(ticks)));
    QCOMPARE(seen, TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_Date <= ?"),
                                 {TestDb::day(0)}));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), Alarms);
}

// A page that cannot be read (the worker's statements cut short while the
// table is locked) prints nothing: a box says why and the list keeps what
// it showed. The next "imprimer" reads the rest and prints the whole list.
void TestPaging::imprimerPrintsNothingHalfRead()
{
    const QString other = QStringLiteral("verrou");
    Lecturalarme w;
    w.show();
    QCOMPARE(w.model->rowCount(), AlarmPages::PageSize);
    const DbResult<void> limited = w.filingWorker()->run<DbResult<void>>([](Session &session) {
        DbResult<void> ensured = session.ensure();
        if (!ensured)
            return ensured;
        QSqlQuery set(session.database());
        if (!set.exec(QStringLiteral("SET SESSION max_statement_time = 0.3")))
            return DbResult<void>(DbError::from(set.lastError()));
        return DbResult<void>();
    });
    QVERIFY2(limited.ok(), qPrintable(limited.error().text()));
    int previews = 0;
    int seen = 0;
    DialogDriver<QPrintPreviewDialog> driver([&](QPrintPreviewDialog *preview) {
        ++previews;
        seen = w.model->rowCount();
        preview->reject();
    });
    {
        QSqlDatabase rival = TestDb::openNamed(other, TestDb::settings());
        QVERIFY2(rival.isOpen(), qPrintable(rival.lastError().text()));
        QSqlQuery q(rival);
        QVERIFY(q.exec(QStringLiteral("LOCK TABLES Alarmes WRITE")));
        BoxCatcher boxes;
        w.printButton->click();
        QVERIFY(q.exec(QStringLiteral("UNLOCK TABLES")));
        QCOMPARE(previews, 0);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("imprimer")),
                 qPrintable(boxes.boxes.first().text));
        QCOMPARE(w.model->rowCount(), AlarmPages::PageSize);
        QVERIFY(!w.model->isWhole());
        rival.close();
    }
    QSqlDatabase::removeDatabase(other);
    BoxCatcher boxes;
    w.printButton->click();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(previews, 1);
    QCOMPARE(seen, TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_Date <= ?"),
                                 {TestDb::day(0)}));
    QVERIFY(w.model->isWhole());
}

QTEST_MAIN(TestPaging)
#include "tst_paging.moc"
