// SPDX-License-Identifier: GPL-3.0-or-later

// The statements on Alarmes and the named places they are filled through,
// without a server and without widgets: the texts the programs send, to the
// byte, and the refusal of a place without a value or a value without a
// place.

#include <QSqlQuery>
#include <QSqlResult>
#include <QtTest>

#include "shared/alarmstore.h"
#include "shared/sqltext.h"

using SqlText::Named;

// Checks SQL texts by comparing strings, so no server is needed. Each _data function pairs an
// input, or a statement already built, with the exact text expected, and the function of the same
// name compares the two. The first group fixes the statements of AlarmStore; the others fix what
// these rest on in SqlText: filling named places, prefix patterns and the condition that starts a
// page after a row. The last group covers finding a column's name in a server's message. A change
// of even one space in a statement shows up as a failure here.
class TestAlarmStore : public QObject
{
    Q_OBJECT

private slots:
    void statements_data();
    void statements();
    void refusals_data();
    void refusals();
    void places_data();
    void places();
    void likePrefix_data();
    void likePrefix();
    void afterValue_data();
    void afterValue();
    void columnNamedIn_data();
    void columnNamedIn();
};

namespace {

QString lit(const char *utf8)
{
    // The expected texts write their values with the same function as the statements, so the tests
    // fix where a literal stands and not how it is quoted.
    return SqlText::literal(QString::fromUtf8(utf8));
}

// The same value under each name.
SqlText::NamedValues valuesNamed(const QStringList &names, const QVariant &value)
{
    // An empty list of names gives no values at all, which the "none given" case relies on.
    SqlText::NamedValues values;
    for (const QString &name : names)
        values.append(Named(qPrintable(name), value));
    return values;
}

} // namespace

