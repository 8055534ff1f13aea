// SPDX-License-Identifier: GPL-3.0-or-later
// The statements of the reader's lists, without a model or a window: pages
// and counts as the server holds them, an edit written or refused with the
// server's words and nothing stored, the read-back of an alarm gone, a list
// that cannot be read said so, and the due days an edit may store.
#include <QSqlQuery>
#include <QtTest>

#include "alarmreader/alarmrows.h"
#include "shared/alarmtable.h"
#include "tests/support/testdb.h"

namespace {

// The keys of the rows, in their order.
QList<qlonglong> keysOf(const QVector<AlarmRows::Values> &rows)
{
    QList<qlonglong> keys;
    for (const AlarmRows::Values &values : rows)
        keys << values.at(AlarmTable::ID_Primkey).toLongLong();
    return keys;
}

// Every other alarm, whole, as one text.
QVariant othersThan(qlonglong key)
{
    // CONCAT_WS leaves out a NULL argument with its separator, where CONCAT would make the whole
    // row NULL. The ORDER BY makes two calls comparable, since GROUP_CONCAT promises no order
    // without one.
    return TestDb::scalar(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', ID_Primkey, "
                                         "TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, "
                                         "Alarm_IDDos, Alarm_valid) ORDER BY ID_Primkey) FROM "
                                         "Alarmes WHERE ID_Primkey <> ?"),
                          {key});
}

} // namespace

// Runs the reader's statements against a real server. init() puts the same five alarms back before
// each test function and each of its data rows, so a test may edit, delete or rename without
// undoing its changes in the rows. The data tables name alarms by their position in keys, and the
// tests turn the positions into the server's keys.
class TestAlarmRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pages_data();
    void pages();
    void writes_data();
    void writes();
    void readBackOfAnAlarmGone();
    void unreadableListSaysWhy();
    void dayRefusal_data();
    void dayRefusal();

private:
    // Keys of the fixture's alarms, in insertion order.
    QList<qlonglong> keys;
};

void TestAlarmRows::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("alarmrows"));
    QVERIFY(TestDb::openProgram());
}

// Due yesterday (not filed), today (filed), today (mark 2, not filed),
// tomorrow (not filed), without a day.
void TestAlarmRows::init()
{
    TestDb::emptyTables();
    // Position 0 is the alarm writes() edits. Its name "Dupont" and its day, yesterday, are what
    // the table must still hold after a refused edit, so changing them here changes writes_data().
    keys = {TestDb::insertAlarm(QStringLiteral("hier"), TestDb::day(-1), QStringLiteral("Dupont"),
                                QStringLiteral("Anne"), QStringLiteral("P1")),
            TestDb::insertAlarm(QStringLiteral("classée"), TestDb::day(0), QStringLiteral("Durand"),
                                QStringLiteral("Paul"), QStringLiteral("P2"), 1),
            TestDb::insertAlarm(QStringLiteral("marque 2"), TestDb::day(0), QStringLiteral("dupond"),
                                QStringLiteral("Marc"), QStringLiteral("P3"), 2),
            TestDb::insertAlarm(QStringLiteral("demain"), TestDb::day(1), QStringLiteral("Martin"),
                                QStringLiteral("Léa"), QStringLiteral("P4")),
            TestDb::insertAlarm(QStringLiteral("sans jour"), QVariant(), QStringLiteral("Dupont"),
                                QStringLiteral("Luc"), QStringLiteral("P5"))};
}

void TestAlarmRows::pages_data()
{
    QTest::addColumn<QDate>("dueBy");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("unfiledOnly");
    // Positions in keys, not database keys, which are known only once init() has inserted the
    // rows.
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<int>("unfiled");
    const QDate today = QDate::currentDate();
    // An invalid QDate sets no limit, so the alarm without a day is listed too. Of the five, only
    // position 1 has mark 1, which leaves 4 not filed.
    QTest::newRow("every alarm") << QDate() << QString() << false << QList<int>{0, 1, 2, 3, 4} << 4;
    // The day itself is included. Position 3 is due tomorrow, and position 4 has a NULL day, which
    // no comparison lets through. Positions 0 and 2 are the 2 not filed.
    QTest::newRow("due today") << today << QString() << false << QList<int>{0, 1, 2} << 2;
    // Only mark 1 means filed: position 2 stays in the list with its mark 2, just as position 0
    // does with none.
    QTest::newRow("due, not filed") << today << QString() << true << QList<int>{0, 2} << 2;
    // "dupond" at position 2 matches because the column's collation ignores case; "Durand" and
    // "Martin" do not. None of the three found has mark 1, hence 3.
    QTest::newRow("names starting Dup")
        << QDate() << QStringLiteral("Dup") << false << QList<int>{0, 2, 4} << 3;
    QTest::newRow("nothing") << today.addYears(-1) << QString() << false << QList<int>{} << 0;
}

