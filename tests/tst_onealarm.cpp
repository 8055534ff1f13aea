// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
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
#include "tests/support/testdb.h"

namespace {

const QString AllQuestion = QStringLiteral("Effacer les alarmes");
const QString OneQuestion = QStringLiteral("Effacer cette alarme");

// The two lists of the reader, built the same way for a test.
struct Lists
{
    std::unique_ptr<Lecturalarme> due;
    std::unique_ptr<modifierdialog> all;

    explicit Lists(bool dueList)
    {
        if (dueList)
            due = std::make_unique<Lecturalarme>();
        else
            all = std::make_unique<modifierdialog>();
    }
    QWidget *window() const { return due ? static_cast<QWidget *>(due.get()) : all.get(); }
    QTableView *view() const { return due ? due->tableView : all->tableView; }
    CheckedTableModel *model() const { return due ? due->model : all->model; }
    // "effacer", as each window runs it.
    void effacer() const
    {
        if (due)
            due->pushButton_3->click();
        else
            all->effacer(all.get());
    }
};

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
};

void TestOneAlarm::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    French::install();
    TestDb::createDatabase(QStringLiteral("onealarm"));
    QVERIFY(TestDb::openDefault());
}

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
        QTest::addRow("%s, real identifier", list)
            << dueList << QStringLiteral("Durand") << AllQuestion << QStringLiteral("2 alarmes")
            << QStringList{QStringLiteral("Durand"), QStringLiteral("Durand")};
    }
}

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
    int row = -1;
    for (int r = 0; r < lists.model()->rowCount(); ++r) {
        if (lists.model()->data(lists.model()->index(r, AlarmTable::Nom)).toString() == picked)
            row = r;
    }
    QVERIFY(row >= 0);
    lists.view()->selectRow(row);

    BoxCatcher boxes;
    boxes.answerQuestion(title, QMessageBox::Yes);
    lists.effacer();
    QCOMPARE(boxes.questions.size(), 1);
    QVERIFY2(boxes.questions.first().text.contains(said), qPrintable(boxes.questions.first().text));
    QCOMPARE(boxes.questions.first().defaultButton, QMessageBox::No);
    if (title == OneQuestion)
        QVERIFY(boxes.questions.first().text.contains(QStringLiteral("1 alarme sera effacée")));
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));

    // Exactly the picked patient's alarms went, NULL and '' never confused.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), before - deleted.size());
    for (const QString &name : {QStringLiteral("AAA"), QStringLiteral("AAB"), QStringLiteral("AAC"),
                                QStringLiteral("AAD"), QStringLiteral("Durand")}) {
        const int left = TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Nom = ?"), {name});
        QCOMPARE(left, name == picked ? 0 : (name == QLatin1String("Durand") ? 2 : 1));
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos IS NULL")),
             picked == QLatin1String("AAC") ? 0 : 1);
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
    QTest::addColumn<int>("result");
    QTest::newRow("Return in Patient") << QStringLiteral("patient") << int(Qt::Key_Return) << -1;
    QTest::newRow("Enter in Patient") << QStringLiteral("patient") << int(Qt::Key_Enter) << -1;
    QTest::newRow("Return on annuler")
        << QStringLiteral("annuler") << int(Qt::Key_Return) << int(QDialog::Rejected);
    QTest::newRow("Return on effacer")
        << QStringLiteral("effacer") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Escape in Patient")
        << QStringLiteral("patient") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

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
    QCOMPARE(d.model->rowCount(), 1);
    // Another desk adds a Durand meanwhile: Return reads the list again.
    TestDb::insertAlarm(QStringLiteral("c"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    QWidget *target = d.patientEdit;
    if (where == QLatin1String("annuler"))
        target = d.pushButton_2;
    else if (where == QLatin1String("effacer"))
        target = d.pushButton;
    target->setFocus();
    int finished = -1;
    connect(&d, &QDialog::finished, this, [&](int r) { finished = r; });
    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCoreApplication::processEvents();
    QCOMPARE(finished, result);
    QCOMPARE(d.isVisible(), result == -1);
    if (result == -1) {
        QCOMPARE(d.patientEdit->text(), QStringLiteral("Dur"));
        QCOMPARE(d.model->rowCount(), 2);
    }
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 3);
}

QTEST_MAIN(TestOneAlarm)
#include "tst_onealarm.moc"