void TestAlarmStore::statements_data()
{
    using namespace AlarmStore;
    // The statements are built while the data table is filled; statements() only compares the
    // finished texts.
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("expected");
    const QDate day(2026, 3, 15);
    // The columns in the table's own order. Rows read with this list can be indexed by
    // AlarmTable::Column.
    const QString every = QStringLiteral(
        "ID_Primkey, TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos, "
        "Alarm_valid");
    // Everything but 1 that a signed one-byte column can hold: NULL, -128 to 0 and 2 to 127. Mark
    // 0 falls in the first range, 2 in the second, 1 in neither. Ranges, unlike <> 1, give the
    // index that starts with Alarm_valid something to seek.
    const QString unfiledText = QStringLiteral(
        "(Alarm_valid IS NULL OR Alarm_valid BETWEEN -128 AND 0 OR Alarm_valid BETWEEN 2 AND 127)");

    // Columns come in the order given, each value at the same position. Columns left out are not
    // named, so the server gives them their default.
    QTest::newRow("insert")
        << insertAlarm({{AlarmTable::TextAlarme, QStringLiteral("x")},
                        {AlarmTable::Alarm_Date, QStringLiteral("2026-03-15")},
                        {AlarmTable::Alarm_IDDos, QStringLiteral("D1")}})
        << QStringLiteral("INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_IDDos) VALUES (")
               + lit("x") + QStringLiteral(", ") + lit("2026-03-15") + QStringLiteral(", ")
               + lit("D1") + QStringLiteral(")");
    // An expression to put inside another statement. Identifier and text are compared as bytes in
    // one encoding, so "T" is not "t" and an accent counts, whatever the collation. A NULL in any
    // of the four columns equals nothing, so such a row does not count as stored.
    QTest::newRow("stored")
        << isStored(QStringLiteral("D1"), QStringLiteral("2026-03-15"),
                    QStringLiteral("2026-03-01"), QStringLiteral("t"))
        << QStringLiteral("EXISTS (SELECT 1 FROM Alarmes WHERE CAST(CONVERT(Alarm_IDDos USING "
                          "utf8mb4) AS BINARY) = CAST(")
               + lit("D1") + QStringLiteral(" AS BINARY) AND Alarm_Date = ") + lit("2026-03-15")
               + QStringLiteral(" AND Alarm_AlarmDate = ") + lit("2026-03-01")
               + QStringLiteral(" AND CAST(CONVERT(TextAlarme USING utf8mb4) AS BINARY) = CAST(")
               + lit("t") + QStringLiteral(" AS BINARY))");
    // The key after the day gives alarms of the same day a fixed order.
    QTest::newRow("patient's alarms")
        << selectPatientAlarms(QStringLiteral("D1"), {AlarmTable::Alarm_Date, AlarmTable::TextAlarme,
                                                      AlarmTable::Alarm_valid})
        << QStringLiteral("SELECT Alarm_Date, TextAlarme, Alarm_valid FROM Alarmes WHERE "
                          "Alarm_IDDos = ")
               + lit("D1") + QStringLiteral(" ORDER BY Alarm_Date, ID_Primkey");
    // The quote inside D'1 has to go through the literal; pasted in as it is, it would end the
    // string early.
    QTest::newRow("count patient")
        << countPatientAlarms(QStringLiteral("D'1"))
        << QStringLiteral("SELECT COUNT(*) FROM Alarmes WHERE Alarm_IDDos = ") + lit("D'1");
    QTest::newRow("delete patient")
        << deletePatientAlarms(QStringLiteral("D1"))
        << QStringLiteral("DELETE FROM Alarmes WHERE Alarm_IDDos = ") + lit("D1");
    QTest::newRow("count key") << countAlarm(
        42) << QStringLiteral("SELECT COUNT(*) FROM Alarmes WHERE ID_Primkey = 42");
    QTest::newRow("delete key") << deleteAlarm(42)
                                << QStringLiteral("DELETE FROM Alarmes WHERE ID_Primkey = 42");
    QTest::newRow("select all") << selectAlarms()
                                << QStringLiteral("SELECT %1 FROM Alarmes").arg(every);
    QTest::newRow("read back") << selectAlarm(
        7) << QStringLiteral("SELECT %1 FROM Alarmes WHERE ID_Primkey = 7").arg(every);
    // Assignments keep the order given, and the type decides the writing: text and days as quoted
    // literals, the number 1 bare, and an invalid QVariant as NULL.
    QTest::newRow("update") << updateAlarm(7, {{AlarmTable::Nom, QStringLiteral("N")},
                                               {AlarmTable::Alarm_valid, QVariant(1)},
                                               {AlarmTable::Alarm_Date, QDate(2026, 3, 15)},
                                               {AlarmTable::Prenom, QVariant()}})
                            << QStringLiteral("UPDATE Alarmes SET Nom = ") + lit("N")
                                   + QStringLiteral(", Alarm_valid = 1, Alarm_Date = ")
                                   + lit("2026-03-15")
                                   + QStringLiteral(", Prenom = NULL WHERE ID_Primkey = 7");
    // A condition, not a whole statement. The day itself is included, and an alarm whose
    // Alarm_Date is NULL does not meet it.
    QTest::newRow("due") << dueOnOrBefore(day) << QStringLiteral("Alarm_Date <= '2026-03-15'");
    QTest::newRow("unfiled") << unfiled() << unfiledText;
    // The typed "!" is doubled because "!" is the escape character: D! becomes D!!%, a name
    // starting with those two characters.
    QTest::newRow("name prefix") << namePrefix(QStringLiteral("D!"))
                                 << QStringLiteral("Nom LIKE ") + lit("D!!%")
                                        + QStringLiteral(" ESCAPE '!'");
    // No condition at all is not the same as LIKE '%': the latter would drop the alarms whose Nom
    // is NULL.
    QTest::newRow("no name prefix") << namePrefix(QString()) << QString();
    const QVector<AlarmTable::Column> due{AlarmTable::ID_Primkey, AlarmTable::Alarm_IDDos,
                                          AlarmTable::Alarm_valid};
    // 0 and 2 are positions in the column list. The second SELECT adds one row that puts the count
    // of filed due alarms at position 0, a 1 at position 2 and NULL elsewhere, since both halves
    // need equally many columns. ORDER BY 1 sorts that row among the keys: a count of 4 lands
    // between keys 3 and 5. Only its mark 1 tells it apart, as the first half returns no row with
    // that mark.
    QTest::newRow("filing's due rows")
        << selectDue(due, 0, 2, day)
        << QStringLiteral("SELECT ID_Primkey,Alarm_IDDos,Alarm_valid FROM Alarmes WHERE "
                          "Alarm_Date <= '2026-03-15' AND ")
               + unfiledText
               + QStringLiteral(" UNION ALL SELECT COUNT(*),NULL,1 FROM Alarmes WHERE "
                                "Alarm_valid = 1 AND Alarm_Date <= '2026-03-15' ORDER BY 1");
    // Being due is an extra last column here, not a condition: an alarm moved to a later day still
    // comes back, with 0, and one without a day comes back with NULL.
    QTest::newRow("filing's read again")
        << selectAgain(due, {3, 5}, day)
        << QStringLiteral("SELECT ID_Primkey,Alarm_IDDos,Alarm_valid, Alarm_Date <= '2026-03-15' "
                          "FROM Alarmes WHERE ID_Primkey IN (3,5)");
    // Keys that are gone or not marked 1 are simply missing from the result, so a shorter list
    // than the one asked for is normal.
    QTest::newRow("filed keys")
        << selectFiledKeys({3, 5})
        << QStringLiteral("SELECT ID_Primkey FROM Alarmes WHERE ID_Primkey IN (3,5) AND "
                          "Alarm_valid = 1");
    // Test and change are one statement, so of two programs claiming the same alarm only one
    // changes the row. The IS NULL part is needed because NULL <> 1 is not true, and an alarm
    // without a mark could otherwise not be claimed.
    const QString claim = QStringLiteral("UPDATE Alarmes SET Alarm_valid = 1 WHERE ID_Primkey = ? "
                                         "AND (Alarm_valid IS NULL OR Alarm_valid <> 1)");
    QTest::newRow("claim") << claimAlarm() << claim;
    // The claim succeeds only if the alarm is still as it was read: due by the day, with the same
    // identifier and the same text. Places are bound in the order key, day, identifier, digest.
    // The text is compared by its MD5, and COALESCE makes NULL and the empty text alike, so the
    // caller must compute the digest of an empty text for a NULL one.
    QTest::newRow("claim unchanged")
        << claimUnchanged()
        << claim
               + QStringLiteral(" AND Alarm_Date <= ? AND CONVERT(COALESCE(Alarm_IDDos, '') USING "
                                "utf8mb4) COLLATE utf8mb4_bin = ? AND MD5(CONVERT(COALESCE("
                                "TextAlarme, '') USING utf8mb4)) = ?");
    // Puts a former mark back, NULL included. The last condition leaves the row alone if its mark
    // is no longer 1, so a change made since the claim is not overwritten.
    QTest::newRow("release") << releaseClaim()
                             << QStringLiteral("UPDATE Alarmes SET Alarm_valid = ? WHERE "
                                               "ID_Primkey = ? AND Alarm_valid = 1");
    // Claims the alarms listed in the guard table in one statement. STRAIGHT_JOIN reads guard
    // first and then finds each alarm by its primary key. Setting g.claimed together with the mark
    // records which rows were really claimed; those changed since or already filed keep their
    // former value.
    QTest::newRow("guarded claim")
        << claimGuarded("guard", QStringLiteral("2026-03-15"))
        << QStringLiteral("UPDATE guard g STRAIGHT_JOIN Alarmes FORCE INDEX (PRIMARY) ON "
                          "Alarmes.ID_Primkey = g.alarm_key SET Alarmes.Alarm_valid = 1, "
                          "g.claimed = 1 WHERE (Alarmes.Alarm_valid IS NULL OR "
                          "Alarmes.Alarm_valid <> 1) AND Alarmes.Alarm_Date <= ")
               + lit("2026-03-15")
               + QStringLiteral(" AND CONVERT(COALESCE(Alarmes.Alarm_IDDos, '') USING utf8mb4) "
                                "COLLATE utf8mb4_bin = g.patient AND MD5(CONVERT(COALESCE("
                                "Alarmes.TextAlarme, '') USING utf8mb4)) = g.digest");
    // The claim of a single alarm, with the same four bound values in the same order as
    // claimUnchanged(). Here Alarm_valid and the other columns of Alarmes are not qualified, so
    // the guard table must not have columns of those names, or the server calls them ambiguous.
    QTest::newRow("claim unchanged, guarded")
        << claimUnchangedGuarded("guard")
        << QStringLiteral("UPDATE Alarmes JOIN guard g ON g.alarm_key = ID_Primkey SET g.claimed "
                          "= 1, Alarm_valid = 1 WHERE ID_Primkey = ? AND (Alarm_valid IS NULL OR "
                          "Alarm_valid <> 1) AND Alarm_Date <= ? AND CONVERT(COALESCE("
                          "Alarm_IDDos, '') USING utf8mb4) COLLATE utf8mb4_bin = ? AND MD5("
                          "CONVERT(COALESCE(TextAlarme, '') USING utf8mb4)) = ?");
    // Ends with a space and no values: the caller adds the VALUES or SELECT that follows.
    QTest::newRow("insert into") << insertInto({AlarmTable::TextAlarme, AlarmTable::Alarm_valid})
                                 << QStringLiteral(
                                        "INSERT INTO Alarmes (TextAlarme, Alarm_valid) ");
    // Without a condition the statement reaches every row of the table.
    QTest::newRow("unmark every row")
        << setMark(QVariant()) << QStringLiteral("UPDATE Alarmes SET Alarm_valid = NULL");
    QTest::newRow("mark some") << setMark(1, QStringLiteral("ID_Primkey IN (1,2)"))
                               << QStringLiteral("UPDATE Alarmes SET Alarm_valid = 1 WHERE "
                                                 "ID_Primkey IN (1,2)");
    QTest::newRow("delete all") << QString::fromLatin1(deleteEveryAlarm())
                                << QStringLiteral("DELETE FROM Alarmes");
    QTest::newRow("analyze") << QString::fromLatin1(analyzeTable())
                             << QStringLiteral("ANALYZE TABLE Alarmes");
    // 1 = 0 returns no row, yet the statement still fails if the table or its key column is
    // missing.
    QTest::newRow("probe") << QString::fromLatin1(probeTable())
                           << QStringLiteral("SELECT ID_Primkey FROM Alarmes WHERE 1 = 0");
    QTest::newRow("show") << QString::fromLatin1(showCreateTable())
                          << QStringLiteral("SHOW CREATE TABLE Alarmes");
    QTest::newRow("alter, for a message")
        << alterTable(QStringLiteral("ADD INDEX Nom (Nom)"))
        << QStringLiteral("ALTER TABLE Alarmes ADD INDEX Nom (Nom)");
    QTest::newRow("convert") << QString::fromLatin1(convertToInnoDB())
                             << QStringLiteral("ALTER TABLE Alarmes ENGINE=InnoDB;");
    // Two statements in one text, so the connection must accept several at once. Strict mode has
    // to come first: without it the server may turn a value that is no date into another one with
    // a mere warning, where strict mode stops the ALTER. The mode stays set for the rest of the
    // session.
    QTest::newRow("dates") << QString::fromLatin1(convertDates())
                           << QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES'; ALTER "
                                             "TABLE Alarmes MODIFY Alarm_Date DATE NULL, MODIFY "
                                             "Alarm_AlarmDate DATE NULL;");
    // A subquery in parentheses, to be used as a value in another statement. DATABASE() ties it to
    // the current database, as other databases may hold a table of the same name.
    QTest::newRow("engine") << engineOfTable()
                            << QStringLiteral("(SELECT ENGINE FROM information_schema.TABLES "
                                              "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                                              "'Alarmes')");
    // All indexes are joined into one text, so their number and order are fixed as well as their
    // wording. Each line reads columns|create|added, and the first part has no space after its
    // comma while the two statements do.
    QStringList made;
    for (const Index &index : indexes())
        made << index.columns + QLatin1Char('|') + index.create + QLatin1Char('|') + index.added;
    QTest::newRow("indexes")
        << made.join(QLatin1Char('\n'))
        << QStringLiteral("Alarm_valid,Alarm_Date|CREATE INDEX Alarm_valid_Date ON Alarmes "
                          "(Alarm_valid, Alarm_Date)|ADD INDEX Alarm_valid_Date (Alarm_valid, "
                          "Alarm_Date)\n"
                          "Alarm_IDDos|CREATE INDEX Alarm_IDDos ON Alarmes (Alarm_IDDos)|ADD "
                          "INDEX Alarm_IDDos (Alarm_IDDos)\n"
                          "Nom|CREATE INDEX Nom ON Alarmes (Nom)|ADD INDEX Nom (Nom)");
}

