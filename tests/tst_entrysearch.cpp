// SPDX-License-Identifier: GPL-3.0-or-later

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/patientlistmodel.h"
#include "shared/connection.h"
#include "shared/dbworker.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"

// The patient list of the entry dialog: rebuilt at every change of the name
// field, from the host's patient index on a real server.
class TestEntrySearch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of declaration, not of definition, and they all share
    // the patients inserted here. A test that changes the index must put it back for the ones
    // after it.
    void initTestCase();
    void narrowsAndWidensLetterByLetter();
    void typedCharacters_data();
    void typedCharacters();
    void erasedTextHidesRowsWithoutName();
    void keystrokeDropsThePickedRow();
    void columnsAndSelection();
    void listIsReadOnly();
    void replacedModelsAreFreed();
    void failedQueryIsSaidAndReadAgain_data();
    void failedQueryIsSaidAndReadAgain();
    void keysTypedAheadAreReadOnce();
    void windowAnswersWhileTheSearchWaits();

private:
    // Names as the view receives them, read through the proxy in its row order.
    static QStringList names(const Alarmedialog &d);
    static QStringList sorted(QStringList list);
};

void TestEntrySearch::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("entrysearch"));
    QVERIFY(TestDb::openProgram());
    // The names are chosen in groups: close neighbours such as Dupont, Dupond and Dupontel for
    // narrowing, apostrophes and backslashes for quoting. "A\\\\B" in the source is A, two
    // backslashes, B. S14 has a NULL name. The tests rely on these exact 14 rows, so adding a
    // patient changes the expected counts and lists.
    const QList<QPair<QString, QVariant>> patients{
        {QStringLiteral("S01"), QStringLiteral("Dupont")},
        {QStringLiteral("S02"), QStringLiteral("Dupond")},
        {QStringLiteral("S03"), QStringLiteral("Durand")},
        {QStringLiteral("S04"), QStringLiteral("Dubois")},
        {QStringLiteral("S05"), QStringLiteral("Dupontel")},
        {QStringLiteral("S06"), QStringLiteral("D'Artagnan")},
        {QStringLiteral("S07"), QStringLiteral("D'Arc")},
        {QStringLiteral("S08"), QStringLiteral("D''Alembert")},
        {QStringLiteral("S09"), QStringLiteral("Da Silva")},
        {QStringLiteral("S10"), QStringLiteral("A\\B")},
        {QStringLiteral("S11"), QStringLiteral("AB")},
        {QStringLiteral("S12"), QStringLiteral("A\\\\B")},
        {QStringLiteral("S13"), QStringLiteral("Martin")},
        {QStringLiteral("S14"), QVariant()},
    };
    for (const auto &p : patients)
        TestDb::insertPatient(p.first, p.second, QStringLiteral("Prénom ") + p.first);
}

namespace {

// The SELECT statements the dialog's search session has sent so far.
qlonglong selectsSent(Alarmedialog &d)
{
    // The counter belongs to a session, so it is read on the worker that runs the searches;
    // another connection would report its own figures. SHOW STATUS is not counted as a SELECT, so
    // measuring does not disturb the difference between two readings.
    const qlonglong sent = d.searchWorker()->run<qlonglong>([](Session &session) {
        QSqlQuery q(session.database());
        if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_select'")) || !q.next()) {
            qWarning("Com_select: %s", qUtf8Printable(q.lastError().text()));
            return qlonglong(-1);
        }
        // Each SHOW STATUS row is a name followed by a value, hence column 1.
        return q.value(1).toLongLong();
    });
    // QVERIFY cannot be used in a function that returns a value, and a -1 passed on would silently
    // falsify the differences. The run is stopped instead.
    if (sent < 0)
        qFatal("Com_select illisible");
    return sent;
}

// Posts the key of one character to the widget, as typed.
void postKey(QWidget *to, QChar c)
{
    // postEvent() only queues the event and takes ownership of it, so it must be allocated with
    // new. QTest::keyClick() would deliver the key at once, and no key could then be waiting
    // behind another. The field inserts the text of the event, so the key code can stay unknown.
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                                  QString(c)));
    QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown,
                                                  Qt::NoModifier, QString(c)));
}

} // namespace

