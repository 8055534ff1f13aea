#ifndef ALARMES_TESTS_TESTDB_H
#define ALARMES_TESTS_TESTDB_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "connection.h"

// Access to the private test server that scripts/test starts. Each test
// program works in a database of its own, so that test programs can run in
// parallel.
namespace TestDb {

// The administrator's settings written by scripts/test (ALARMES_TEST_CONFIG).
ConnectionSettings adminSettings();

// Drops and creates the database `name` (made unique per Qt build), loads the
// host schema and, when asked, creates Alarmes with the programs' own
// statement. Writes a settings file for it, points ALARMES_CONFIG at it and
// opens the named connection "admin" on it. Returns the database's name.
QString createDatabase(const QString &name, bool withAlarmes = true);

// Settings for the database of createDatabase().
ConnectionSettings settings();
QString settingsFile();

// The test's own connection, beside the programs' default one.
QSqlDatabase admin();

// Runs a statement on the admin connection; fails the process loudly when it
// fails (a broken fixture must not pass for a result).
void exec(const QString &sql, const QVariantList &values = {});
// First column of the first row, or an invalid QVariant.
QVariant scalar(const QString &sql, const QVariantList &values = {});
int count(const QString &table, const QString &where = QString(),
          const QVariantList &values = {});

// Inserts an alarm; a null QVariant stands for NULL. Returns its ID_Primkey.
qlonglong insertAlarm(const QVariant &text, const QVariant &date, const QString &nom,
                      const QString &prenom, const QVariant &idDos,
                      const QVariant &valid = QVariant());
void insertPatient(const QString &id, const QVariant &nom, const QVariant &prenom,
                   const QString &type = QStringLiteral("P"));

// Dates relative to today, as the database gets them.
QString day(int offsetFromToday);

// Opens the programs' default connection on the test database.
bool openDefault();

} // namespace TestDb

#endif
