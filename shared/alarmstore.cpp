// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/alarmstore.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "shared/sqltext.h"

// The declaration of the table (AlarmTable) and every statement on it.

namespace AlarmTable {

namespace {

// One column of the table: its name, its definition in the creation
// statement, and its type as the server describes it (SHOW CREATE TABLE,
// lower case, without the display width of an integer).
struct ColumnDeclaration
{
    const char *name;
    // Goes into the creation statement as written, and for the two date columns into the MODIFY
    // clauses of convertDates() too, so a change here alters both.
    const char *definition;
    // Kept apart from the definition because the server reports some types differently: BOOL is an
    // alias that comes back as tinyint(1).
    const char *describedType;
};

// The table's columns, in table order: everything else is built from them.
const ColumnDeclaration Columns[ColumnCount] = {
    {"ID_Primkey", "BIGINT(20) NOT NULL AUTO_INCREMENT", "bigint"},
    {"TextAlarme", "LONGTEXT COLLATE utf8_unicode_ci NULL", "longtext"},
    {"Alarm_Date", "DATE NULL", "date"},
    {"Alarm_AlarmDate", "DATE NULL", "date"},
    {"Nom", "VARCHAR(50) COLLATE utf8_unicode_ci NULL", "varchar(50)"},
    {"Prenom", "VARCHAR(50) COLLATE utf8_unicode_ci NULL", "varchar(50)"},
    {"Alarm_IDDos", "VARCHAR(30) NULL", "varchar(30)"},
    {"Alarm_valid", "BOOL NULL", "tinyint(1)"},
};

const char *const TableName = "Alarmes";
// The key column is written out here, not taken from Columns, so a new name for the first column
// must be given in both places.
const char *const PrimaryKey = "PRIMARY KEY(ID_Primkey)";

// "CREATE TABLE Alarmes (column definition,...,PRIMARY KEY(...));", built
// once, on first use.
const QByteArray &createStatementText()
{
    // Static, so the buffer lives as long as the program and the pointer that createStatement()
    // takes from it stays valid.
    static const QByteArray text = [] {
        QByteArray statement = QByteArray("CREATE TABLE ") + TableName + " (";
        // Each definition leaves a comma behind it; the primary key clause must therefore come
        // last, to close the list without a stray comma.
        for (const ColumnDeclaration &column : Columns)
            statement += QByteArray(column.name) + ' ' + column.definition + ',';
        return statement + PrimaryKey + ");";
    }();
    return text;
}

} // namespace

const char *createStatement()
{
    return createStatementText().constData();
}

const char *columnName(Column column)
{
    // The bounds matter because ColumnCount itself travels as a Column: columnNamedIn() returns it
    // for "none", and it must give "" here instead of reading past the array.
    return column >= 0 && column < ColumnCount ? Columns[column].name : "";
}

const char *describedType(Column column)
{
    return column >= 0 && column < ColumnCount ? Columns[column].describedType : "";
}

QString columnList(std::initializer_list<Column> columns, const QString &separator)
{
    QStringList names;
    // An empty list stands for the whole table, in declaration order; the loop further down then
    // has nothing to add. Columns that are given keep the caller's order, duplicates included.
    if (columns.size() == 0) {
        for (int column = 0; column < ColumnCount; ++column)
            names << QLatin1String(columnName(Column(column)));
    }
    for (const Column column : columns)
        names << QLatin1String(columnName(column));
    return names.join(separator);
}

} // namespace AlarmTable