void TestEntrySearch::keysTypedAheadAreReadOnce()
{
    // Keys that reach the queue while a list is being read, as when a user
    // types on over a slow server: the list is read once, for the text they
    // leave, and shows what typing them one at a time shows.
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.lineEdit->setFocus();
    // Taken once the window is up, so that reading the first list is not charged to the keys.
    const qlonglong before = selectsSent(d);
    for (const QChar c : QStringLiteral("Dup"))
        postKey(d.lineEdit, c);
    // All three letters are in the queue before the first is handled. Handled one by one they
    // would cost six SELECTs, for "D", "Du" and "Dup"; the check below expects two.
    QCoreApplication::processEvents();
    QCOMPARE(d.lineEdit->text(), QStringLiteral("Dup"));
    // One page: its end, then its rows.
    QCOMPARE(selectsSent(d) - before, 2);
    QCOMPARE(sorted(names(d)), sorted({QStringLiteral("Dupont"), QStringLiteral("Dupond"),
                                       QStringLiteral("Dupontel")}));

    // One key at a time, each is read.
    QTest::keyClick(d.lineEdit, Qt::Key_O);
    QTest::keyClick(d.lineEdit, Qt::Key_N);
    QTest::keyClick(d.lineEdit, Qt::Key_T);
    QCOMPARE(d.lineEdit->text(), QStringLiteral("Dupont"));
    // Two SELECTs for "Dup", then two each for "Dupo", "Dupon" and "Dupont": 2 + 3 * 2 = 8 since
    // the start.
    QCOMPARE(selectsSent(d) - before, 2 + 3 * 2);
    QCOMPARE(sorted(names(d)), sorted({QStringLiteral("Dupont"), QStringLiteral("Dupontel")}));
}

// The search waits on a server that holds the index locked: the window
// repaints and takes keys meanwhile, the list of the text typed first is
// never shown over the newer one, and the list read last is the field's.
void TestEntrySearch::windowAnswersWhileTheSearchWaits()
{
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.lineEdit->setFocus();
    const qlonglong before = selectsSent(d);
    // Held by a session of another thread for 300 ms, whatever this thread
    // does meanwhile.
    QSemaphore locked;
    std::unique_ptr<QThread> holder(QThread::create([&locked] {
        // A Qt SQL connection may be used only in the thread that opened it, so this thread opens
        // one under its own name.
        const QString name = QStringLiteral("entrysearch-lock");
        {
            // The inner block destroys the query and its database handle before removeDatabase(),
            // which must not be called while either is in use.
            const DbResult<void> opened = openConnection(name, TestDb::settings());
            QSqlQuery lock(QSqlDatabase::database(name));
            // Ending the thread quietly here would leave the test blocked for ever in acquire(),
            // so a failure stops the program.
            if (!opened || !lock.exec(QStringLiteral("LOCK TABLES IndexNomPrenom WRITE")))
                qFatal("LOCK TABLES: %s", qUtf8Printable(lock.lastError().text()));
            locked.release();
            QThread::msleep(300);
            lock.exec(QStringLiteral("UNLOCK TABLES"));
        }
        QSqlDatabase::removeDatabase(name);
    }));
    holder->start();
    locked.acquire();

    // What the window shows while it waits, every few milliseconds.
    QStringList shownPatterns;
    QStringList fieldTexts;
    int ticks = 0;
    QTimer watch;
    // The timer can fire during the search only if events are still processed, so the ticks
    // themselves show that the window is alive. Each text is noted only when it differs from the
    // last one, which turns many ticks into a short list of changes.
    connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        const QString shown = d.model->shownPattern();
        if (shownPatterns.isEmpty() || shownPatterns.constLast() != shown)
            shownPatterns << shown;
        if (fieldTexts.isEmpty() || fieldTexts.constLast() != d.lineEdit->text())
            fieldTexts << d.lineEdit->text();
    });
    watch.start(5);
    int paints = 0;
    // 100 ms falls well inside the 300 ms of the lock: "D" has been sent and cannot be answered
    // yet. The callback runs from the events processed while keyClick() below is still waiting.
    QTimer::singleShot(100, [&] {
        // Typed while "D" is read: taken by the field at once.
        postKey(d.lineEdit, QLatin1Char('u'));
        postKey(d.lineEdit, QLatin1Char('p'));
        // repaint() paints at once, unlike update(), which would only queue a request. The count
        // of 1 checked later shows that this point was reached.
        d.lineEdit->repaint();
        ++paints;
    });
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(d.lineEdit, 'D');
    // The key returns once the list of the last text typed is shown.
    QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    watch.stop();
    holder->wait();
    QCOMPARE(paints, 1);
    // At one tick every 5 ms, 250 ms would give about 50. Asking for 20 allows for a slow machine
    // but not for a window that was frozen during the wait.
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(d.lineEdit->text(), QStringLiteral("Dup"));
    // "Du" is absent because both letters are queued in the same callback and are taken between
    // two ticks of the watch.
    QCOMPARE(fieldTexts, (QStringList{QStringLiteral("D"), QStringLiteral("Dup")}));
    // The whole index until the list of "Dup", never the one of "D".
    QCOMPARE(shownPatterns, QStringList{QString()});
    // The watch is stopped by now, so the final pattern is read from the model directly.
    QCOMPARE(d.model->shownPattern(), PatientListModel::prefixPattern(QStringLiteral("Dup")));
    QCOMPARE(sorted(names(d)), sorted({QStringLiteral("Dupont"), QStringLiteral("Dupond"),
                                       QStringLiteral("Dupontel")}));
    // "D" once (it was sent before the keys came), then "Dup".
    QCOMPARE(selectsSent(d) - before, 2 + 2);
}