// The first page and its count of alarms not filed come in one request;
// the page after a row holds the rows that follow it, in key order.
void TestAlarmRows::pages()
{
    QFETCH(QDate, dueBy);
    QFETCH(QString, prefix);
    QFETCH(bool, unfiledOnly);
    QFETCH(QList<int>, listed);
    QFETCH(int, unfiled);
    AlarmFilter filter;
    filter.dueBy = dueBy;
    filter.namePrefix = prefix;
    filter.unfiledOnly = unfiledOnly;
    QList<qlonglong> expected;
    for (const int i : listed)
        expected << keys.at(i);

    Session &session = Session::program();
    // A null cursor asks for the first page, and the last argument asks for the count of alarms
    // not filed along with it.
    const DbResult<AlarmRows::Page> first = AlarmRows::readPage(session, filter, AlarmOrder(),
                                                                nullptr, true);
    QVERIFY2(first.ok(), qPrintable(first.error().text()));
    QCOMPARE(keysOf(first->rows), expected);
    QCOMPARE(first->unfiled, unfiled);
    // Each row is as wide as the table, so its values can be indexed by AlarmTable::Column, as
    // keysOf() does.
    for (const AlarmRows::Values &values : first->rows)
        QCOMPARE(values.size(), int(AlarmTable::ColumnCount));

    const DbResult<qlonglong> counted = AlarmRows::count(session, filter);
    QVERIFY(counted.ok());
    QCOMPARE(counted.value(), qlonglong(expected.size()));

    // The cursor below is made from the first row, and first() must not be called on an empty
    // vector.
    if (first->rows.isEmpty())
        return;
    // Taking the first row as the end of a page makes the rest of the list the next page: for
    // "every alarm" that is positions 1 to 4.
    const AlarmPages::Cursor cursor = AlarmPages::cursorAfter(AlarmOrder(), first->rows.first());
    const DbResult<AlarmRows::Page> next = AlarmRows::readPage(session, filter, AlarmOrder(),
                                                               &cursor, false);
    QVERIFY(next.ok());
    QCOMPARE(keysOf(next->rows), expected.mid(1));
    // The count was not asked for here, so it stays 0 even when unfiled alarms follow; in "every
    // alarm" there are three of them.
    QCOMPARE(next->unfiled, 0);
}

void TestAlarmRows::writes_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("stored");
    // What the column holds afterwards, cut to ten characters: the new value if it was stored,
    // else the one init() gave.
    QTest::addColumn<QString>("held");
    QTest::newRow("text") << int(AlarmTable::TextAlarme) << QVariant(QStringLiteral("l'été \"x\""))
                          << true << QStringLiteral("l'été \"x\"");
    // QString() is a null string, which could end up as NULL in the table. The IS NULL count in
    // writes() is what tells the two apart.
    QTest::newRow("emptied text is the empty text")
        << int(AlarmTable::TextAlarme) << QVariant(QString()) << true << QString();
    QTest::newRow("day") << int(AlarmTable::Alarm_Date) << QVariant(QDate(2026, 3, 15)) << true
                         << QStringLiteral("2026-03-15");
    QTest::newRow("filed mark") << int(AlarmTable::Alarm_valid) << QVariant(1) << true
                                << QStringLiteral("1");
    // One character too many must be refused, not cut to fit: the name stays "Dupont".
    QTest::newRow("name longer than its column")
        << int(AlarmTable::Nom) << QVariant(QString(AlarmTable::NomLength + 1, QLatin1Char('n')))
        << false << QStringLiteral("Dupont");
    QTest::newRow("text as a day")
        << int(AlarmTable::Alarm_Date) << QVariant(QStringLiteral("pas un jour")) << false
        << TestDb::day(-1);
}

