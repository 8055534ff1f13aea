// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filingsql.h"

#include <QStringList>

#include <iterator>

#include "alarmreader/recordstore.h"
#include "alarmreader/recordtables.h"
#include "shared/alarmstore.h"
#include "shared/fileddocument.h"
#include "shared/sqltext.h"

namespace {

using AlarmTable::Column;

const char *const GuardTable = "alarmes_filing_guard";
// The body keys of a group's alarms, a temporary table beside the guard.
const char *const KeyTable = "alarmes_filing_keys";
// Which server and which run of it: two columns, the host, port and data
// folder, and the second the server started, in the form of the mark that
// LostSession reads, which settles a lost session by them.
const char *const ServerRun =
    "CONCAT_WS(' ', @@hostname, @@port, @@datadir), UNIX_TIMESTAMP() - (SELECT VARIABLE_VALUE "
    "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME')";
// Statements of one request are separated by this.
const char *const Then = ";";

// The columns of a row of the due alarms, in the order of DueColumn.
constexpr Column DueColumns[] = {AlarmTable::ID_Primkey, AlarmTable::Alarm_IDDos,
                                 AlarmTable::TextAlarme, AlarmTable::Alarm_valid,
                                 AlarmTable::Nom,        AlarmTable::Prenom};
// The count, 5 + 1 = 6, catches a column added to one list only. The checks by position that
// follow catch two columns swapped, which would leave the count right.
static_assert(std::size(DueColumns) == FilingSql::DueFirstName + 1, "one column a position");
static_assert(DueColumns[FilingSql::DueKey] == AlarmTable::ID_Primkey, "DueKey");
static_assert(DueColumns[FilingSql::DuePatientId] == AlarmTable::Alarm_IDDos, "DuePatientId");
static_assert(DueColumns[FilingSql::DueText] == AlarmTable::TextAlarme, "DueText");
static_assert(DueColumns[FilingSql::DueValid] == AlarmTable::Alarm_valid, "DueValid");
static_assert(DueColumns[FilingSql::DueFamilyName] == AlarmTable::Nom, "DueFamilyName");
static_assert(DueColumns[FilingSql::DueFirstName] == AlarmTable::Prenom, "DueFirstName");

QVector<Column> dueColumns()
{
    return QVector<Column>(std::begin(DueColumns), std::end(DueColumns));
}

const QString &guardInsert()
{
    static const QString sql = QStringLiteral(
                                   "INSERT INTO %1 (alarm_key, patient, digest, claimed) VALUES ")
                                   .arg(QLatin1String(GuardTable));
    return sql;
}

const QString &keyCapture()
{
    static const QString sql =
        QStringLiteral(
            "INSERT INTO %1 (alarm_key, body_key) VALUES (:key, NULLIF(LAST_INSERT_ID(), 0))")
            .arg(QLatin1String(KeyTable));
    return sql;
}

// Refuses (NULL in the key table's NOT NULL column, on a row of its own
// under the alarm key 0) unless the guard holds the group's alarms, as many
// as :alarms, each claimed.
const QString &wholeCheck()
{
    static const QString sql =
        QStringLiteral("INSERT INTO %1 (alarm_key, body_key) SELECT 0, IF(COUNT(*) = :alarms AND "
                       "MIN(claimed) = 1, -1, NULL) FROM %2")
            .arg(QLatin1String(KeyTable), QLatin1String(GuardTable));
    return sql;
}

// The unit's values as the request of many alarms writes them from the
// guard and key tables, the day as a literal.
RecordTables::Expression fromGuard(const QString &dayText)
{
    return [dayText](RecordTables::Input input) {
        switch (input) {
        case RecordTables::Input::Key:
            return QStringLiteral("g.alarm_key");
        case RecordTables::Input::Day:
            return dayText;
        case RecordTables::Input::Patient:
            return QStringLiteral("g.patient");
        case RecordTables::Input::Digest:
            return QStringLiteral("g.digest");
        case RecordTables::Input::BodyKey:
            return QStringLiteral("CAST(k.body_key AS CHAR)");
        case RecordTables::Input::Document:
            break;
        }
        // The guard does not keep the document: only the body takes it.
        return QStringLiteral("NULL");
    };
}

QString guardHeaders(const QString &dayText)
{
    using namespace RecordTables;
    return insertInto(HeaderTable, headerColumns()) + QLatin1String("SELECT ")
           + values(headerColumns(), fromGuard(dayText))
           + QStringLiteral(" FROM %1 g JOIN %2 k ON k.alarm_key = g.alarm_key WHERE g.claimed = 1 "
                            "ORDER BY g.alarm_key")
                 .arg(QLatin1String(GuardTable), QLatin1String(KeyTable));
}

const QString &guardOutcome()
{
    static const QString sql =
        QStringLiteral("SELECT alarm_key, claimed FROM %1").arg(QLatin1String(GuardTable));
    return sql;
}

const QString &createKeys()
{
    static const QString sql =
        QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 ("
                       "alarm_key BIGINT NOT NULL PRIMARY KEY, body_key BIGINT NOT NULL UNIQUE) "
                       "ENGINE=InnoDB")
            .arg(QLatin1String(KeyTable));
    return sql;
}

QString emptyTable(const char *table)
{
    return QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table));
}

const char *const Commit = "COMMIT";

} // namespace