// Each statement as the programs send it: the names of the declaration, the
// values as literals.
void TestAlarmStore::statements()
{
    QFETCH(QString, made);
    QFETCH(QString, expected);
    QCOMPARE(made, expected);
}

void TestAlarmStore::refusals_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("refusal");
    // Two places, a and b: each case below gives too few names, too many or the wrong ones.
    const QString s = QStringLiteral("SELECT 1 FROM t WHERE a = :a AND b = :b");
    QTest::newRow("missing") << s << QStringList{QStringLiteral("a")}
                             << QStringLiteral("sans valeur : b");
    // One value too many is enough for a refusal, even though a and b could both be filled.
    QTest::newRow("unused") << s
                            << QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                           QStringLiteral("c")}
                            << QStringLiteral("sans place : c");
    // A misspelt name counts twice, as a place left empty and as a value left over. The places
    // without a value are named first.
    QTest::newRow("misspelt") << s << QStringList{QStringLiteral("a"), QStringLiteral("bb")}
                              << QStringLiteral("sans valeur : b, sans place : bb");
    // The three kinds of quotes, ', " and `, each hide their content, so the statement has no
    // place at all and the value for a is left over.
    QTest::newRow("inside a literal is no place")
        << QStringLiteral("SELECT ':a', \":a\", `:a`") << QStringList{QStringLiteral("a")}
        << QStringLiteral("sans place : a");
    QTest::newRow("none given") << s << QStringList()
                                << QStringLiteral("sans valeur : a, sans valeur : b");
}