QStringList TestEntrySearch::names(const Alarmedialog &d)
{
    // A NULL name comes out as an empty string here, which is how erasedTextHidesRowsWithoutName()
    // looks for it.
    QStringList list;
    for (int row = 0; row < d.proxy->rowCount(); ++row)
        list << d.proxy->data(d.proxy->index(row, PatientIndex::FamilyNameColumn)).toString();
    return list;
}

// Takes its list by value and sorts the copy. Applied to both sides of a comparison, it makes the
// result independent of the server's collation, while duplicates and missing names still show.
QStringList TestEntrySearch::sorted(QStringList list)
{
    list.sort();
    return list;
}

void TestEntrySearch::narrowsAndWidensLetterByLetter()
{
    Alarmedialog d;
    // The list read on opening holds all 14 patients, the one without a name included.
    QCOMPARE(d.proxy->rowCount(), 14);
    const QStringList afterD{QStringLiteral("D''Alembert"), QStringLiteral("D'Arc"),
                             QStringLiteral("D'Artagnan"),  QStringLiteral("Da Silva"),
                             QStringLiteral("Dubois"),      QStringLiteral("Dupond"),
                             QStringLiteral("Dupont"),      QStringLiteral("Dupontel"),
                             QStringLiteral("Durand")};
    // In the server's order, by family name.
    const QStringList afterDu{QStringLiteral("Dubois"), QStringLiteral("Dupond"),
                              QStringLiteral("Dupont"), QStringLiteral("Dupontel"),
                              QStringLiteral("Durand")};
    const QStringList afterDup{QStringLiteral("Dupond"), QStringLiteral("Dupont"),
                               QStringLiteral("Dupontel")};
    const QStringList afterDupont{QStringLiteral("Dupont"), QStringLiteral("Dupontel")};
    const QStringList afterDupontel{QStringLiteral("Dupontel")};
    const QString typed = QStringLiteral("Dupontel");
    // After each letter of "Dupontel": "Dupo" and "Dupon" still hold Dupond.
    const QList<QStringList> expected{afterD,   afterDu,     afterDup,      afterDup,
                                      afterDup, afterDupont, afterDupontel, afterDupontel};
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClicks(d.lineEdit, typed.mid(i, 1));
        QCOMPARE(d.lineEdit->text(), typed.left(i + 1));
        // The server's own order is checked once, on "Du", where five plain names leave no doubt
        // about it. The other steps compare sorted lists, since the place of apostrophes and
        // spaces depends on the collation.
        if (i == 1)
            QCOMPARE(names(d), afterDu);
        QCOMPARE(sorted(names(d)), sorted(expected.at(i)));
    }
    // Goes back through the same lists. With i = 7 the Backspace leaves "Duponte", which must
    // match expected.at(6). The loop stops at "D"; the emptied field has a test of its own.
    for (int i = typed.size() - 1; i > 0; --i) {
        QTest::keyClick(d.lineEdit, Qt::Key_Backspace);
        QCOMPARE(d.lineEdit->text(), typed.left(i));
        QCOMPARE(sorted(names(d)), sorted(expected.at(i - 1)));
    }
}

