// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGSQL_H
#define ALARMES_FILINGSQL_H

#include <QDate>
#include <QString>
#include <QVector>

// The statements that file the due alarms into the patients' records, in
// one place: the filing runs them, and the benchmark's plain C client sends
// the very same ones as its reference. Their column lists come from the
// declarations of the tables (AlarmTable, RecordTables). Outside values take
// the place of each '?', bound or as literals that no text can change; only
// the program's own date enters selectDue().
namespace FilingSql {

// The due alarms on the day (Due::unfiledBy): every row dated on or before that day whose
// Alarm_valid is not 1, in key order, and one row more whose DueValid is 1
// and whose DueKey is the number of due alarms filed already: counted, not
// read. The condition on the mark is written as closed ranges (NULL, -128
// to 0, 2 to 127: the column is a TINYINT) and the count as
// Alarm_valid = 1, which the index on
// (Alarm_valid, Alarm_Date) serves: only the rows to file are read, however
// many filed ones the table keeps. One statement, so that the count and
// the rows are of the same moment.
QString selectDue(const QDate &day);
// Positions in a row of the due alarms.
enum DueColumn { DueKey, DuePatientId, DueText, DueValid, DueFamilyName, DueFirstName };

// The request that reads before the walk, three results: the due alarms
// (selectDue), the engines of the tables (selectTableEngines), the server's
// settings (selectServer).
QString readingRequest(const QDate &day);

// The storage engine of each of the filing's three tables and whether it
// takes part in transactions: table name, engine, "YES" or "NO".
const QString &selectTableEngines();
enum EngineColumn { EngineTable, EngineName, EngineTransactions };
// The largest request the server takes, whether it is a node of a
// replicating cluster ("ON"; NULL on a server built without one), and how
// the server fills the body's key (its column's EXTRA, which holds
// "auto_increment" when the server assigns it; NULL when unseen).
// Then the session's own number, and which server and which run of it
// answers: its host, port and data folder, and the second it started (the
// Uptime counted back from now, so within a second or two). Then whether
// the server writes binary logs (1) and in which format the session's
// statements go there (STATEMENT, MIXED or ROW).
const QString &selectServer();
enum ServerColumn {
    ServerMaxPacket,
    ServerClusterOn,
    ServerBodyKeyExtra,
    ServerSession,
    ServerIdentity,
    ServerStarted,
    ServerLogBin,
    ServerBinlogFormat
};

// On a session opened again after the filing's was lost: the server's
// identity and start, as selectServer() gives them, and whether the lost
// session, by its number, is still there (1) or gone (0). A user sees and
// ends the sessions of the account only.
QString selectLostSession(qlonglong session);
enum LostSessionColumn { LostIdentity, LostStarted, LostSessionAlive };
QString killSession(qlonglong session);
// Of these alarms, the keys of those marked filed.
QString selectFiledKeys(const QVector<qlonglong> &keys);
// The guard rows of the requests of many alarms: a temporary table of this
// session only, made by each request unless it is there. Binary logs in
// the STATEMENT format would carry it to a replica, which loses it when it
// restarts and then stops at the next statement that names it: there the
// alarms go one by one, without it. Logs in the MIXED and ROW formats
// leave temporary tables out.
const QString &createGuard();

// One alarm's transaction, statement by statement. The claim marks the
// alarm filed unless it already is (another reader took it when it changes
// no row) and locks its row until the commit; the body's key, as text, is
// the header's last value. claimAlarm() is the plain claim by the key alone
// that the benchmark's C client sends; the filing sends
// claimUnchanged(), which takes the alarm only as it was read: still due
// on the day, its patient and its text unchanged (the key, the day, the
// patient, the text's digest, textDigest()). An alarm that it does not take
// is read again (selectAgain) to tell why.
const QString &claimAlarm();
const QString &claimUnchanged();
// The digest of a text that claimUnchanged() and the unit compare with the
// row's: MD5 of its UTF-8, in lower-case hexadecimal.
QString textDigest(const QString &text);
// The due columns of these alarms as they are now, and whether each is still
// due on the day (1; 0 or NULL when not).
QString selectAgain(const QVector<qlonglong> &keys, const QDate &day);
enum { AgainDue = DueFirstName + 1 };
const QString &insertBody();
const QString &insertHeader();

// Each alarm's transaction starts with its first statement and ends with
// its commit or rollback.
extern const char *const AutocommitOff;
extern const char *const AutocommitOn;

// Undo of a failed turn for tables that a rollback does not reach: the body
// and the header by their key, the claim put back to the mark read (the
// mark, the alarm's key).
const QString &deleteBody();
const QString &deleteHeader();
const QString &releaseClaim();

// A request of many alarms: the guard table emptied, autocommit off, one
// unit for each alarm, autocommit on. Each unit is one transaction whose
// statements read what they need from the alarm's guard row, a row of this
// session only that is written, and kept or undone, with the alarm's own
// rows:
// - Guard writes the guard row, and sets the last insert id to 0;
// - Claim marks the alarm filed unless it already is and, in the same
//   statement, sets the guard's claimed flag (2 rows changed: claimed, 0:
//   another reader has it, or the alarm is no longer as read: postponed,
//   deleted, or its patient or text changed); it locks the alarm's row
//   until the commit, so that another reader's claim waits, then finds it
//   filed, and another workstation's change waits for the commit;
// - Body writes the body only where the guard is claimed;
// - BodyKey copies the key that the body's insert gave into the guard row;
//   a key of 0 (the server did not give the new row's key) is made a
//   refusal (NULL in a NOT NULL column), which stops the request before the
//   header and the commit;
// - Header writes the header from the guard row, with that key;
// - Commit ends the unit;
// - GuardDelete, after the commit, removes the guard row: 1 row deleted
//   means that the unit was committed, 0 that its transaction was rolled
//   back before the commit (a cluster's abort, even one that no statement
//   reported), so that what followed the rollback wrote nothing and the
//   alarm is sent again.
// No statement reads the outcome of another through ROW_COUNT() or the
// client, so that the unit holds together whether the client reads the
// answers or not: a server that runs on after the client, or the link, has
// gone commits each alarm whole or rolls it back whole.
enum class UnitStep { Guard, Claim, Body, BodyKey, Header, Commit, GuardDelete };
// The statements of a unit, each of which gives one result of the request.
constexpr int UnitSteps = int(UnitStep::GuardDelete) + 1;

// The request that carries the units (unit() joined): the guard table
// made, emptied, and autocommit off before them (three results),
// autocommit on after them (one result).
QString request(const QString &units);
// One alarm's unit, its statements in the order of UnitStep, each ended by
// ";". The values enter as literals that no text can change.
QString unit(qlonglong key, const QString &patientId, const QString &text, const QString &day);
// Ends the failed unit's transaction, which is still open after a refused
// statement, and sets autocommit back.
QString rollbackRequest();

} // namespace FilingSql

#endif
