// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TABLESETUP_H
#define ALARMES_TABLESETUP_H

#include <QString>
#include <QStringList>

#include "alarmsetup/setupreport.h"
#include "shared/notice.h"

class Session;

// What alarmsetup does: create the alarm table once in the host database.
//
// Its messages go to standard error, and, when the program runs with a
// QApplication (a display), into a message box too: the database work hands
// them to a Reporter, run() shows them.
namespace TableSetup {

// True when the program can show windows: not on a console without a
// display (an SSH session on the database server) nor on the offscreen or
// minimal platforms, where a box could never be answered.
bool displayAvailable(int argc, char **argv);

// What an existing Alarmes lacks to be the alarm table, from its definition
// (SHOW CREATE TABLE): empty when it has the alarm table's columns, in
// order, with their types.
QString mismatch(const QString &createStatement);

// The statements that add the alarm table's indexes, each sent after the
// creation statement where the table lacks that index: the due alarms not
// filed yet (Alarm_valid, Alarm_Date), a patient's alarms (Alarm_IDDos) and
// the family names (Nom).
QStringList indexStatements();

// The date columns of that definition that hold a date and a time
// (DATETIME, what DATE means in a session in ORACLE mode); the programs read
// them as their day.
QStringList datesWithTime(const QString &createStatement);

// Sends the creation statement of Alarmes, as written, on the session
// (opened just before: its facts are read as they are), in a session without the SQL modes that
// change types (ORACLE) or descriptions, with a transactional engine as the session's default where
// the server has one. True when the alarm table exists afterwards, created now or already there. An
// Alarmes that is not the alarm table (other columns, a view) is reported and gives false; one
// without transactions is kept, with a warning that says what it means and how to convert it.
// Otherwise reports "Création de la table impossible" with the server's text and returns false. The
// indexes are added after; one the server does not add is said in a warning with the ALTER TABLE
// that adds it, and the result stays true. Each message goes to standard error and to the reporter,
// as it arises.
bool createAlarmTable(Session &session, const Reporter &reporter = Reporter());

// The whole program after the application object: opens the program's
// session (its own report on failure) and creates the table; with a
// display, each message in a box (alarmsetup/run.cpp). Returns the
// exit status: 0 when the alarm table exists afterwards, 1 otherwise.
int run();

} // namespace TableSetup

#endif