// One statement writes the edit, or the server refuses it: then its words
// are given and the table holds what it held.
void TestAlarmRows::writes()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(bool, stored);
    QFETCH(QString, held);
    // Taken before the write and compared at the end, to show that the statement reached no alarm
    // but the one it names.
    const QVariant others = othersThan(keys.first());
    Session &session = Session::program();
    QVERIFY(AlarmRows::readyToWrite(session).ok());
    const DbResult<void> written = AlarmRows::write(session, keys.first(), {{column, value}});
    QCOMPARE(written.ok(), stored);
    QCOMPARE(written.error().text().isEmpty(), stored);

    // A placeholder can stand for a value but not for a column, so the name goes into the
    // statement's text.
    const QString name = QLatin1String(AlarmTable::columnName(AlarmTable::Column(column)));
    const QVariant inTable =
        TestDb::scalar(QStringLiteral("SELECT %1 FROM Alarmes WHERE ID_Primkey = ?").arg(name),
                       {keys.first()});
    // Ten characters are the length of a day such as 2026-03-15, so a time after it would not
    // matter. The longest text expected here, l'été "x", has nine.
    QCOMPARE(inTable.toString().left(10), held);
    // NULL and the empty text both read as an empty QString above; only this count shows that no
    // NULL was written.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"),
                           QStringLiteral("ID_Primkey = ? AND %1 IS NULL").arg(name),
                           {keys.first()}),
             0);

    const DbResult<AlarmRows::Stored> back = AlarmRows::readBack(session, keys.first());
    QVERIFY(back.ok());
    QVERIFY(back->found);
    QCOMPARE(back->values.size(), int(AlarmTable::ColumnCount));
    QCOMPARE(back->values.at(column).toString().left(10), held);
    QCOMPARE(othersThan(keys.first()), others);
}

void TestAlarmRows::readBackOfAnAlarmGone()
{
    // An alarm that is gone is a successful read with found false. A failed read, as in
    // unreadableListSaysWhy(), is not ok() at all.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes WHERE ID_Primkey = ?"), {keys.at(1)});
    const DbResult<AlarmRows::Stored> back = AlarmRows::readBack(Session::program(), keys.at(1));
    QVERIFY(back.ok());
    QVERIFY(!back->found);
    QVERIFY(back->values.isEmpty());
}

// A list that cannot be read is no empty list: the page says it failed and
// why, and so does the count.
void TestAlarmRows::unreadableListSaysWhy()
{
    // With the table away, each statement on Alarmes fails on the server while the connection
    // itself still works.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO AlarmesAway"));
    Session &session = Session::program();
    const DbResult<AlarmRows::Page> page = AlarmRows::readPage(session, AlarmFilter(), AlarmOrder(),
                                                               nullptr, true);
    const DbResult<qlonglong> counted = AlarmRows::count(session, AlarmFilter());
    const DbResult<AlarmRows::Stored> back = AlarmRows::readBack(session, keys.first());
    // The table must be back before the first check: a failing QVERIFY returns at once, and the
    // next init() would then find no Alarmes to empty.
    TestDb::exec(QStringLiteral("RENAME TABLE AlarmesAway TO Alarmes"));
    // A failure holds no rows at all.
    QVERIFY(!page.ok());
    QVERIFY(page.error().error.isValid());
    QVERIFY(!counted.ok());
    QVERIFY(counted.error().error.isValid());
    QVERIFY(!back.ok());
}

void TestAlarmRows::dayRefusal_data()
{
    QTest::addColumn<QVariant>("value");
    // Empty: stored; else the day the refusal names.
    QTest::addColumn<QString>("named");
    // Both bounds belong to the range: 01/01/1900 and 31/12/2199 are accepted, and the day on
    // either side is refused.
    QTest::newRow("first day") << QVariant(QDate(1900, 1, 1)) << QString();
    QTest::newRow("last day") << QVariant(QDate(2199, 12, 31)) << QString();
    QTest::newRow("before the first")
        << QVariant(QDate(1899, 12, 31)) << QStringLiteral("31/12/1899");
    QTest::newRow("after the last") << QVariant(QDate(2200, 1, 1)) << QStringLiteral("01/01/2200");
    // An invalid date cannot be written out, so the refusal says "La date tapée" where the others
    // name the day.
    QTest::newRow("no day from the editor") << QVariant(QDate()) << QStringLiteral("tapée");
    QTest::newRow("a day's text") << QVariant(QStringLiteral("2026-03-15")) << QString();
    QTest::newRow("a day's text out of range")
        << QVariant(QStringLiteral("1800-01-01")) << QStringLiteral("01/01/1800");
    // Only the day part is judged and named; the 8:00 does not appear in the refusal.
    QTest::newRow("date and time")
        << QVariant(QDateTime(QDate(2300, 1, 1), QTime(8, 0))) << QStringLiteral("01/01/2300");
}

void TestAlarmRows::dayRefusal()
{
    QFETCH(QVariant, value);
    QFETCH(QString, named);
    const QString refusal = AlarmRows::dayRefusal(value);
    // An empty refusal is how dayRefusal() says that the value may be stored.
    if (named.isEmpty()) {
        QCOMPARE(refusal, QString());
        return;
    }
    QVERIFY2(refusal.contains(QStringLiteral("La date %1 n'a pas été enregistrée").arg(named)),
             qPrintable(refusal));
    QVERIFY(refusal.contains(QStringLiteral("entre le 01/01/1900 et le 31/12/2199")));
}

QTEST_MAIN(TestAlarmRows)
#include "tst_alarmrows.moc"