// A place without a value, or a value without a place, fills nothing and
// prepares nothing: the text is empty, the reason said.
void TestAlarmStore::refusals()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, names);
    QFETCH(QString, refusal);
    // The value plays no part here: only the names decide whether a statement is refused.
    const SqlText::NamedValues values = valuesNamed(names, 1);
    // Must come before the call it covers. It uses up one message, and the test fails if that
    // message does not come, so each of the two calls needs its own.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("mal remplie")));
    QString why;
    QCOMPARE(SqlText::filled(statement, values, &why), QString());
    QCOMPARE(why, refusal);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("mal remplie")));
    // A query of no connection at all: the refusal comes before the text
    // reaches any driver.
    QSqlQuery query(static_cast<QSqlResult *>(nullptr));
    // Without this, the reason left by filled() would satisfy the comparison even if prepare()
    // gave none.
    why.clear();
    QVERIFY(!SqlText::prepare(query, statement, values, &why));
    QCOMPARE(why, refusal);
}

void TestAlarmStore::places_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("filled");
    // One value fills each place of its name, so a name used twice is given once.
    QTest::newRow("twice") << QStringLiteral("a = :v OR b = :v") << QStringList{QStringLiteral("v")}
                           << QStringLiteral("a = 7 OR b = 7");
    // The quoted ':v' stays as it is while the bare one is filled, and the colon in 'x:y' starts
    // no place.
    QTest::newRow("quotes skipped")
        << QStringLiteral("a = ':v' AND b = :v AND c = 'x:y'") << QStringList{QStringLiteral("v")}
        << QStringLiteral("a = ':v' AND b = 7 AND c = 'x:y'");
    // Digits and underscores belong to the name, which ends at the comma or parenthesis: a_1 and
    // a_2 are two places, not two uses of a.
    QTest::newRow("digits and underscore")
        << QStringLiteral("(:a_1,:a_2)")
        << QStringList{QStringLiteral("a_1"), QStringLiteral("a_2")} << QStringLiteral("(7,7)");
    // A colon needs a name right after it to be a place; one followed by a space is left in the
    // text.
    QTest::newRow("a colon alone")
        << QStringLiteral("a : :b") << QStringList{QStringLiteral("b")} << QStringLiteral("a : 7");
}