void TestEntrySearch::typedCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("apostrophe in the name")
        << QStringLiteral("D'A")
        << QStringList{QStringLiteral("D'Arc"), QStringLiteral("D'Artagnan")};
    QTest::newRow("two apostrophes")
        << QStringLiteral("D''") << QStringList{QStringLiteral("D''Alembert")};
    // Typed quotes are part of the name sought. If they closed the SQL string, the condition would
    // hold for every patient and the list would be full instead of empty.
    QTest::newRow("quotes do not end the text") << QStringLiteral("' OR '1'='1") << QStringList{};
    QTest::newRow("double quote") << QStringLiteral("\"") << QStringList{};
    // The wildcard works inside the prefix, and the rest of the name stays free: "D%d" finds
    // Dupond and Durand, which have a d after the D, but not Dupont.
    QTest::newRow("percent: any run")
        << QStringLiteral("D%d") << QStringList{QStringLiteral("Dupond"), QStringLiteral("Durand")};
    // 13 of the 14 patients: NULL LIKE '%' is not true in SQL, so the one without a name is left
    // out.
    QTest::newRow("percent alone")
        << QStringLiteral("%")
        << QStringList{QStringLiteral("A\\B"),     QStringLiteral("A\\\\B"),
                       QStringLiteral("AB"),       QStringLiteral("D''Alembert"),
                       QStringLiteral("D'Arc"),    QStringLiteral("D'Artagnan"),
                       QStringLiteral("Da Silva"), QStringLiteral("Dubois"),
                       QStringLiteral("Dupond"),   QStringLiteral("Dupont"),
                       QStringLiteral("Dupontel"), QStringLiteral("Durand"),
                       QStringLiteral("Martin")};
    // The underscore stands for the d or the t. Dupontel is found too, since the text is matched
    // as the beginning of a name.
    QTest::newRow("underscore: one character")
        << QStringLiteral("Dupon_")
        << QStringList{QStringLiteral("Dupond"), QStringLiteral("Dupont"),
                       QStringLiteral("Dupontel")};
    QTest::newRow("underscore first")
        << QStringLiteral("_u")
        << QStringList{QStringLiteral("Dubois"), QStringLiteral("Dupond"), QStringLiteral("Dupont"),
                       QStringLiteral("Dupontel"), QStringLiteral("Durand")};
    // LIKE treats a backslash as an escape, so one passed on as typed would make this pattern find
    // AB. The row expects the name with one backslash, and neither AB nor the name with two.
    QTest::newRow("backslash then letter")
        << QStringLiteral("A\\B") << QStringList{QStringLiteral("A\\B")};
    QTest::newRow("backslash last")
        << QStringLiteral("A\\") << QStringList{QStringLiteral("A\\B"), QStringLiteral("A\\\\B")};
    QTest::newRow("two backslashes")
        << QStringLiteral("A\\\\") << QStringList{QStringLiteral("A\\\\B")};
    // The backslash is literal and the percent after it remains a wildcard, so both names that
    // begin with A and a backslash are found. Were the percent escaped, the search would look for
    // a real percent sign and find nothing.
    QTest::newRow("backslash before a wildcard")
        << QStringLiteral("A\\%") << QStringList{QStringLiteral("A\\B"), QStringLiteral("A\\\\B")};
    QTest::newRow("no match") << QStringLiteral("Zz") << QStringList{};
}

void TestEntrySearch::typedCharacters()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    Alarmedialog d;
    // The letters arrive one at a time, so each shorter text is searched on the way. The list
    // compared below must be that of the full text, with nothing left from "D" or "D'".
    QTest::keyClicks(d.lineEdit, typed);
    QCOMPARE(d.lineEdit->text(), typed);
    QCOMPARE(sorted(names(d)), sorted(found));
}

void TestEntrySearch::erasedTextHidesRowsWithoutName()
{
    Alarmedialog d;
    QCOMPARE(d.proxy->rowCount(), 14);
    QTest::keyClicks(d.lineEdit, QStringLiteral("M"));
    QCOMPARE(names(d), QStringList{QStringLiteral("Martin")});
    QTest::keyClick(d.lineEdit, Qt::Key_Backspace);
    QVERIFY(d.lineEdit->text().isEmpty());
    // One fewer than on opening. The emptied field is searched as a pattern that matches all
    // names, and a NULL name matches no pattern.
    QCOMPARE(d.proxy->rowCount(), 13);
    QVERIFY(!names(d).contains(QString()));
}