namespace AlarmStore {

namespace {

using SqlText::Named;

QLatin1String name(Column column)
{
    return QLatin1String(AlarmTable::columnName(column));
}

QLatin1String table()
{
    return QLatin1String(AlarmTable::TableName);
}

// Unlike AlarmTable::columnList(), an empty list gives an empty string here, not every column.
QString joined(const QVector<Column> &columns, const QString &separator)
{
    QStringList names;
    for (const Column column : columns)
        names << name(column);
    return names.join(separator);
}

// The keys are written as plain decimal numbers, so they need no quoting. The callers put the
// result inside "IN (...)", which MySQL does not accept empty: they need at least one key.
QString keyList(const QVector<qlonglong> &keys)
{
    QStringList list;
    for (const qlonglong key : keys)
        list << QString::number(key);
    return list.join(QLatin1Char(','));
}

// Not filed yet, the mark being read from this column (NULL included).
QString notFiled(const QString &mark)
{
    // In SQL, NULL <> 1 is NULL and not true, so without the IS NULL test an alarm whose mark was
    // never set would not be matched.
    return QStringLiteral("(%1 IS NULL OR %1 <> 1)").arg(mark);
}

// The row of Alarmes (named by the qualifier, with its dot, or none) as the
// filing read it: still due on the day, the same patient and the same text,
// compared byte for byte whatever the columns' collations (a case-blind
// comparison would take "ALARME" for "alarme"). Places :day, :patient and
// :digest, the text's digest.
QString asRead(const QString &qualifier)
{
    // The text starts with " AND", so it can only follow another condition. COALESCE makes a NULL
    // patient or text compare as an empty one, while a NULL due day fails the <= test and drops
    // the row. The conversion to utf8mb4 comes before MD5 so that the digest is taken over UTF-8
    // bytes, whatever character set the column is stored in.
    return QStringLiteral(" AND %1%2 <= :day AND CONVERT(COALESCE(%1%3, '') USING utf8mb4) "
                          "COLLATE utf8mb4_bin = :patient AND MD5(CONVERT(COALESCE(%1%4, '') "
                          "USING utf8mb4)) = :digest")
        .arg(qualifier, name(AlarmTable::Alarm_Date), name(AlarmTable::Alarm_IDDos),
             name(AlarmTable::TextAlarme));
}

// The places of asRead() left to bind, in order.
QString asReadPrepared(const QString &qualifier)
{
    // Each named place becomes a '?', so the order to bind is the order of the places in the text
    // of asRead(). Moving a condition there changes what every caller must bind.
    const QString question = QStringLiteral("?");
    return SqlText::filled(asRead(qualifier), {Named::expression("day", question),
                                               Named::expression("patient", question),
                                               Named::expression("digest", question)});
}

// "<statement> WHERE <column> = <value>", the value a literal.
QString whereEqual(const QString &statement, Column column, const QVariant &value)
{
    // arg() works on the WHERE text alone, before it is joined to the statement: a percent sign
    // already in the statement, as in a value written by updateAlarm(), is not taken for a place
    // marker.
    return SqlText::filled(statement + QStringLiteral(" WHERE %1 = :value").arg(name(column)),
                           {Named("value", value)});
}

} // namespace

const char *tableName()
{
    return AlarmTable::TableName;
}

// Looks each name up once and keeps its position under the column's number. For an answer "Nom,
// ID_Primkey", places[ID_Primkey] is 1, places[Nom] is 0 and the others are -1.
RowReader::RowReader(const QSqlRecord &record)
{
    places.reserve(AlarmTable::ColumnCount);
    for (int column = 0; column < AlarmTable::ColumnCount; ++column)
        places.append(record.indexOf(name(Column(column))));
}

// The query must stand on a row of an answer with the same fields as the record given to the
// constructor, since only positions were kept.
QVariant RowReader::value(const QSqlQuery &query, Column column) const
{
    const int at = place(column);
    return at < 0 ? QVariant() : query.value(at);
}

QVector<QVariant> RowReader::values(const QSqlQuery &query) const
{
    // A column that the answer lacks still takes its entry, so the list can be indexed by Column.
    QVector<QVariant> row;
    row.reserve(AlarmTable::ColumnCount);
    for (int column = 0; column < AlarmTable::ColumnCount; ++column)
        row.append(value(query, Column(column)));
    return row;
}

QString insertAlarm(const ColumnValues &values)
{
    // Both lists grow in the same pass, which keeps each literal at the position of its column.
    // The single arg() call with three values replaces all the markers at once, so a "%1" inside
    // an alarm's text stays text.
    QStringList columns, literals;
    for (const ColumnValue &value : values) {
        columns << name(value.column);
        literals << SqlText::valueLiteral(value.value);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table(), columns.join(QLatin1String(", ")), literals.join(QLatin1String(", ")));
}

QString isStored(const QString &patientId, const QString &dueOn, const QString &enteredOn,
                 const QString &text)
{
    // The statement without its values is the same at each call and is built once. Both sides are
    // cast to BINARY, which takes the collation out of the comparison. A NULL in one of the four
    // columns equals nothing, so such a row never counts as stored.
    static const QString sql =
        QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE CAST(CONVERT(%2 USING utf8mb4) AS BINARY) "
                       "= CAST(:patient AS BINARY) AND %3 = :due AND %4 = :entered AND "
                       "CAST(CONVERT(%5 USING utf8mb4) AS BINARY) = CAST(:text AS BINARY))")
            .arg(table(), name(AlarmTable::Alarm_IDDos), name(AlarmTable::Alarm_Date),
                 name(AlarmTable::Alarm_AlarmDate), name(AlarmTable::TextAlarme));
    return SqlText::filled(sql, {Named("patient", patientId), Named("due", dueOn),
                                 Named("entered", enteredOn), Named("text", text)});
}

