// SPDX-License-Identifier: GPL-3.0-or-later

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "shared/alarmtable.h"
#include "tests/support/testdb.h"

// The creation statement against a real server: the columns the other
// programs rely on, by position.
class TestAlarmTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void createStatementIsTheFixedText();
    void columns_data();
    void columns();
    void primaryKeyAndAutoIncrement();
    // Relies on the rows left by primaryKeyAndAutoIncrement(). Qt Test runs the slots in the order
    // declared here, and no init() empties the table between them.
    void secondCreationIsRefusedAndKeepsRows();
    void textsTravelAsUtf8_data();
    void textsTravelAsUtf8();
    void datesReadAlike_data();
    void datesReadAlike();

private:
    // The name createDatabase() gave, needed to pick this test's table out of information_schema,
    // which lists every database of the server.
    QString database;
};

void TestAlarmTable::initTestCase()
{
    // Stands before everything else because the lines below need a server.
    TESTDB_SKIP_WITHOUT_SERVER();
    // With false the database comes without the table: the statement under test has to create it
    // below, and it fails if Alarmes exists already.
    database = TestDb::createDatabase(QStringLiteral("alarmtable"), false);
    QVERIFY(TestDb::openProgram());
    QSqlQuery q{TestDb::program()};
    QVERIFY2(q.exec(QLatin1String(AlarmTable::createStatement())), qPrintable(q.lastError().text()));
}

// The statement is built from the columns' declaration: it must stay, to
// the byte, the one the installed databases were created with.
void TestAlarmTable::createStatementIsTheFixedText()
{
    // QByteArray makes this a comparison of content. Any difference counts, even the missing space
    // after a comma.
    QCOMPARE(QByteArray(AlarmTable::createStatement()),
             QByteArray("CREATE TABLE Alarmes (ID_Primkey BIGINT(20) NOT NULL AUTO_INCREMENT,"
                        "TextAlarme LONGTEXT COLLATE utf8_unicode_ci NULL,Alarm_Date DATE NULL,"
                        "Alarm_AlarmDate DATE NULL,Nom VARCHAR(50) COLLATE utf8_unicode_ci NULL,"
                        "Prenom VARCHAR(50) COLLATE utf8_unicode_ci NULL,Alarm_IDDos VARCHAR(30) "
                        "NULL,Alarm_valid BOOL NULL,PRIMARY KEY(ID_Primkey));"));
}

void TestAlarmTable::columns_data()
{
    // Positions count from 1, as in ORDINAL_POSITION. The name of each data row is itself the
    // column's name, which columns() looks up.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("nullable");
    QTest::addColumn<QString>("collation");

    // Empty collation: none (not a text column); "*": the server's default.
    QTest::newRow("ID_Primkey") << 1 << QStringLiteral("bigint(20)") << QStringLiteral("NO")
                                << QStringLiteral("");
    // The statement says utf8_unicode_ci; newer servers report that same collation under the
    // utf8mb3 name.
    QTest::newRow("TextAlarme") << 2 << QStringLiteral("longtext") << QStringLiteral("YES")
                                << QStringLiteral("utf8mb3_unicode_ci");
    QTest::newRow("Alarm_Date") << 3 << QStringLiteral("date") << QStringLiteral("YES")
                                << QStringLiteral("");
    QTest::newRow("Alarm_AlarmDate")
        << 4 << QStringLiteral("date") << QStringLiteral("YES") << QStringLiteral("");
    QTest::newRow("Nom") << 5 << QStringLiteral("varchar(50)") << QStringLiteral("YES")
                         << QStringLiteral("utf8mb3_unicode_ci");
    QTest::newRow("Prenom") << 6 << QStringLiteral("varchar(50)") << QStringLiteral("YES")
                            << QStringLiteral("utf8mb3_unicode_ci");
    // The only text column declared without a collation, so it takes the default of the database
    // it is created in.
    QTest::newRow("Alarm_IDDos") << 7 << QStringLiteral("varchar(30)") << QStringLiteral("YES")
                                 << QStringLiteral("*");
    // BOOL is only another word for TINYINT(1). The column can therefore hold marks other than 0
    // and 1, from -128 to 127.
    QTest::newRow("Alarm_valid") << 8 << QStringLiteral("tinyint(1)") << QStringLiteral("YES")
                                 << QStringLiteral("");
}