void TestEntrySearch::keystrokeDropsThePickedRow()
{
    Alarmedialog d;
    QTest::keyClicks(d.lineEdit, QStringLiteral("Du"));
    // selectRow() sets both the current index and the selection. Both must be gone after the next
    // key, otherwise a save could go to a patient who merely took over the row number.
    d.tableView->selectRow(1);
    QCOMPARE(d.tableView->currentIndex().row(), 1);
    QTest::keyClicks(d.lineEdit, QStringLiteral("p"));
    QVERIFY(!d.tableView->currentIndex().isValid());
    QVERIFY(!d.tableView->selectionModel()->hasSelection());
    d.tableView->selectRow(0);
    // Widening the list is checked as well as narrowing it: the picked row must go although its
    // patient is still among the results.
    QTest::keyClick(d.lineEdit, Qt::Key_Backspace);
    QVERIFY(!d.tableView->currentIndex().isValid());
    QVERIFY(!d.tableView->selectionModel()->hasSelection());
}

void TestEntrySearch::columnsAndSelection()
{
    Alarmedialog d;
    QTest::keyClicks(d.lineEdit, QStringLiteral("Dup"));
    for (const bool filtered : {true, false}) {
        // The second pass calls textenonchange() directly and expects the same visible columns and
        // selection settings as after typing.
        if (!filtered)
            d.textenonchange();
        QStringList shown;
        for (int c = 0; c < d.proxy->columnCount(); ++c) {
            if (!d.tableView->isColumnHidden(c))
                shown << d.proxy->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("FchGnrl_NomDos"), QStringLiteral("FchGnrl_Prenom"),
                              QStringLiteral("FchGnrl_DateNais")}));
        QCOMPARE(d.tableView->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(d.tableView->selectionMode(), QAbstractItemView::SingleSelection);
    }
}

void TestEntrySearch::listIsReadOnly()
{
    Alarmedialog d;
    d.show();
    // The window must be on screen, because the double click below is aimed at a cell through
    // visualRect() and needs a real layout.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTest::keyClicks(d.lineEdit, QStringLiteral("Martin"));
    QCOMPARE(d.proxy->rowCount(), 1);
    const QModelIndex cell = d.proxy->index(0, PatientIndex::FamilyNameColumn);
    QVERIFY(!(d.proxy->flags(cell) & Qt::ItemIsEditable));

    const QPoint centre = d.tableView->visualRect(cell).center();
    QTest::mouseDClick(d.tableView->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    // The expected warning has to be announced before the call that causes it. Qt Test also fails
    // the test if the message never comes, so this line checks that the view refused to open an
    // editor.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    d.tableView->edit(cell);
    QTest::keyClick(d.tableView, Qt::Key_F2);
    // An editor would be a child of the viewport.
    QVERIFY(d.tableView->viewport()->findChildren<QWidget *>().isEmpty());
    QVERIFY(!d.proxy->setData(cell, QStringLiteral("Modifié")));
    d.tableView->setFocus();
    // Typing on a focused cell and then pressing Return would open an editor and commit it in an
    // editable view. The name of S13 is then read from the server, to show that nothing was
    // written.
    QTest::keyClicks(d.tableView, QStringLiteral("Zorro"));
    QTest::keyClick(d.tableView, Qt::Key_Return);
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT FchGnrl_NomDos FROM IndexNomPrenom "
                                           "WHERE FchGnrl_IDDos = 'S13'"))
                 .toString(),
             QStringLiteral("Martin"));
}

void TestEntrySearch::replacedModelsAreFreed()
{
    Alarmedialog d;
    // A QPointer turns null when its object is destroyed, so the first model, proxy and selection
    // model can be watched without keeping them alive.
    QPointer<PatientListModel> firstModel = d.model;
    QPointer<QSortFilterProxyModel> firstProxy = d.proxy;
    QPointer<QItemSelectionModel> firstSelection = d.tableView->selectionModel();
    // Each round is two keystrokes, hence 80 changes of the field. Pairs that were not released
    // would pile up and show in the counts below.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClicks(d.lineEdit, QStringLiteral("D"));
        QTest::keyClick(d.lineEdit, Qt::Key_Backspace);
    }
    // The headers drop their own selection models through the event loop, to
    // which each keystroke returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(firstModel.isNull());
    QVERIFY(firstProxy.isNull());
    QVERIFY(firstSelection.isNull());
    // findChildren() searches the whole tree below the dialog, so a replaced model still owned by
    // it or by one of its widgets would be counted.
    QCOMPARE(d.findChildren<PatientListModel *>().size(), 1);
    QCOMPARE(d.findChildren<QSortFilterProxyModel *>().size(), 1);
    // The view's and its two headers' selection models, all on the current pair.
    const auto selections = d.tableView->findChildren<QItemSelectionModel *>();
    QCOMPARE(selections.size(), 3);
    for (const QItemSelectionModel *selection : selections)
        QCOMPARE(selection->model(), d.proxy);
    QCOMPARE(d.tableView->model(), d.proxy);
    QCOMPARE(d.proxy->sourceModel(), d.model);
    QCOMPARE(d.tableView->selectionModel()->model(), d.proxy);
}

