#include "connection.h"

#include <QMessageBox>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include "cluster.h"
#include "sqltext.h"

namespace {

const char *const ConfigEnvironmentVariable = "ALARMES_CONFIG";

// Some driver builds open MySQL sessions in 3-byte UTF-8, which reads
// characters beyond the Basic Multilingual Plane back as '?'.
const char *const SessionCharset = "SET NAMES utf8mb4";

ConnectionSettings readSettings(QSettings &ini)
{
    ConnectionSettings s;
    ini.beginGroup(QStringLiteral("database"));
    s.driver = ini.value(QStringLiteral("driver"), s.driver).toString();
    s.hostName = Cluster::hostSetting(ini.value(QStringLiteral("hostName"), s.hostName));
    s.databaseName = ini.value(QStringLiteral("databaseName"), s.databaseName).toString();
    s.userName = ini.value(QStringLiteral("userName"), s.userName).toString();
    s.password = ini.value(QStringLiteral("password"), s.password).toString();
    s.port = ini.value(QStringLiteral("port"), 0).toInt();
    s.connectOptions = ini.value(QStringLiteral("connectOptions")).toString();
    ini.endGroup();
    return s;
}

} // namespace

ConnectionSettings ConnectionSettings::fromFile(const QString &path)
{
    QSettings ini(path, QSettings::IniFormat);
    return readSettings(ini);
}

QString ConnectionSettings::location()
{
    const QString fromEnvironment = qEnvironmentVariable(ConfigEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    QSettings ini(QSettings::IniFormat, QSettings::UserScope,
                  QStringLiteral("alarmes"), QStringLiteral("connexion"));
    return ini.fileName();
}

ConnectionSettings ConnectionSettings::load()
{
    const QString fromEnvironment = qEnvironmentVariable(ConfigEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromFile(fromEnvironment);
    QSettings ini(QSettings::IniFormat, QSettings::UserScope,
                  QStringLiteral("alarmes"), QStringLiteral("connexion"));
    return readSettings(ini);
}

void prepareSession(const QSqlDatabase &db)
{
    if (!db.isOpen() || db.driver()->dbmsType() != QSqlDriver::MySqlServer)
        return;
    QSqlQuery query(db);
    if (!Cluster::runSessionSettings(query, QLatin1String(SessionCharset))) {
        qWarning("Jeu de caractères utf8mb4 refusé par le serveur : %s",
                 qUtf8Printable(query.lastError().text()));
    }
}

bool CreateConnection()
{
    return CreateConnection(ConnectionSettings::load());
}

bool CreateConnection(const ConnectionSettings &settings)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver,
                                                QLatin1String(QSqlDatabase::defaultConnection));
    db.setHostName(settings.hostName);
    db.setDatabaseName(settings.databaseName);
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    if (settings.port > 0)
        db.setPort(settings.port);
    if (!settings.connectOptions.isEmpty())
        db.setConnectOptions(settings.connectOptions);

    QString clusterError;
    if (Cluster::open(db, &clusterError)) {
        prepareSession(db);
        return true;
    }

    QString message = clusterError.isEmpty() ? SqlText::redecoded(db.lastError().text())
                                             : clusterError;
    if (!QSqlDatabase::isDriverAvailable(settings.driver)) {
        message = QStringLiteral("Le pilote de base de données %1 n'est pas installé "
                                 "(pilotes disponibles : %2).\n%3")
                      .arg(settings.driver,
                           QSqlDatabase::drivers().join(QStringLiteral(", ")),
                           message);
    }
    // For the administrator: where and as whom, never the password.
    qWarning("Connexion impossible à la base %s sur %s:%d (utilisateur %s, réglages %s) : %s",
             qUtf8Printable(settings.databaseName), qUtf8Printable(settings.hostName),
             settings.port, qUtf8Printable(settings.userName),
             qUtf8Printable(ConnectionSettings::location()), qUtf8Printable(message));
    QMessageBox::critical(nullptr, QStringLiteral("Erreur ouverture de base"), message,
                          QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}