void TestAlarmTable::columns()
{
    QFETCH(int, position);
    QFETCH(QString, type);
    QFETCH(QString, nullable);
    QFETCH(QString, collation);
    QSqlQuery q(TestDb::admin());
    q.prepare(QStringLiteral("SELECT ORDINAL_POSITION, COLUMN_TYPE, IS_NULLABLE, COLLATION_NAME "
                             "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
                             "TABLE_NAME = 'Alarmes' AND COLUMN_NAME = ?"));
    q.addBindValue(database);
    // The tag of the data row serves as the column's name, so renaming a row makes its lookup fail
    // with "column missing".
    q.addBindValue(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(q.exec());
    QVERIFY2(q.next(), "column missing");
    QCOMPARE(q.value(0).toInt(), position);
    QCOMPARE(q.value(1).toString(), type);
    QCOMPARE(q.value(2).toString(), nullable);
    const QString actual = q.value(3).toString();
    if (collation == QLatin1String("*")) {
        // Asked of the server rather than written down, as the default differs between
        // installations.
        const QString serverDefault =
            TestDb::scalar(QStringLiteral("SELECT DEFAULT_COLLATION_NAME FROM "
                                          "information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                           {database})
                .toString();
        QCOMPARE(actual, serverDefault);
    } else if (collation.startsWith(QLatin1String("utf8mb3"))) {
        // Older servers name the same collation utf8_unicode_ci.
        QVERIFY2(actual == collation || actual == QLatin1String("utf8_unicode_ci"),
                 qPrintable(actual));
    } else {
        // COLLATION_NAME is NULL for a number or a date, and toString() turns that into the empty
        // text expected here.
        QCOMPARE(actual, collation);
    }
    // The data rows check eight columns by name; this count shows that there is no ninth.
    QCOMPARE(TestDb::count(QStringLiteral("information_schema.COLUMNS"),
                           QStringLiteral("TABLE_SCHEMA = ? AND TABLE_NAME = 'Alarmes'"),
                           {database}),
             8);
}

void TestAlarmTable::primaryKeyAndAutoIncrement()
{
    // GROUP_CONCAT would list the names of a key made of several columns, so the comparison also
    // shows that ID_Primkey is the whole key.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME) FROM "
                                           "information_schema.KEY_COLUMN_USAGE WHERE "
                                           "TABLE_SCHEMA = ? AND TABLE_NAME = 'Alarmes' AND "
                                           "CONSTRAINT_NAME = 'PRIMARY'"),
                            {database})
                 .toString(),
             QStringLiteral("ID_Primkey"));
    // STATISTICS has one row for each column of each index. A single row means that the primary
    // key is the only index the creation statement makes.
    QCOMPARE(TestDb::count(QStringLiteral("information_schema.STATISTICS"),
                           QStringLiteral("TABLE_SCHEMA = ? AND TABLE_NAME = 'Alarmes'"),
                           {database}),
             1);
    const qlonglong first = TestDb::insertAlarm(QStringLiteral("a"), TestDb::day(0),
                                                QStringLiteral("N"), QStringLiteral("P"),
                                                QStringLiteral("1"));
    const qlonglong second = TestDb::insertAlarm(QStringLiteral("b"), TestDb::day(0),
                                                 QStringLiteral("N"), QStringLiteral("P"),
                                                 QStringLiteral("1"));
    QVERIFY(first > 0);
    // The next number in sequence: nothing else inserts into this table between the two calls.
    QCOMPARE(second, first + 1);
    // An alarm inserted without a mark holds NULL, not 0. Conditions on Alarm_valid have to allow
    // for it, since NULL <> 1 is not true.
    QVERIFY(TestDb::scalar(QStringLiteral("SELECT Alarm_valid FROM Alarmes WHERE ID_Primkey = ?"),
                           {first})
                .isNull());
}

void TestAlarmTable::secondCreationIsRefusedAndKeepsRows()
{
    const int before = TestDb::count(QStringLiteral("Alarmes"));
    // On an empty table the comparison below would prove nothing about rows being kept.
    QVERIFY(before > 0);
    QSqlQuery q{TestDb::program()};
    // The statement has no IF NOT EXISTS, so creating the table again is an error, which lets a
    // caller notice that it was already there.
    QVERIFY(!q.exec(QLatin1String(AlarmTable::createStatement())));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), before);
}

// Every text reaches the table as its UTF-8 bytes and comes back as it was,
// bound or in the statement's text, read by a plain or a prepared statement
// (on Windows, Qt 5's driver once took code page 1252 for the session).
void TestAlarmTable::textsTravelAsUtf8_data()
{
    // Writing and reading vary separately, which gives four cases and shows which side goes wrong.
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("preparedRead");
    QTest::newRow("bound, plain read") << true << false;
    QTest::newRow("bound, prepared read") << true << true;
    QTest::newRow("in the text, plain read") << false << false;
    QTest::newRow("in the text, prepared read") << false << true;
}

