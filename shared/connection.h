// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CONNECTION_H
#define ALARMES_CONNECTION_H

#include <QString>
#include <QStringList>

#include "shared/connectoptions.h"
#include "shared/openingfailure.h"
#include "shared/serverfacts.h"

class QSqlDatabase;
class QSqlError;

// The values that define the database connections of every program (its
// Session, a worker's). They come from an INI file, group [database]; a missing key
// keeps its default.
//
// A value is read from just after the '=' to the end of its line, in
// UTF-8. driver, databaseName, userName and password are kept exactly as
// written: spaces, quotes, ';', ',', '\' and '=' included. Three keys are
// read otherwise:
// - hostName is trimmed of the spaces around it and loses a pair of double
//   quotes around the whole value (as an INI writer puts a list of servers),
//   then is trimmed again (Cluster::hostSetting);
// - port is trimmed, then read as a number;
// - connectOptions loses a pair of double quotes around the whole value
//   (the form the earlier sample file showed), since no driver option begins
//   with one; it is not trimmed.
// Key names and group names are read trimmed.
struct ConnectionSettings
{
    QString driver = QStringLiteral("QMYSQL");
    QString hostName = QStringLiteral("localhost");
    QString databaseName = QStringLiteral("ZelmoTest");
    QString userName = QStringLiteral("root");
    QString password;
    // 0: not set, the driver's default port is used.
    int port = 0;
    // Passed to QSqlDatabase::setConnectOptions (UNIX_SOCKET=..., SSL_CA=...,
    // timeouts), with the default timeouts for those it does not name.
    QString connectOptions;

    // The file the values come from; empty when no settings file was found
    // and the defaults stand.
    QString file;
    // Where load() looked, in order, when it found no file.
    QStringList searched;
    // Empty when the settings can be used. Otherwise, in French, which file
    // cannot be used and why; no connection is attempted with them.
    QString error;

    // The file named by ALARMES_CONFIG when that is set (it must exist);
    // otherwise the first that exists of the user's alarmes/connexion.ini and
    // the system-wide one; with none, the defaults.
    static ConnectionSettings load();
    // Reads the [database] group of the given INI file.
    static ConnectionSettings fromFile(const QString &path);
    // Where load() reads from, for messages to the administrator.
    static QString location();

    // connectOptions as the driver gets it: the default connect, read and
    // write timeouts added for those it does not set itself.
    QString driverOptions() const;
};

// What Session::open does, for a connection `name` that no Session holds
// (a test's, a benchmark's): registered and opened from the settings the
// same way.
bool openConnection(const QString &name, const ConnectionSettings &settings,
                    QString *error = nullptr);
bool openConnection(const QString &name, const ConnectionSettings &settings,
                    OpeningFailure::Failure *failure);

// Registers the connection `name` from usable settings and opens it, what
// the opening learnt of the server into *facts and the error that ended a
// failed opening into *error. Returns why it failed (logged), or a failure
// with an empty first line when it opened. Settings that cannot be used
// register nothing. Session::open and openConnection open through it.
OpeningFailure::Failure openFromSettings(const QString &name, const ConnectionSettings &settings,
                                         ServerFacts *facts, QSqlError *error = nullptr);

// Registers the connection `name` from the settings, without opening it:
// host (a list of servers too, see Cluster), port, user, password, the
// driver options with their default timeouts, and the database, which a
// MySQL session chooses itself once open (see prepareSession). A connection
// registered under that name before is replaced.
QSqlDatabase addConnection(const QString &name, const ConnectionSettings &settings);

enum class SessionOpening { Opened, Unreachable, Refused };

// Opens a connection registered by addConnection (a list of servers as
// Cluster::open does) and prepares its session (prepareSession), what it
// learnt of the server into *facts.
// Unreachable: not open; *error holds the cluster's explanation when it gave
// one, else it is empty and db.lastError() tells. Refused: the server
// refused the session settings (logged, and why in *error); the connection
// is closed again, since such a session would lose or change what is saved.
// Either way *failure holds the error that ended the opening.
SessionOpening openSession(QSqlDatabase &db, QString *error = nullptr, QSqlError *failure = nullptr,
                           ServerFacts *facts = nullptr);

// Why an opening of db by openSession failed (`opening`, `why` and `error` as
// it gave them), explained as at start-up: the first line the cause and what
// to do, then the server's words. Session uses it when a reopening fails.
OpeningFailure::Failure describeFailedOpening(const QSqlDatabase &db, SessionOpening opening,
                                              const QString &why, const QSqlError &error);

// The database a connection works in: its own databaseName(), or, for a
// MySQL connection, which is given none, the settings' one that its
// sessions choose themselves.
QString sessionDatabaseName(const QSqlDatabase &db);

// Session settings every connection gets once open, in one request: each
// statement takes effect as it runs (autocommit), a commit only commits
// (completion_type), a value that a column cannot store exactly is refused
// rather than changed (strict mode on every table), full UTF-8, and its
// database; the same request ends with the read of the server's facts
// (*facts; left unknown when they cannot be read). openSession calls it on
// every opening. Returns false, having logged why (and put it into *error,
// the server's error into *failure), when the server refused, or when the
// session was lost under it.
bool prepareSession(const QSqlDatabase &db, QString *error = nullptr, QSqlError *failure = nullptr,
                    ServerFacts *facts = nullptr);

#endif
