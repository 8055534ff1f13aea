// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGSQL_H
#define ALARMES_FILINGSQL_H

#include <QDate>
#include <QString>
#include <QVector>

namespace RecordStore {
struct Unit;
}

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
// (selectDue), the engines of the tables (selectTableEngines), the session
// and how the body's key is filled (selectSession).
QString readingRequest(const QDate &day);

// The storage engine of each of the filing's three tables and whether it
// takes part in transactions: table name, engine, "YES" or "NO".
const QString &selectTableEngines();
enum EngineColumn { EngineTable, EngineName, EngineTransactions };
// How the server fills the body's key (its column's EXTRA, which holds
// "auto_increment" when the server assigns it; NULL when unseen), then the
// session's own number, and which server and which run of it answers: its
// host, port and data folder, and the second it started (the Uptime counted
// back from now, so within a second or two). These are read with the due
// alarms, not taken from the session's facts: a table's column may change
// under a running session, and the number and the run are the mark a lost
// session is settled by (a KILL), which must be this very session's. The
// rest of what the walk needs of the server (the packet limit, a cluster
// node, the binary log's format) is the session's facts (ServerFacts),
// taken when they are this session's.
const QString &selectSession();
enum SessionColumn { SessionBodyKeyExtra, SessionId, SessionIdentity, SessionStarted };

// Of these alarms, the keys of those marked filed.
QString selectFiledKeys(const QVector<qlonglong> &keys);
// The guard rows of the requests of many alarms, and the body keys of
// their alarms: temporary tables of this session only, made by each
// request unless they are there. Binary logs in the STATEMENT format would
// carry them to a replica, which loses them when it restarts and then stops
// at the next statement that names them: there the alarms go one by one,
// without them. Logs in the MIXED and ROW formats leave temporary tables
// out.
const QString &createGuard();

// One alarm's transaction, statement by statement. The claim marks the
// alarm filed unless it already is (another reader took it when it changes
// no row) and locks its row until the commit; the body's key, as text, is
// the header's last value. claimAlarm() is the plain claim by the key alone
// that the benchmark's C client sends; the filing sends
// claimUnchanged(), which takes the alarm only as it was read: still due
// on the day, its patient and its text unchanged (the key, the day, the
// patient, the text's digest: RecordStore::claimInputs()). The body's and
// the header's inserts are RecordStore's. An alarm that it does not take
// is read again (selectAgain) to tell why.
const QString &claimAlarm();
const QString &claimUnchanged();
// The due columns of these alarms as they are now, and whether each is still
// due on the day (1; 0 or NULL when not).
QString selectAgain(const QVector<qlonglong> &keys, const QDate &day);
enum { AgainDue = DueFirstName + 1 };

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

// A request of many alarms, one transaction for them all: the temporary
// tables made and emptied, autocommit off, then
// - Guard writes one guard row for each alarm (its key, its patient and its
//   text's digest as read), in one statement, and sets the last insert id
//   to 0;
// - Claim marks filed, in one statement, every alarm of the group still as
//   read (due on the day, same patient, same text, not filed) and sets the
//   claimed flag of its guard row; it locks the alarms' rows until the
//   commit, so that another reader's claim waits, then finds them filed,
//   and another workstation's change waits for the commit;
// - Claims reads the guard rows (OutcomeColumn): which alarms the claim
//   took;
// - for each alarm, Body writes its body, and BodyKey writes the key that
//   the insert gave into the key table; a key of 0 (the server did not give
//   the new row's key) is refused (NULL in a NOT NULL column), and so is a
//   key that an earlier alarm of the group has (a unique column): the
//   insert gave no new key, the last one stayed;
// - Whole refuses (error 1048) unless the guard still holds every alarm of
//   the group, claimed: when the claim did not take them all (their bodies
//   would have no entry), or when the transaction was rolled back before
//   (a cluster's abort, even one that no statement reported: what ran
//   since is in a new transaction, which the refusal leaves uncommitted);
// - Header writes the headers of the alarms from their guard rows and
//   their bodies' keys, in one statement;
// - Commit ends the transaction;
// - Outcome reads the guard rows again, after the commit: no row at all
//   means that the transaction was rolled back between Whole and Commit,
//   so that Header found no guard row and nothing was committed, and the
//   group is sent again;
// - AutocommitOn.
// The account needs no right to read or delete record rows. No statement
// reads the outcome of another through ROW_COUNT() or the client, so that
// the group holds together whether the client reads the answers or not: a
// server that runs on after the client, or the link, has gone commits the
// group whole or rolls it back whole. A refused statement stops the request
// with the transaction open (rollbackRequest()).
enum class GroupStep {
    CreateGuard,
    CreateKeys,
    EmptyGuard,
    EmptyKeys,
    AutocommitOffStep,
    Guard,
    Claim,
    Claims,
    Alarms,
    Whole,
    Header,
    Commit,
    Outcome,
    AutocommitOnStep
};
// Results of a request before its alarms' statements, of each alarm, and
// after them.
constexpr int ResultsBeforeAlarms = int(GroupStep::Alarms);
constexpr int ResultsPerAlarm = 2;
constexpr int ResultsAfterAlarms = int(GroupStep::AutocommitOnStep) - int(GroupStep::Alarms);
// The step of a request's result at this position, for a group of `alarms`;
// *bodyKey tells whether an alarm's result is the capture of its body's key.
GroupStep groupStep(int result, int alarms, bool *bodyKey);
enum OutcomeColumn { OutcomeKey, OutcomeClaimed };

// One alarm's row of the guard insert, its values as literals that no text
// can change.
QString guardRow(const RecordStore::Unit &unit);
// One alarm's statements (Body, BodyKey), each ended by ";".
QString alarmStatements(const RecordStore::Unit &unit);
// The whole request of a group: the guard rows (guardRow()) and the alarms'
// statements (alarmStatements()) in the same order, the day as a literal.
QString groupRequest(const QStringList &guardRows, const QString &alarms, const QString &day);
// Ends the failed group's transaction, which is still open after a refused
// statement, and sets autocommit back.
QString rollbackRequest();

} // namespace FilingSql

#endif