Column columnNamedIn(const QString &serverText)
{
    // Searched in this order: the first one the text names.
    static const Column named[] = {AlarmTable::TextAlarme, AlarmTable::Alarm_IDDos,
                                   AlarmTable::Prenom, AlarmTable::Nom};
    // The search is case-sensitive, so "Nom" is not found inside "Prenom". A message such as "Data
    // too long for column 'Prenom'" captures "Prenom". If a message names several columns, the
    // leftmost in the message wins.
    static const QRegularExpression column(
        QLatin1Char('(')
        + joined(QVector<Column>(std::begin(named), std::end(named)), QStringLiteral("|"))
        + QLatin1Char(')'));
    // Without a match the captured text is empty and equals none of the names, so the loop falls
    // through to ColumnCount.
    const QString found = column.match(serverText).captured(1);
    for (const Column c : named) {
        if (found == name(c))
            return c;
    }
    return AlarmTable::ColumnCount;
}

QString selectPatientAlarms(const QString &patientId, std::initializer_list<Column> columns)
{
    // An empty column list selects every column, by the rule of columnList(). The key as second
    // sort term gives alarms of the same day a fixed order.
    return whereEqual(QStringLiteral("SELECT %1 FROM %2")
                          .arg(AlarmTable::columnList(columns), table()),
                      AlarmTable::Alarm_IDDos, patientId)
           + QStringLiteral(" ORDER BY %1, %2")
                 .arg(name(AlarmTable::Alarm_Date), name(AlarmTable::ID_Primkey));
}

QString countPatientAlarms(const QString &patientId)
{
    return whereEqual(countAlarms(QString()), AlarmTable::Alarm_IDDos, patientId);
}

QString deletePatientAlarms(const QString &patientId)
{
    return whereEqual(QStringLiteral("DELETE FROM %1").arg(table()), AlarmTable::Alarm_IDDos,
                      patientId);
}

QString countAlarm(qlonglong key)
{
    return whereEqual(countAlarms(QString()), AlarmTable::ID_Primkey, key);
}

QString deleteAlarm(qlonglong key)
{
    return whereEqual(QStringLiteral("DELETE FROM %1").arg(table()), AlarmTable::ID_Primkey, key);
}

QString selectAlarms()
{
    return QStringLiteral("SELECT %1 FROM %2").arg(AlarmTable::columnList(), table());
}

QString selectAlarm(qlonglong key)
{
    return whereEqual(selectAlarms(), AlarmTable::ID_Primkey, key);
}

QString countAlarms(const QString &condition)
{
    // The condition is appended as it stands, so it must bring its own leading space and WHERE.
    // With an empty one, whereEqual() can add its WHERE clause behind.
    return QStringLiteral("SELECT COUNT(*) FROM %1").arg(table()) + condition;
}

QString updateAlarm(qlonglong key, const ColumnValues &values)
{
    // At least one value is needed: with none, nothing would stand between SET and WHERE and the
    // statement would not parse.
    QStringList assignments;
    for (const ColumnValue &value : values)
        assignments << name(value.column) + QLatin1String(" = ")
                           + SqlText::valueLiteral(value.value);
    return whereEqual(QStringLiteral("UPDATE %1 SET ").arg(table())
                          + assignments.join(QLatin1String(", ")),
                      AlarmTable::ID_Primkey, key);
}

QString dueOnOrBefore(const QDate &day)
{
    return name(AlarmTable::Alarm_Date) + QLatin1String(" <= ") + SqlText::dayLiteral(day);
}

const QString &unfiled()
{
    // The two ranges cover the whole of a TINYINT except 1; if the column's type grew, the bounds
    // would have to follow. This picks the same rows as notFiled(), in a form meant for the index.
    static const QString sql = QStringLiteral(
                                   "(%1 IS NULL OR %1 BETWEEN -128 AND 0 OR %1 BETWEEN 2 AND 127)")
                                   .arg(name(AlarmTable::Alarm_valid));
    return sql;
}

QString namePrefix(const QString &typed)
{
    // An empty result is no condition at all, so the caller has to leave out the WHERE or AND that
    // would introduce it.
    if (typed.isEmpty())
        return QString();
    // '!' escapes itself in the pattern, whatever the server's SQL mode does
    // with backslashes.
    return SqlText::filled(QStringLiteral("%1 LIKE :pattern ESCAPE '!'").arg(name(AlarmTable::Nom)),
                           {Named("pattern", SqlText::likePrefix(typed, QLatin1Char('!')))});
}

