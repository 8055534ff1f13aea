#ifndef ALARMES_CONNECTION_H
#define ALARMES_CONNECTION_H

#include <QString>

class QSqlDatabase;

// The values that define the one default database connection of every
// program. They come from an INI file, group [database]; a missing key
// keeps its default.
struct ConnectionSettings
{
    QString driver = QStringLiteral("QMYSQL");
    QString hostName = QStringLiteral("localhost");
    QString databaseName = QStringLiteral("ZelmoTest");
    QString userName = QStringLiteral("root");
    QString password;
    // 0: not set, the driver's default port is used.
    int port = 0;
    // Passed to QSqlDatabase::setConnectOptions when not empty
    // (UNIX_SOCKET=..., SSL_CA=..., ...).
    QString connectOptions;

    // The file named by ALARMES_CONFIG when that is set; otherwise the user's
    // alarmes/connexion.ini, falling back to the system-wide one.
    static ConnectionSettings load();
    // Reads the [database] group of the given INI file.
    static ConnectionSettings fromFile(const QString &path);
    // Where load() reads from, for messages to the administrator.
    static QString location();
};

// Registers Qt's default connection from the settings and opens it. On
// failure shows one critical box titled "Erreur ouverture de base" with the
// driver's error text and returns false; the failed connection stays
// registered.
bool CreateConnection();
bool CreateConnection(const ConnectionSettings &settings);

// Session settings every connection gets once open (full UTF-8). Called by
// CreateConnection and by whatever reopens a connection.
void prepareSession(const QSqlDatabase &db);

#endif