void TestAlarmTable::textsTravelAsUtf8()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QFETCH(bool, bound);
    QFETCH(bool, preparedRead);
    // The Greek letters do not exist in code page 1252, and the accented ones have other bytes
    // there than in UTF-8. All of them fit in three bytes, the most a utf8mb3 column takes for a
    // character.
    const QString text = QStringLiteral("Contrôle tension, déjà vu, Ωμέγα");
    const QString nom = QStringLiteral("André-Ænéas");
    const QString prenom = QStringLiteral("Hélène");
    // The rows of all four cases stay in the table, so each needs its own identifier: bound with a
    // plain read gives U10, in the text with a prepared read U01.
    const QString id = QStringLiteral("U%1%2").arg(int(bound)).arg(int(preparedRead));
    QSqlQuery insert{TestDb::program()};
    if (bound) {
        QVERIFY(insert.prepare(QStringLiteral(
            "INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, "
            "Alarm_IDDos) VALUES (?, '2026-01-02', '2026-01-03', ?, ?, ?)")));
        insert.addBindValue(text);
        insert.addBindValue(nom);
        insert.addBindValue(prenom);
        insert.addBindValue(id);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    } else {
        // The texts hold no quote, so they can stand between quotes as they are. This arg() fills
        // all four markers in one pass and does not look for markers inside the inserted texts.
        QVERIFY2(insert.exec(QStringLiteral("INSERT INTO Alarmes (TextAlarme, Alarm_Date, "
                                            "Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos) VALUES "
                                            "('%1', '2026-01-02', '2026-01-03', '%2', '%3', '%4')")
                                 .arg(text, nom, prenom, id)),
                 qPrintable(insert.lastError().text()));
    }
    // HEX shows the bytes in the table. Reading the text alone is not enough: a wrong conversion
    // on the way in can be undone by the same one on the way out, and the text would still look
    // right.
    const QString select =
        QStringLiteral(
            "SELECT HEX(TextAlarme), HEX(Nom), HEX(Prenom), TextAlarme, Nom, Prenom FROM Alarmes "
            "WHERE Alarm_IDDos = '%1'")
            .arg(id);
    QSqlQuery q{TestDb::program()};
    // The driver fetches the results of prepared and plain statements in different ways, so the
    // same SELECT goes through both.
    if (preparedRead)
        QVERIFY(q.prepare(select) && q.exec());
    else
        QVERIFY(q.exec(select));
    QVERIFY2(q.next(), qPrintable(q.lastError().text()));
    // HEX gives capital letters and toHex() small ones, hence toUpper(): an é is C3A9 in both.
    QCOMPARE(q.value(0).toString(), QString::fromLatin1(text.toUtf8().toHex().toUpper()));
    QCOMPARE(q.value(1).toString(), QString::fromLatin1(nom.toUtf8().toHex().toUpper()));
    QCOMPARE(q.value(2).toString(), QString::fromLatin1(prenom.toUtf8().toHex().toUpper()));
    QCOMPARE(q.value(3).toString(), text);
    QCOMPARE(q.value(4).toString(), nom);
    QCOMPARE(q.value(5).toString(), prenom);
}

// DATE and DATETIME values read the same through a prepared statement as
// through a plain one, bound dates included.
void TestAlarmTable::datesReadAlike_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::newRow("plain") << false;
    QTest::newRow("prepared") << true;
}

void TestAlarmTable::datesReadAlike()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QFETCH(bool, prepared);
    // Each case inserts its own row, D0 for the plain read and D1 for the prepared one, so neither
    // finds the other's.
    QSqlQuery insert{TestDb::program()};
    QVERIFY2(insert.exec(
                 QStringLiteral(
                     "INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, "
                     "Alarm_IDDos) VALUES ('dates', '2026-12-21', '2027-02-28', 'N', 'P', 'D%1')")
                     .arg(int(prepared))),
             qPrintable(insert.lastError().text()));
    // The table has DATE columns only; the CAST supplies the DATETIME value to be read.
    const QString select = QStringLiteral(
        "SELECT Alarm_Date, Alarm_AlarmDate, CAST('2026-12-21 10:11:12' AS DATETIME), TextAlarme "
        "FROM Alarmes WHERE Alarm_IDDos = ? AND Alarm_AlarmDate >= ?");
    QSqlQuery q{TestDb::program()};
    if (prepared) {
        QVERIFY(q.prepare(select));
        q.addBindValue(QStringLiteral("D%1").arg(int(prepared)));
        // Bound as a QDate, not as text, so the driver's own conversion is tested too. The row's
        // Alarm_AlarmDate is that very day, and >= lets it through only if the date arrives
        // unshifted or earlier.
        q.addBindValue(QDate(2027, 2, 28));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    } else {
        QVERIFY(q.exec(QString(select)
                           .replace(QStringLiteral("= ?"), QStringLiteral("= 'D0'"))
                           .replace(QStringLiteral(">= ?"), QStringLiteral(">= '2027-02-28'"))));
    }
    QVERIFY2(q.next(), qPrintable(q.lastError().text()));
    // Checked apart from the value, so that a date read as NULL is reported as such and not as a
    // wrong day.
    QVERIFY(!q.value(0).isNull());
    QCOMPARE(q.value(0).toDate(), QDate(2026, 12, 21));
    QCOMPARE(q.value(1).toDate(), QDate(2027, 2, 28));
    // The time must come back to the second, with no shift between time zones: 10:11:12 stays
    // 10:11:12.
    QCOMPARE(q.value(2).toDateTime(), QDateTime(QDate(2026, 12, 21), QTime(10, 11, 12)));
    // A text read after the three dates shows that the column following them still arrives whole.
    QCOMPARE(q.value(3).toString(), QStringLiteral("dates"));
}

QTEST_MAIN(TestAlarmTable)
#include "tst_alarmtable.moc"