QString selectDue(const QVector<Column> &columns, int countAt, int markAt, const QDate &day)
{
    // Builds the select list of the count row. With three columns, countAt 0 and markAt 2 it is
    // "COUNT(*),NULL,1", as many columns as the first half, which UNION ALL requires.
    QStringList counted;
    for (int position = 0; position < columns.size(); ++position) {
        counted << QLatin1String(position == countAt  ? "COUNT(*)"
                                 : position == markAt ? "1"
                                                      : "NULL");
    }
    const QString due = dueOnOrBefore(day);
    // COUNT(*) without GROUP BY gives one row even when nothing is filed, so the answer is never
    // empty. ORDER BY 1 sorts the whole union by its first column: the key must come first for key
    // order, and the count row is told by its mark, not its place. With markAt on Alarm_valid no
    // other row has 1 there, as unfiled() leaves it out.
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %4 UNION ALL SELECT %5 FROM %2 WHERE "
                          "%6 = 1 AND %3 ORDER BY 1")
        .arg(joined(columns, QStringLiteral(",")), table(), due, unfiled(),
             counted.join(QLatin1Char(',')), name(AlarmTable::Alarm_valid));
}

QString selectAgain(const QVector<Column> &columns, const QVector<qlonglong> &keys, const QDate &day)
{
    // The day's test is the last field, at position columns.size(). An alarm deleted meanwhile has
    // no row in the answer, and no order is asked for, so rows must be matched by key and not by
    // position.
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 IN (%5)")
        .arg(joined(columns, QStringLiteral(",")), dueOnOrBefore(day), table(),
             name(AlarmTable::ID_Primkey), keyList(keys));
}

QString selectFiledKeys(const QVector<qlonglong> &keys)
{
    return QStringLiteral("SELECT %1 FROM %2 WHERE %1 IN (%3) AND %4 = 1")
        .arg(name(AlarmTable::ID_Primkey), table(), keyList(keys), name(AlarmTable::Alarm_valid));
}

const QString &claimAlarm()
{
    // The test and the change are one statement, so of two programs claiming the same alarm only
    // one changes the row; the count of affected rows tells which.
    static const QString sql = QStringLiteral("UPDATE %1 SET %2 = 1 WHERE %3 = ? AND ")
                                   .arg(table(), name(AlarmTable::Alarm_valid),
                                        name(AlarmTable::ID_Primkey))
                               + notFiled(name(AlarmTable::Alarm_valid));
    return sql;
}

const QString &claimUnchanged()
{
    static const QString sql = claimAlarm() + asReadPrepared(QString());
    return sql;
}

const QString &releaseClaim()
{
    // The last test restricts this to a row still marked 1, so a mark that has since become
    // something else is not overwritten.
    static const QString sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %2 = 1")
                                   .arg(table(), name(AlarmTable::Alarm_valid),
                                        name(AlarmTable::ID_Primkey));
    return sql;
}

QString claimGuarded(const char *guardTable, const QString &day)
{
    // Two tables are joined here, so the columns of Alarmes carry the table's name, while patient
    // and digest are filled with the guard row's own columns instead of values.
    const QString qualifier = table() + QLatin1Char('.');
    const QString sql =
        QStringLiteral("UPDATE %2 g STRAIGHT_JOIN %1 FORCE INDEX (PRIMARY) ON %1.%3 = g.alarm_key "
                       "SET %1.%4 = 1, g.claimed = 1 WHERE ")
            .arg(table(), QLatin1String(guardTable), name(AlarmTable::ID_Primkey),
                 name(AlarmTable::Alarm_valid))
        + notFiled(qualifier + name(AlarmTable::Alarm_valid)) + asRead(qualifier);
    return SqlText::filled(sql, {Named("day", day),
                                 Named::expression("patient", QStringLiteral("g.patient")),
                                 Named::expression("digest", QStringLiteral("g.digest"))});
}

QString claimUnchangedGuarded(const char *guardTable)
{
    // The flag and the mark are set under one condition, so neither changes without the other. The
    // places to bind are those of claimUnchanged(), in the same order: key, day, patient, digest.
    return QStringLiteral("UPDATE %1 JOIN %2 g ON g.alarm_key = %3 SET g.claimed = 1, %4 = 1 "
                          "WHERE %3 = ? AND ")
               .arg(table(), QLatin1String(guardTable), name(AlarmTable::ID_Primkey),
                    name(AlarmTable::Alarm_valid))
           + notFiled(name(AlarmTable::Alarm_valid)) + asReadPrepared(QString());
}