void TestAlarmStore::places()
{
    QFETCH(QString, statement);
    QFETCH(QStringList, names);
    QFETCH(QString, filled);
    const SqlText::NamedValues values = valuesNamed(names, 7);
    QCOMPARE(SqlText::filled(statement, values), filled);
    // A text value is inert whatever it holds, an expression written as it
    // stands.
    QCOMPARE(SqlText::filled(QStringLiteral("x = :t"), {Named("t", QStringLiteral("' OR 1 --"))}),
             QStringLiteral("x = ") + SqlText::literal(QStringLiteral("' OR 1 --")));
    // An expression is neither quoted nor escaped, which is what a column such as g.patient needs.
    // It is therefore no way to pass typed text.
    QCOMPARE(SqlText::filled(QStringLiteral("x = :t"),
                             {Named::expression("t", QStringLiteral("g.patient"))}),
             QStringLiteral("x = g.patient"));
}

void TestAlarmStore::likePrefix_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QChar>("escape");
    // The bare pattern, before it is written as a literal; the escapes here are those of LIKE
    // alone.
    QTest::addColumn<QString>("pattern");
    QTest::newRow("plain") << QStringLiteral("Dup") << QChar('!') << QStringLiteral("Dup%");
    QTest::newRow("bang escaped") << QStringLiteral("A!b!") << QChar('!')
                                  << QStringLiteral("A!!b!!%");
    // With "!" as the escape character a backslash has no meaning in the pattern, so it is not
    // doubled.
    QTest::newRow("backslash under bang")
        << QStringLiteral("a\\b") << QChar('!') << QStringLiteral("a\\b%");
    // Each backslash is doubled. The last one matters most: left single, it would escape the %
    // added after it, and the pattern would look for a real percent sign.
    QTest::newRow("backslash escaped")
        << QStringLiteral("A\\B\\") << QChar('\\') << QStringLiteral("A\\\\B\\\\%");
    // Typed % and _ are not escaped and keep their meaning as wildcards; the added % after a typed
    // one changes nothing.
    QTest::newRow("wildcards kept")
        << QStringLiteral("D_p%") << QChar('\\') << QStringLiteral("D_p%%");
    QTest::newRow("nothing typed") << QString() << QChar('!') << QStringLiteral("%");
}