void TestEntrySearch::failedQueryIsSaidAndReadAgain_data()
{
    // Whether the list that fails is the first one, read as the dialog
    // opens, or a typed search.
    QTest::addColumn<bool>("firstList");
    // 14 is the full index read on opening. 5 is the list of "Du", the text in the field by the
    // second attempt: Dubois, Dupond, Dupont, Dupontel and Durand.
    QTest::addColumn<int>("expectedRows");
    QTest::newRow("first list") << true << 14;
    QTest::newRow("typed search") << false << 5;
}

// A list that cannot be read says so in a box, never shows as an empty list
// alone; the box's "Réessayer" reads it again.
void TestEntrySearch::failedQueryIsSaidAndReadAgain()
{
    QFETCH(bool, firstList);
    QFETCH(int, expectedRows);
    // Held by pointer because the moment of construction differs: before the table is renamed for
    // a typed search, after it for the first list.
    std::unique_ptr<Alarmedialog> d;
    if (!firstList)
        d = std::make_unique<Alarmedialog>();
    TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom TO IndexNomPrenom_cache"));
    // Puts the table back if a check leaves the function early. Otherwise the tests that follow
    // would find no index.
    auto restore = qScopeGuard([] {
        TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom_cache TO IndexNomPrenom"));
    });

    // The first box is closed (OK): the list stays empty. The second one is
    // answered "Réessayer" once the table is back.
    QStringList titles;
    int shown = 0;
    QTimer answer;
    // A box holds up the code that opened it, so it is answered from a timer, which still fires in
    // the event loop of the box.
    connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            // A box may still be visible at a later tick. The mark keeps it from being counted and
            // answered twice.
            box->setProperty("answered", true);
            titles << box->windowTitle();
            QVERIFY(box->button(QMessageBox::Retry));
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Retry));
            if (++shown == 1) {
                box->button(QMessageBox::Ok)->click();
            } else {
                // The callback renames the table itself, so the guard is disarmed first; a second
                // rename would fail for want of its source table. The table must be back before
                // Retry is clicked, as that click starts the new reading.
                restore.dismiss();
                TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom_cache TO IndexNomPrenom"));
                box->button(QMessageBox::Retry)->click();
            }
        }
    });
    answer.start(20);
    LogCatcher log(lcEntry());
    if (firstList) {
        d = std::make_unique<Alarmedialog>();
        // On opening, the box may come after the constructor has returned, so the check waits for
        // it. In the typed case the key click returns once the box has been answered, and a plain
        // comparison is enough.
        QTRY_COMPARE(shown, 1);
    } else {
        QTest::keyClicks(d->lineEdit, QStringLiteral("D"));
        QCOMPARE(shown, 1);
    }
    QVERIFY(!log.messages().isEmpty());
    QCOMPARE(titles, QStringList{QStringLiteral("Recherche impossible")});
    QCOMPARE(d->proxy->rowCount(), 0);

    // Again, and "Réessayer" with the table back: the list is read.
    if (firstList) {
        // The new dialog is built before the assignment destroys the old one, so the two exist
        // together for a moment.
        d = std::make_unique<Alarmedialog>();
        QTRY_COMPARE(shown, 2);
    } else {
        // The field still holds the "D" of the failed search, so this letter makes it "Du".
        QTest::keyClicks(d->lineEdit, QStringLiteral("u"));
        QCOMPARE(shown, 2);
    }
    QCOMPARE(d->proxy->rowCount(), expectedRows);
    // Lets pending events run, so that a further box has a chance to show before the count is
    // checked again.
    QCoreApplication::processEvents();
    QCOMPARE(shown, 2);
}

QTEST_MAIN(TestEntrySearch)
#include "tst_entrysearch.moc"
