// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_TESTDB_H
#define ALARMES_TESTS_TESTDB_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include "shared/connection.h"

// Access to the private test server that scripts/test starts, or else the
// one that ctest starts for the server tests (scripts/lib/ctest-server).
// Each test program works in a database of its own, so that test programs
// can run in parallel.
namespace TestDb {

// Why the server tests cannot run here, saying what to install or set;
// empty when a test server is configured: ALARMES_TEST_CONFIG, or else the
// settings that ctest's server wrote in the build folder.
QString unavailable();

// The administrator's settings of the test server.
ConnectionSettings adminSettings();

// Where the tests write their settings files and start their own servers:
// ALARMES_TEST_WORK, or else the folder of ctest's server, or else a
// temporary folder of the process's own.
QString workDirectory();

// Drops and creates the database `name` (made unique per Qt build), loads the
// host schema and, when asked, creates Alarmes with the programs' own
// statement. Writes a settings file for it, points ALARMES_CONFIG at it and
// opens the named connection "admin" on it. Returns the database's name.
QString createDatabase(const QString &name, bool withAlarmes = true);

// Settings for the database of createDatabase().
ConnectionSettings settings();
QString settingsFile();

// The test's own connection, beside the program's session.
QSqlDatabase admin();
// The program's session's connection (Session::program().database()), on
// which openProgram() opens and the windows work.
QSqlDatabase program();
// Opens the admin connection again, after the server it was on went away.
void reopenAdmin();

// Registers the connection `name` from the settings and opens it as the
// programs open theirs (openConnection); the caller checks isOpen() and
// lastError().
QSqlDatabase openNamed(const QString &name, const ConnectionSettings &settings);

// Writes a settings file anew, group [database], with every value of the
// settings (connectOptions only when set).
void writeSettings(const QString &path, const ConnectionSettings &settings);

// Runs a statement on the admin connection; fails the process loudly when it
// fails (a broken fixture must not pass for a result).
void exec(const QString &sql, const QVariantList &values = {});
// Empties the alarm table and the record tables, and the patient index too
// unless keepPatients: a test case's fresh start.
void emptyTables(bool keepPatients = false);
// First column of the first row, or an invalid QVariant.
QVariant scalar(const QString &sql, const QVariantList &values = {});
int count(const QString &table, const QString &where = QString(), const QVariantList &values = {});

// Inserts an alarm; a null QVariant stands for NULL. Returns its ID_Primkey.
qlonglong insertAlarm(const QVariant &text, const QVariant &date, const QString &familyName,
                      const QString &firstName, const QVariant &patientId,
                      const QVariant &valid = QVariant());
void insertPatient(const QString &id, const QVariant &familyName, const QVariant &firstName,
                   const QString &type = QStringLiteral("P"));
// Inserts `count` alarms "alarme 1", "alarme 2"... in one batch, all due:
// each falls due on one of the last `days` days, today included, and was
// entered `days` days ago. They go to the patients "D0" to "D<patients - 1>"
// in turn, all named Nom Prenom. Returns false, with the server's message
// as a warning, when the insert fails.
bool insertDueAlarms(int count, int patients, int days);

// Names of the test database's tables, sorted.
QStringList tables();

// Dates relative to today, as the database gets them.
QString day(int offsetFromToday);

// Opens the program's session (Session::program()) on the test database.
bool openProgram();

} // namespace TestDb

// Skips the test function, or in initTestCase() the whole program, when no
// test server is configured.
#define TESTDB_SKIP_WITHOUT_SERVER() \
    do { \
        const QString reason_ = TestDb::unavailable(); \
        if (!reason_.isEmpty()) \
            QSKIP(qPrintable(reason_)); \
    } while (false)

#endif