// One pattern for both searches: the entry's (backslash) and the reader's
// ('!').
void TestAlarmStore::likePrefix()
{
    QFETCH(QString, typed);
    QFETCH(QChar, escape);
    QFETCH(QString, pattern);
    QCOMPARE(SqlText::likePrefix(typed, escape), pattern);
}

void TestAlarmStore::afterValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("condition");
    // Rows with a greater value follow, and among equal values those with a later key. Without the
    // second part, the rows sharing the last value of a page would be skipped.
    QTest::newRow("after a value")
        << QStringLiteral("'v'") << false << QStringLiteral("(e > 'v' OR (e = 'v' AND k > 1))");
    // A null QString stands for NULL. NULL sorts first in ascending order, so every other value
    // follows, along with the later keys among the NULLs.
    QTest::newRow("after NULL") << QString() << false
                                << QStringLiteral("(e IS NOT NULL OR (e IS NULL AND k > 1))");
    // In descending order the NULLs come last. They have to be named, because e < 'v' is not true
    // for NULL and those rows would be missing from the following pages.
    QTest::newRow("before a value")
        << QStringLiteral("'v'") << true
        << QStringLiteral("(e < 'v' OR e IS NULL OR (e = 'v' AND k > 1))");
    // Nothing comes after the NULLs in descending order, so only the later keys among them remain.
    QTest::newRow("before NULL") << QString() << true << QStringLiteral("(e IS NULL AND k > 1)");
}

// The page-after-key condition of both lists, the entry's patients and the
// reader's alarms.
void TestAlarmStore::afterValue()
{
    QFETCH(QString, value);
    QFETCH(bool, descending);
    QFETCH(QString, condition);
    QCOMPARE(SqlText::afterValue(QStringLiteral("e"), value, descending, QStringLiteral("k > 1")),
             condition);
}

void TestAlarmStore::columnNamedIn_data()
{
    QTest::addColumn<QString>("serverText");
    QTest::addColumn<int>("column");
    // The name may come qualified and in backticks, after a table name that itself resembles those
    // of the columns.
    QTest::newRow("text") << QStringLiteral("Incorrect string value: '\\xF0' for column "
                                            "`db`.`Alarmes`.`TextAlarme` at row 1")
                          << int(AlarmTable::TextAlarme);
    // "Prenom" ends in the letters of "Nom" but for their case, so a search that ignored case
    // could take this message for the other column.
    QTest::newRow("first name") << QStringLiteral("Data too long for column 'Prenom' at row 1")
                                << int(AlarmTable::Prenom);
    QTest::newRow("family name") << QStringLiteral("for column 'Nom' at row 1")
                                 << int(AlarmTable::Nom);
    QTest::newRow("identifier") << QStringLiteral("column 'Alarm_IDDos'")
                                << int(AlarmTable::Alarm_IDDos);
    // ColumnCount, one past the last column, is the answer when the message names none; it must
    // not be used as an index.
    QTest::newRow("none") << QStringLiteral("Lock wait timeout exceeded")
                          << int(AlarmTable::ColumnCount);
}

void TestAlarmStore::columnNamedIn()
{
    QFETCH(QString, serverText);
    QFETCH(int, column);
    QCOMPARE(int(AlarmStore::columnNamedIn(serverText)), column);
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestAlarmStore)
#include "tst_alarmstore.moc"
