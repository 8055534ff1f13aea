#include <QHeaderView>
#include <QSqlTableModel>
#include <QtTest>

#include "boxcatcher.h"
#include "lecturedialog.h"
#include "testdb.h"

// The due-alarm window on a real server.
class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void form_data();
    void form();
    void dueFilter();
    void columnsShownAndHidden();
    void emptyListHasHeaders();
    void effacerDeletesThePatientAndRereads();
    void effacerWithoutRowDoesNothing();
    void effacerFailureIsReported();
    void effacerIgnoresAnUnpickedCurrentRow();
    void refusedEditIsReported();
    void fermerClosesTheWindow();

private:
    static QStringList shownTexts(const Lecturalarme &w);
};

void TestReader::initTestCase()
{
    TestDb::createDatabase(QStringLiteral("reader"));
    QVERIFY(TestDb::openDefault());
}

void TestReader::init()
{
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
}

QStringList TestReader::shownTexts(const Lecturalarme &w)
{
    QStringList texts;
    for (int row = 0; row < w.model->rowCount(); ++row)
        texts << w.model->data(w.model->index(row, 1)).toString();
    texts.sort();
    return texts;
}

void TestReader::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::newRow("modifier") << QStringLiteral("pushButton") << QRect(20, 280, 80, 24) << QStringLiteral("modifier");
    QTest::newRow("voir toutes") << QStringLiteral("pushButton_2") << QRect(130, 280, 80, 24) << QStringLiteral("voir toutes");
    QTest::newRow("effacer") << QStringLiteral("pushButton_3") << QRect(230, 280, 80, 24) << QStringLiteral("effacer");
    QTest::newRow("fermer") << QStringLiteral("pushButton_4") << QRect(130, 320, 80, 24) << QStringLiteral("fermer");
    QTest::newRow("widget") << QStringLiteral("widget") << QRect(40, 10, 520, 213) << QStringLiteral("");
}