QString insertInto(const QVector<Column> &columns)
{
    return QStringLiteral("INSERT INTO %1 (%2) ").arg(table(), joined(columns, QStringLiteral(", ")));
}

QString setMark(const QVariant &mark, const QString &condition)
{
    // Here the condition comes without its WHERE, unlike the one for countAlarms().
    return QStringLiteral("UPDATE %1 SET %2 = %3")
               .arg(table(), name(AlarmTable::Alarm_valid), SqlText::valueLiteral(mark))
           + (condition.isEmpty() ? QString() : QLatin1String(" WHERE ") + condition);
}

const char *deleteEveryAlarm()
{
    static const QByteArray sql = QByteArray("DELETE FROM ") + AlarmTable::TableName;
    return sql.constData();
}

const char *analyzeTable()
{
    static const QByteArray sql = QByteArray("ANALYZE TABLE ") + AlarmTable::TableName;
    return sql.constData();
}

const char *probeTable()
{
    // WHERE 1 = 0 is never true, yet the server must still resolve the table and the key column
    // and check the right to read them, so a missing one makes the statement fail.
    static const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 WHERE 1 = 0")
                                      .arg(name(AlarmTable::ID_Primkey), table())
                                      .toLatin1();
    return sql.constData();
}

const char *showCreateTable()
{
    static const QByteArray sql = QByteArray("SHOW CREATE TABLE ") + AlarmTable::TableName;
    return sql.constData();
}

QString alterTable(const QString &clauses)
{
    return QStringLiteral("ALTER TABLE %1 %2").arg(table(), clauses);
}

const char *convertToInnoDB()
{
    static const QByteArray sql = QByteArray("ALTER TABLE ") + AlarmTable::TableName
                                  + " ENGINE=InnoDB;";
    return sql.constData();
}

const char *convertDates()
{
    // Gives two statements in one string, so the connection must accept several at once. The
    // second reads "ALTER TABLE Alarmes MODIFY Alarm_Date DATE NULL, MODIFY Alarm_AlarmDate DATE
    // NULL;". Strict mode makes a value that is no valid date stop the conversion instead of being
    // replaced. The SET replaces all the session's modes and stays in force afterwards.
    static const QByteArray sql = [] {
        QByteArray modify;
        for (const Column column : {AlarmTable::Alarm_Date, AlarmTable::Alarm_AlarmDate})
            modify += QByteArray(modify.isEmpty() ? " MODIFY " : ", MODIFY ")
                      + AlarmTable::Columns[column].name + ' '
                      + AlarmTable::Columns[column].definition;
        return QByteArray("SET SESSION sql_mode = 'STRICT_ALL_TABLES'; ALTER TABLE ")
               + AlarmTable::TableName + modify + ';';
    }();
    return sql.constData();
}

QString engineOfTable()
{
    return QStringLiteral("(SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                          "DATABASE() AND TABLE_NAME = '%1')")
        .arg(table());
}

const QVector<Index> &indexes()
{
    static const QVector<Index> made = [] {
        struct Declared
        {
            const char *name;
            QVector<Column> columns;
        };
        // Alarm_valid leads the first index so that a mark, or a closed range of marks, can be
        // combined with a due day in selectDue(). The other two indexes bear the name of their
        // single column.
        const Declared declared[] = {
            {"Alarm_valid_Date", {AlarmTable::Alarm_valid, AlarmTable::Alarm_Date}},
            {AlarmTable::columnName(AlarmTable::Alarm_IDDos), {AlarmTable::Alarm_IDDos}},
            {AlarmTable::columnName(AlarmTable::Nom), {AlarmTable::Nom}},
        };
        QVector<Index> list;
        for (const Declared &index : declared) {
            // The statements use ", " while the stored column list uses "," alone, the form to
            // compare with a definition: "Alarm_valid,Alarm_Date" beside "CREATE INDEX
            // Alarm_valid_Date ON Alarmes (Alarm_valid, Alarm_Date)".
            const QString columns = joined(index.columns, QStringLiteral(", "));
            list.append(
                Index{joined(index.columns, QStringLiteral(",")),
                      QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                          .arg(QLatin1String(index.name), table(), columns),
                      QStringLiteral("ADD INDEX %1 (%2)").arg(QLatin1String(index.name), columns)});
        }
        return list;
    }();
    return made;
}

} // namespace AlarmStore
