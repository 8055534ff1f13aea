// SPDX-License-Identifier: GPL-3.0-or-later

#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/patientlistmodel.h"
#include "shared/boxes.h"
#include "shared/session.h"
#include "tests/support/testdb.h"
#include "tests/tools/relay.h"

// The exchanges with the server of the entry dialog's search, counted by
// the relay between the programs and the test server: a keystroke, and the
// next page as the list scrolls, cost one each, on the project's schema and
// on an index sorted on another column than the searched one.
class TestSearchTurns : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void onePagePerExchange_data();
    void onePagePerExchange();

private:
    Relay relay;
};

namespace {

// More patients of each letter than a page holds, so that each page is
// bounded by its end.
const int PatientsPerName = PatientListModel::PageSize + 20;

} // namespace

void TestSearchTurns::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("searchturns"));
    for (int i = 0; i < PatientsPerName; ++i) {
        for (const QString &name : {QStringLiteral("Durand"), QStringLiteral("Dupont")})
            TestDb::insertPatient(
                QStringLiteral("%1%2").arg(name.left(3)).arg(i, 3, 10, QLatin1Char('0')), name,
                QStringLiteral("P%1").arg(i % 7));
    }
    QVERIFY(relay.start(TestDb::settings().port));
    ConnectionSettings through = TestDb::settings();
    through.hostName = QStringLiteral("127.0.0.1");
    through.port = relay.port();
    QVERIFY(CreateConnection(through));
}

void TestSearchTurns::init()
{
    if (QByteArray(QTest::currentDataTag()) != "sorted apart")
        return;
    // The list sorted on a column of its own, the second.
    TestDb::exec(QStringLiteral(
        "ALTER TABLE IndexNomPrenom ADD COLUMN FchGnrl_Nom VARCHAR(80) NULL AFTER FchGnrl_IDDos, "
        "ADD INDEX idx_nom (FchGnrl_Nom)"));
    TestDb::exec(QStringLiteral("UPDATE IndexNomPrenom SET FchGnrl_Nom = UPPER(FchGnrl_NomDos)"));
}

void TestSearchTurns::cleanup()
{
    if (QByteArray(QTest::currentDataTag()) == "sorted apart")
        TestDb::exec(QStringLiteral("ALTER TABLE IndexNomPrenom DROP COLUMN FchGnrl_Nom"));
}

void TestSearchTurns::onePagePerExchange_data()
{
    QTest::addColumn<bool>("sortedApart");
    QTest::newRow("own schema") << false;
    QTest::newRow("sorted apart") << true;
}

void TestSearchTurns::onePagePerExchange()
{
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The first key opens the search's own session.
    QTest::keyClick(d.lineEdit, 'D');
    QCOMPARE(d.proxy->rowCount(), int(PatientListModel::PageSize));

    for (const char key : {'u', 'r', '\b', '\b'}) {
        const qint64 before = relay.turns();
        if (key == '\b')
            QTest::keyClick(d.lineEdit, Qt::Key_Backspace);
        else
            QTest::keyClick(d.lineEdit, key);
        QCOMPARE(relay.turns() - before, 1);
        QVERIFY(d.proxy->rowCount() > 0);
    }
    QCOMPARE(d.lineEdit->text(), QStringLiteral("D"));
    QCOMPARE(d.model->shownPattern(), PatientListModel::prefixPattern(QStringLiteral("D")));

    // Scrolling down: the next page, in the search's worker.
    const qint64 before = relay.turns();
    d.tableView->scrollToBottom();
    QTRY_VERIFY(d.proxy->rowCount() > PatientListModel::PageSize);
    QTRY_VERIFY(!d.model->isFetching());
    QCOMPARE(relay.turns() - before, 1);
    QCOMPARE(d.proxy->rowCount(), 2 * int(PatientListModel::PageSize));
}

QTEST_MAIN(TestSearchTurns)
#include "tst_searchturns.moc"
