// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGSQL_H
#define ALARMES_FILINGSQL_H

#include <QDate>
#include <QString>

// The statements that file the due alarms into the patients' records, in
// one place: the filing runs them, and the benchmark's plain C client sends
// the very same ones as its reference. Outside values take the place of
// each '?', bound or as literals that no text can change; only the
// program's own date enters selectDue().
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

// The engine of each of the three tables and whether it takes part in
// transactions: table name, engine, "YES" or "NO".
extern const char *const SelectEngines;
// The largest request the server takes, whether it is a node of a
// replicating cluster ("ON"; NULL on a server built without one), and how
// the server fills the body's key (its column's EXTRA, which holds
// "auto_increment" when the server assigns it; NULL when unseen).
extern const char *const SelectServer;
// The guard rows of the requests of many alarms: a temporary table of this
// session only, never replicated, made once by the reading request.
extern const char *const CreateGuard;

// One alarm's transaction, statement by statement. The claim marks the
// alarm filed unless it already is (another reader took it when it changes
// no row) and locks its row until the commit; the body's key, as text, is
// the header's last value.
extern const char *const ClaimAlarm;
extern const char *const InsertBody;
extern const char *const InsertHeader;

// Each alarm's transaction starts with its first statement and ends with
// its commit or rollback.
extern const char *const AutocommitOff;
extern const char *const AutocommitOn;

} // namespace FilingSql

#endif
