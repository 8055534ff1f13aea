// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMSTORE_H
#define ALARMES_ALARMSTORE_H

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <initializer_list>

#include "shared/alarmtable.h"

class QSqlRecord;
class QSqlQuery;

// Every statement on the table Alarmes, built from the columns that
// AlarmTable declares: the table's name and its columns' names are written
// in this one place (alarmstore.cpp, beside the declaration). Outside values
// go in as literals that no character can end (SqlText::valueLiteral) or,
// where a statement is prepared, stay '?' for the caller to bind; the
// program's own days as dayLiteral(). The rooms run the statements and read
// their answers; a recurring kind of alarm, a new column, starts here.
namespace AlarmStore {

using AlarmTable::Column;

// The table's name, for a statement of another room that lists tables.
const char *tableName();

// One value of a row to write, with its column.
struct ColumnValue
{
    Column column;
    QVariant value;
};
using ColumnValues = QVector<ColumnValue>;

// Reads a row of an answer by the columns' names, whatever their places.
class RowReader
{
public:
    explicit RowReader(const QSqlRecord &record);
    // The column's place in the answer; -1 when the answer lacks it.
    int place(Column column) const { return places.value(column, -1); }
    QVariant value(const QSqlQuery &query, Column column) const;
    // Every column, in table order (an invalid value for one not read).
    QVector<QVariant> values(const QSqlQuery &query) const;

private:
    QVector<int> places;
};

// --- The entry -----------------------------------------------------------

// "INSERT INTO Alarmes (<columns>) VALUES (<literals>)", each value under
// its own column.
QString insertAlarm(const ColumnValues &values);

// An expression, 1 when an alarm of that patient, days (as dayText()) and
// text is stored: the identifier and the text compared byte for byte,
// whatever the columns' collation (case, trailing spaces).
QString isStored(const QString &patientId, const QString &dueOn, const QString &enteredOn,
                 const QString &text);

// The column of the table that a server's message names (one whose value it
// refused); ColumnCount when it names none.
Column columnNamedIn(const QString &serverText);

// The patient's alarms, the columns given, by due day then key.
QString selectPatientAlarms(const QString &patientId, std::initializer_list<Column> columns);

// --- The reader ----------------------------------------------------------

// Counts and deletes every alarm of a patient, or one alarm by its key.
QString countPatientAlarms(const QString &patientId);
QString deletePatientAlarms(const QString &patientId);
QString countAlarm(qlonglong key);
QString deleteAlarm(qlonglong key);

// "SELECT <every column, in table order> FROM Alarmes"; a condition, an
// order or a limit may follow.
QString selectAlarms();
// The alarm with that key, every column.
QString selectAlarm(qlonglong key);
// "SELECT COUNT(*) FROM Alarmes" and the condition, "" for every row.
QString countAlarms(const QString &condition);
// Writes the values given into the alarm with that key, in one statement.
QString updateAlarm(qlonglong key, const ColumnValues &values);

// Due on or before the day: "Alarm_Date <= 'yyyy-MM-dd'"; an alarm without a
// day never is.
QString dueOnOrBefore(const QDate &day);
// Not filed, as ranges of Alarm_valid that the index on (Alarm_valid,
// Alarm_Date) serves together with a due day: NULL, the values below 1 and
// above 1 (the column is a TINYINT), each range closed, since an open one
// joins the NULLs and loses the day.
const QString &unfiled();
// Family names starting with the typed text ('%' and '_' stand for any
// letters and one letter): "Nom LIKE <literal> ESCAPE '!'", "" for none.
QString namePrefix(const QString &typed);

// --- The filing ----------------------------------------------------------

// The due alarms on the day, the columns given: every row dated on or before
// that day and not filed, in key order, then one row more in the same shape
// whose `markAt` column is 1 and whose `countAt` column is the number of due
// alarms filed already (NULL elsewhere): one statement, so that the count
// and the rows are of the same moment, and both served by the index on
// (Alarm_valid, Alarm_Date).
QString selectDue(const QVector<Column> &columns, int countAt, int markAt, const QDate &day);
// The columns given of these alarms as they are now, then whether each is
// still due on the day (1; 0 or NULL when not).
QString selectAgain(const QVector<Column> &columns, const QVector<qlonglong> &keys,
                    const QDate &day);
// Of these alarms, the keys of those marked filed.
QString selectFiledKeys(const QVector<qlonglong> &keys);
// Marks the alarm filed unless it already is: one '?', the key.
const QString &claimAlarm();
// The same, taking the alarm only as it was read: four '?', the key, the
// day, the patient and the digest of the text (MD5 of its UTF-8, lower-case
// hexadecimal), the patient and the text compared byte for byte.
const QString &claimUnchanged();
// Puts a claim back: two '?', the mark read, the alarm's key.
const QString &releaseClaim();
// Marks filed every alarm of the guard table (alias g: alarm_key, patient,
// digest, claimed) still as read on the day, and sets the claimed flag of
// its guard row; the guard read first, so that only the group's rows of
// Alarmes are read and locked.
QString claimGuarded(const char *guardTable, const QString &day);

// The claim of claimUnchanged() that also sets the claimed flag of the
// alarm's row in a guard table (alarm_key, claimed): the benchmark's
// reference client, one alarm a unit.
QString claimUnchangedGuarded(const char *guardTable);

// --- Filling and emptying the table (the benchmark) ------------------------

// "INSERT INTO Alarmes (<columns>) ": the rows follow, as VALUES or a SELECT.
QString insertInto(const QVector<Column> &columns);
// Sets the mark (Alarm_valid) of the rows of the condition, of every row
// when it is empty.
QString setMark(const QVariant &mark, const QString &condition = QString());
// Deletes every alarm.
const char *deleteEveryAlarm();
// Has the server count the table's index statistics anew.
const char *analyzeTable();

// --- The set-up ----------------------------------------------------------

// Reads no row; succeeds exactly when the table is there for the programs.
const char *probeTable();
// The table's definition: its name, then the statement.
const char *showCreateTable();
// "ALTER TABLE Alarmes <clauses>", without the ending ';', for a message
// that tells the administrator what to run.
QString alterTable(const QString &clauses);
// Converts the table to InnoDB.
const char *convertToInnoDB();
// Turns the date columns of a table made by a session in ORACLE mode back
// into days; to run in a session without that mode.
const char *convertDates();
// An expression: the engine the table has, NULL when it is not there (or
// the account may not see it).
QString engineOfTable();

// An index the programs rely on, and the statements that make it.
struct Index
{
    // The columns as a definition lists them, without quotes: "a,b".
    QString columns;
    // "CREATE INDEX ..." and the "ADD INDEX ..." of an ALTER TABLE.
    QString create;
    QString added;
};
// The due alarms not filed yet, a patient's alarms, the family names.
const QVector<Index> &indexes();

} // namespace AlarmStore

#endif
