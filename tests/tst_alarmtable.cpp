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
    void columns_data();
    void columns();
    void primaryKeyAndAutoIncrement();
    void secondCreationIsRefusedAndKeepsRows();

private:
    QString database;
};

void TestAlarmTable::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    database = TestDb::createDatabase(QStringLiteral("alarmtable"), false);
    QVERIFY(TestDb::openDefault());
    QSqlQuery q{QSqlDatabase()};
    QVERIFY2(q.exec(QLatin1String(AlarmTable::CreateStatement)), qPrintable(q.lastError().text()));
}

void TestAlarmTable::columns_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("nullable");
    QTest::addColumn<QString>("collation");

    // Empty collation: none (not a text column); "*": the server's default.
    QTest::newRow("ID_Primkey") << 1 << QStringLiteral("bigint(20)") << QStringLiteral("NO")
                                << QStringLiteral("");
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
    QTest::newRow("Alarm_IDDos") << 7 << QStringLiteral("varchar(30)") << QStringLiteral("YES")
                                 << QStringLiteral("*");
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
    q.addBindValue(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(q.exec());
    QVERIFY2(q.next(), "column missing");
    QCOMPARE(q.value(0).toInt(), position);
    QCOMPARE(q.value(1).toString(), type);
    QCOMPARE(q.value(2).toString(), nullable);
    const QString actual = q.value(3).toString();
    if (collation == QLatin1String("*")) {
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
        QCOMPARE(actual, collation);
    }
    QCOMPARE(TestDb::count(QStringLiteral("information_schema.COLUMNS"),
                           QStringLiteral("TABLE_SCHEMA = ? AND TABLE_NAME = 'Alarmes'"),
                           {database}),
             8);
}

void TestAlarmTable::primaryKeyAndAutoIncrement()
{
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME) FROM "
                                           "information_schema.KEY_COLUMN_USAGE WHERE "
                                           "TABLE_SCHEMA = ? AND TABLE_NAME = 'Alarmes' AND "
                                           "CONSTRAINT_NAME = 'PRIMARY'"),
                            {database})
                 .toString(),
             QStringLiteral("ID_Primkey"));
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
    QCOMPARE(second, first + 1);
    QVERIFY(TestDb::scalar(QStringLiteral("SELECT Alarm_valid FROM Alarmes WHERE ID_Primkey = ?"),
                           {first})
                .isNull());
}

void TestAlarmTable::secondCreationIsRefusedAndKeepsRows()
{
    const int before = TestDb::count(QStringLiteral("Alarmes"));
    QVERIFY(before > 0);
    QSqlQuery q{QSqlDatabase()};
    QVERIFY(!q.exec(QLatin1String(AlarmTable::CreateStatement)));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), before);
}

QTEST_MAIN(TestAlarmTable)
#include "tst_alarmtable.moc"
