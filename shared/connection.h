// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CONNECTION_H
#define ALARMES_CONNECTION_H

#include <QString>
#include <QStringList>

#include "shared/connectoptions.h"
#include "shared/dbresult.h"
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

// Registers the connection `name` from the settings and opens it
// (openSession); returns what the opening learnt of the server. On failure
// the error's opening holds why (its first line the cause and what to do,
// then the server's words), already logged: kind Unusable for settings that
// cannot be used (nothing is registered then) or a missing driver, Refused
// when the server refused the session's settings, Unreachable otherwise (no
// server could be used, or it refused the account). Session::open opens
// through it.
DbResult<ServerFacts> openFromSettings(const QString &name, const ConnectionSettings &settings);

// The same for a connection `name` that no Session holds (a test's, a
// benchmark's).
DbResult<void> openConnection(const QString &name, const ConnectionSettings &settings);

// Registers the connection `name` from the settings, without opening it:
// host (a list of servers too, see Cluster), port, user, password, the
// driver options with their default timeouts, and the database, which a
// MySQL session chooses itself once open (see prepareSession). A connection
// registered under that name before is replaced.
QSqlDatabase addConnection(const QString &name, const ConnectionSettings &settings);

// Opens a connection registered by addConnection (a list of servers as
// Cluster::open does) and prepares its session (prepareSession); returns
// what it learnt of the server. A failure is Unreachable when no server could
// be used (its explanation the cluster's, when it gave one), or when the
// session was lost while it was prepared, three times; Refused when the
// server refused the session settings (logged): the connection is closed
// again, since such a session would lose or change what is saved.
DbResult<ServerFacts> openSession(QSqlDatabase &db);

// What the last opening of the connection `name` by openSession learnt of
// its server (unknown when none succeeded since it was registered): for
// work given a connection by its name rather than its Session (a test's,
// the benchmark's). A Session's own are its facts().
ServerFacts openedFacts(const QString &name);

// Why an opening of db by openSession failed, explained as at start-up:
// the first line the cause and what to do, then the server's words.
// Session uses it when a reopening fails.
OpeningFailure::Failure describeFailedOpening(const QSqlDatabase &db, const DbError &failure);

// The database a connection works in: its own databaseName(), or, for a
// MySQL connection, which is given none, the settings' one that its
// sessions choose themselves.
QString sessionDatabaseName(const QSqlDatabase &db);

// Session settings every connection gets once open, in one request: each
// statement takes effect as it runs (autocommit), a commit only commits
// (completion_type), a value that a column cannot store exactly is refused
// rather than changed (strict mode on every table), full UTF-8, and its
// database; the same request ends with the read of the server's facts,
// returned (unknown when they cannot be read, and for other drivers).
// openSession calls it on every opening. Fails, having logged why (the
// explanation), when the server refused, or when the session was lost under
// it.
DbResult<ServerFacts> prepareSession(const QSqlDatabase &db);

#endif