namespace FilingSql {

QString selectDue(const QDate &day)
{
    return AlarmStore::selectDue(dueColumns(), DueKey, DueValid, day);
}

QString readingRequest(const QDate &day)
{
    return selectDue(day) + QLatin1String(Then) + selectTableEngines() + QLatin1String(Then)
           + selectSession();
}

const QString &selectTableEngines()
{
    static const QString sql =
        QStringLiteral(
            "SELECT t.TABLE_NAME, t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t "
            "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
            "WHERE t.TABLE_SCHEMA = DATABASE() "
            "AND t.TABLE_NAME IN ('%1','%2','%3')")
            .arg(QLatin1String(AlarmStore::tableName()), QLatin1String(RecordTables::BodyTable),
                 QLatin1String(RecordTables::HeaderTable));
    return sql;
}

const QString &selectSession()
{
    static const QString sql =
        QStringLiteral(
            "SELECT (SELECT EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
            "DATABASE() AND TABLE_NAME = '%1' AND COLUMN_NAME = '%2'), CONNECTION_ID(), ")
            .arg(QLatin1String(RecordTables::BodyTable), QLatin1String(RecordTables::KeyColumn))
        + QLatin1String(ServerRun);
    return sql;
}

QString selectFiledKeys(const QVector<qlonglong> &keys)
{
    return AlarmStore::selectFiledKeys(keys);
}

const QString &createGuard()
{
    static const QString sql =
        QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS %1 ("
                       "alarm_key BIGINT NOT NULL PRIMARY KEY, "
                       "patient TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, "
                       "digest BINARY(32) NOT NULL, claimed TINYINT NOT NULL DEFAULT 0) "
                       "ENGINE=InnoDB")
            .arg(QLatin1String(GuardTable));
    return sql;
}

const QString &claimAlarm()
{
    return AlarmStore::claimAlarm();
}

const QString &claimUnchanged()
{
    return AlarmStore::claimUnchanged();
}

QString selectAgain(const QVector<qlonglong> &keys, const QDate &day)
{
    return AlarmStore::selectAgain(dueColumns(), keys, day);
}

// Each alarm's transaction starts with its first statement and ends with its
// commit or rollback, which saves a round trip per alarm over an explicit
// start. Setting autocommit back commits nothing left open.
const char *const AutocommitOff = "SET autocommit = 0";
const char *const AutocommitOn = "SET autocommit = 1";

const QString &deleteBody()
{
    static const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                   .arg(QLatin1String(RecordTables::BodyTable),
                                        QLatin1String(RecordTables::KeyColumn));
    return sql;
}

const QString &deleteHeader()
{
    static const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                   .arg(QLatin1String(RecordTables::HeaderTable),
                                        QLatin1String(RecordTables::KeyColumn));
    return sql;
}

const QString &releaseClaim()
{
    return AlarmStore::releaseClaim();
}

GroupStep groupStep(int result, int alarms, bool *bodyKey)
{
    *bodyKey = false;
    if (result < ResultsBeforeAlarms)
        return GroupStep(result);
    const int alarmResults = alarms * ResultsPerAlarm;
    if (result < ResultsBeforeAlarms + alarmResults) {
        *bodyKey = (result - ResultsBeforeAlarms) % ResultsPerAlarm == 1;
        return GroupStep::Alarms;
    }
    return GroupStep(int(GroupStep::Alarms) + 1 + result - ResultsBeforeAlarms - alarmResults);
}

QString guardRow(const RecordStore::Unit &unit)
{
    using RecordTables::Input;
    // The last insert id set to 0 as the row is written (claimed 0): a
    // first body insert that gives no key leaves 0.
    return QStringLiteral("(%1,%2,%3,LAST_INSERT_ID(0))")
        .arg(unit.literal(Input::Key), unit.literal(Input::Patient), unit.literal(Input::Digest));
}

QString alarmStatements(const RecordStore::Unit &unit)
{
    const auto literal = [&unit](RecordTables::Input input) { return unit.literal(input); };
    return RecordStore::written(RecordStore::insertBody(), literal) + QLatin1String(Then)
           + SqlText::filled(keyCapture(), {SqlText::Named("key", unit.key)}) + QLatin1String(Then);
}

QString groupRequest(const QStringList &guardRows, const QString &alarms, const QString &day)
{
    const QString dayText = SqlText::literal(day);
    const QLatin1String then(Then);
    return createGuard() + then + createKeys() + then + emptyTable(GuardTable) + then
           + emptyTable(KeyTable) + then + QLatin1String(AutocommitOff) + then + guardInsert()
           + guardRows.join(QLatin1Char(',')) + then + AlarmStore::claimGuarded(GuardTable, day)
           + then + guardOutcome() + then + alarms
           + SqlText::filled(wholeCheck(), {SqlText::Named("alarms", int(guardRows.size()))}) + then
           + guardHeaders(dayText) + then + QLatin1String(Commit) + then + guardOutcome() + then
           + QLatin1String(AutocommitOn);
}

QString rollbackRequest()
{
    // The order matters: turning autocommit on commits an open transaction, so the unfinished unit
    // would be kept if ROLLBACK came second.
    return QLatin1String("ROLLBACK") + QLatin1String(Then) + QLatin1String(AutocommitOn);
}

} // namespace FilingSql