void TestReader::form()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    Lecturalarme w;
    QCOMPARE(w.objectName(), QStringLiteral("lecture_alarmes"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Lecture des Alarmes"));
    QCOMPARE(w.size(), QSize(700, 350));
    auto *child = w.findChild<QWidget *>(name);
    QVERIFY(child);
    QCOMPARE(child->parentWidget(), &w);
    QCOMPARE(child->geometry(), geometry);
    if (auto *button = qobject_cast<QPushButton *>(child))
        QCOMPARE(button->text(), text);
    // No layout of the window's own: a resize moves nothing.
    w.resize(1000, 700);
    QCOMPARE(child->geometry(), geometry);
    QCOMPARE(w.tableView->parentWidget(), w.widget);
    QCOMPARE(w.verticalLayout->count(), 2);
    QVERIFY(w.verticalLayout->itemAt(0)->spacerItem());
    QCOMPARE(w.verticalLayout->itemAt(1)->widget(), w.tableView);
}

void TestReader::dueFilter()
{
    TestDb::insertAlarm(QStringLiteral("hier"), TestDb::day(-1), QStringLiteral("A"),
                        QStringLiteral("a"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("aujourd'hui"), TestDb::day(0), QStringLiteral("B"),
                        QStringLiteral("b"), QStringLiteral("P2"));
    TestDb::insertAlarm(QStringLiteral("demain"), TestDb::day(1), QStringLiteral("C"),
                        QStringLiteral("c"), QStringLiteral("P3"));
    TestDb::insertAlarm(QStringLiteral("sans date"), QVariant(), QStringLiteral("D"),
                        QStringLiteral("d"), QStringLiteral("P4"));
    TestDb::insertAlarm(QStringLiteral("déjà classée"), TestDb::day(-3), QStringLiteral("E"),
                        QStringLiteral("e"), QStringLiteral("P5"), 1);
    Lecturalarme w;
    QCOMPARE(shownTexts(w), (QStringList{QStringLiteral("aujourd'hui"),
                                         QStringLiteral("déjà classée"),
                                         QStringLiteral("hier")}));
    QCOMPARE(w.dossiers().size(), 3);
    for (int row = 0; row < w.model->rowCount(); ++row) {
        const bool filed = w.model->data(w.model->index(row, 1)).toString()
                           == QStringLiteral("déjà classée");
        QCOMPARE(w.model->data(w.model->index(row, 7)).toInt(), filed ? 1 : 0);
        QCOMPARE(w.model->data(w.model->index(row, 7)).isNull(), !filed);
        QCOMPARE(w.dossiers().at(row), w.model->data(w.model->index(row, 6)).toString());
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
    for (int c = 0; c < w.model->columnCount(); ++c) {
        if (!w.tableView->isColumnHidden(c))
            shown << w.model->headerData(c, Qt::Horizontal).toString();
    }
    QCOMPARE(shown, expectedShown);
    QVERIFY(w.tableView->isColumnHidden(0));
    QVERIFY(w.tableView->isColumnHidden(3));
    QVERIFY(w.tableView->isColumnHidden(6));
    QCOMPARE(w.tableView->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w.tableView->selectionMode(), QAbstractItemView::SingleSelection);
}

void TestReader::emptyListHasHeaders()
{
    TestDb::insertAlarm(QStringLiteral("futur"), TestDb::day(30), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    QCOMPARE(w.model->rowCount(), 0);
    QCOMPARE(w.model->columnCount(), 8);
    QVERIFY(w.dossiers().isEmpty());
}

void TestReader::effacerDeletesThePatientAndRereads()
{
    const QString patient = QStringLiteral("D'Artagnan\\01");
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(-2), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient);
    TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(0), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient);
    TestDb::insertAlarm(QStringLiteral("futur"), TestDb::day(20), QStringLiteral("D'Artagnan"),
                        QStringLiteral("Charles"), patient, 1);
    // Identifiers that a match on a mangled or cut identifier would also take.
    TestDb::insertAlarm(QStringLiteral("autre"), TestDb::day(0), QStringLiteral("D"),
                        QStringLiteral("x"), QStringLiteral("D"));
    TestDb::insertAlarm(QStringLiteral("proche"), TestDb::day(0), QStringLiteral("D"),
                        QStringLiteral("y"), QStringLiteral("D''Artagnan\\01"));
    Lecturalarme w;
    QCOMPARE(w.model->rowCount(), 4);
    const int row = w.dossiers().indexOf(patient);
    QVERIFY(row >= 0);
    w.tableView->setCurrentIndex(w.model->index(row, 1));
    w.effacer();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = ?"), {patient}),
             0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 2);
    QCOMPARE(shownTexts(w), (QStringList{QStringLiteral("autre"), QStringLiteral("proche")}));
    QCOMPARE(w.dossiers().size(), 2);
    QVERIFY(!w.dossiers().contains(patient));
}

void TestReader::effacerWithoutRowDoesNothing()
{
    {
        Lecturalarme empty;
        empty.effacer();
    }
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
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
    w.tableView->setCurrentIndex(w.model->index(0, 1));
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    BoxCatcher boxes;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("effacer.*")));
    w.effacer();
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Suppression impossible"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Alarmes")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

void TestReader::effacerIgnoresAnUnpickedCurrentRow()
{
    TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    Lecturalarme w;
    // What the view does when it takes the focus: a current row, not selected.
    w.tableView->selectionModel()->setCurrentIndex(w.model->index(0, 1),
                                                   QItemSelectionModel::NoUpdate);
    QVERIFY(w.tableView->currentIndex().isValid());
    w.effacer();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

void TestReader::refusedEditIsReported()
{
    const qlonglong id = TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0),
                                             QStringLiteral("Nom"), QStringLiteral("P"),
                                             QStringLiteral("ID"));
    Lecturalarme w;
    BoxCatcher boxes;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(w.model->setData(w.model->index(0, 4), QString(51, QLatin1Char('x'))));
    QVERIFY(!w.model->submit());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Modification refusée"));
    QCOMPARE(w.model->data(w.model->index(0, 4)).toString(), QStringLiteral("Nom"));
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Nom FROM Alarmes WHERE ID_Primkey = ?"), {id})
                 .toString(),
             QStringLiteral("Nom"));
    // A valid edit afterwards is stored.
    QVERIFY(w.model->setData(w.model->index(0, 4), QStringLiteral("Autre")));
    QVERIFY(w.model->submit());
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Nom FROM Alarmes WHERE ID_Primkey = ?"), {id})
                 .toString(),
             QStringLiteral("Autre"));
}

void TestReader::fermerClosesTheWindow()
{
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(TestReader)
#include "tst_reader.moc"
