// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/connection.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include "shared/cluster.h"
#include "shared/logging.h"
#include "shared/sqltext.h"
#include "shared/textencoding.h"

namespace {

const char *const ConfigEnvironmentVariable = "ALARMES_CONFIG";
const char *const SettingsGroup = "database";

const char *const ConnectTimeoutOption = "MYSQL_OPT_CONNECT_TIMEOUT";
const char *const ReadTimeoutOption = "MYSQL_OPT_READ_TIMEOUT";
const char *const WriteTimeoutOption = "MYSQL_OPT_WRITE_TIMEOUT";

// Everything a session relies on, in one statement (one round trip):
// - autocommit: each statement takes effect as it runs; on a server whose
//   default is autocommit=0, what the user was told is stored would be rolled
//   back when the program ends;
// - strict mode for every table, transactional or not: a value that a column
//   cannot store exactly (a character outside the column's character set, a
//   text too long) is refused with an error instead of being changed;
// - full UTF-8: Qt 5's driver opens its sessions in 3-byte UTF-8, which
//   reads characters beyond the Basic Multilingual Plane back as '?'; Qt 6's
//   driver asks for utf8mb4 itself.
const char *const SessionSettings =
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    "SET NAMES utf8mb4, "
#else
    "SET "
#endif
    "autocommit = 1, sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')";

// The database is chosen in the same request, after the settings, rather
// than by the driver at connection time, which costs a round trip of its
// own (the driver's connections run several statements per request).
const char *const UseDatabase = "; USE ";

// The database each connection of ours works in, by connection name, for
// those whose QSqlDatabase names none (see addConnection). Connections are
// opened in several threads at once by tests and the benchmark.
QMutex sessionDatabasesLock;
QHash<QString, QString> sessionDatabases;

QString sessionDatabase(const QString &connection)
{
    const QMutexLocker locker(&sessionDatabasesLock);
    return sessionDatabases.value(connection);
}

void setSessionDatabase(const QString &connection, const QString *database)
{
    const QMutexLocker locker(&sessionDatabasesLock);
    if (database)
        sessionDatabases.insert(connection, *database);
    else
        sessionDatabases.remove(connection);
}

// A database name as an SQL identifier: in backquotes, a backquote inside
// doubled. No sql_mode changes how a backquoted identifier reads.
QString quotedIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

QString keysList()
{
    return QStringLiteral("driver, hostName, port, databaseName, userName, password, "
                          "connectOptions");
}

// The settings as a file gives them, or the reason it cannot be used.
ConnectionSettings parse(const QString &path, const QByteArray &bytes)
{
    ConnectionSettings s;
    s.file = path;
    auto fail = [&](const QString &why) {
        s.error = QStringLiteral("Le fichier de réglages %1 ne peut pas servir : %2").arg(path, why);
        return s;
    };

    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    if (content.trimmed().isEmpty())
        return fail(QStringLiteral("il est vide. Il doit contenir le groupe [database] et les "
                                   "clés de la connexion (voir le modèle connexion.ini)."));
    // Strictly: a settings file in another encoding would turn an accented
    // password into another password without a word.
    QString text;
    if (!TextEncoding::decodeUtf8(content, &text))
        return fail(QStringLiteral("il n'est pas enregistré en UTF-8 (un mot de passe accentué "
                                   "serait lu autrement). Enregistrez-le en UTF-8."));

    const QString wanted = QLatin1String(SettingsGroup);
    const QStringList keys = keysList().split(QStringLiteral(", "));
    QString group;
    bool groupSeen = false;
    QString otherSpelling;
    QHash<QString, int> lineOfKey;
    QHash<QString, QString> values;

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        const int number = n + 1;
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))
            || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            group = trimmed.mid(1, trimmed.size() - 2).trimmed();
            if (group == wanted)
                groupSeen = true;
            else if (group.compare(wanted, Qt::CaseInsensitive) == 0)
                otherSpelling = group;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            // The line itself is not shown: it may hold a password.
            return fail(QStringLiteral("la ligne %1 n'est ni un groupe [nom], ni une clé=valeur, "
                                       "ni un commentaire (; ou # en tête). Ce n'est pas un "
                                       "fichier INI de réglages.")
                            .arg(number));
        }
        if (group != wanted)
            continue;
        const QString key = line.left(equals).trimmed();
        if (!keys.contains(key)) {
            for (const QString &known : keys) {
                if (known.compare(key, Qt::CaseInsensitive) == 0)
                    return fail(QStringLiteral("ligne %1, la clé « %2 » s'écrit « %3 » "
                                               "(majuscules comprises).")
                                    .arg(number)
                                    .arg(key, known));
            }
            qCWarning(lcCore, "Réglages %s, ligne %d : clé « %s » inconnue, ignorée (clés : %s)",
                      qUtf8Printable(path), number, qUtf8Printable(key), qUtf8Printable(keysList()));
            continue;
        }
        if (lineOfKey.contains(key))
            return fail(QStringLiteral("la clé %1 est donnée deux fois (lignes %2 et %3) ; "
                                       "gardez-en une.")
                            .arg(key)
                            .arg(lineOfKey.value(key))
                            .arg(number));
        lineOfKey.insert(key, number);
        values.insert(key, line.mid(equals + 1));
    }

    if (!groupSeen) {
        if (!otherSpelling.isEmpty())
            return fail(QStringLiteral("le groupe s'écrit [database], en minuscules, et non "
                                       "[%1].")
                            .arg(otherSpelling));
        return fail(QStringLiteral("il n'a pas de groupe [database] : les réglages de la "
                                   "connexion vont sous une ligne [database]."));
    }

    s.driver = values.value(QStringLiteral("driver"), s.driver);
    s.hostName = Cluster::hostSetting(values.value(QStringLiteral("hostName"), s.hostName));
    s.databaseName = values.value(QStringLiteral("databaseName"), s.databaseName);
    s.userName = values.value(QStringLiteral("userName"), s.userName);
    s.password = values.value(QStringLiteral("password"), s.password);
    if (values.contains(QStringLiteral("port"))) {
        bool ok = false;
        const QString port = values.value(QStringLiteral("port"));
        s.port = port.trimmed().toInt(&ok);
        // 0 stands for the driver's default port, as when the key is absent.
        if (!ok || s.port < 0 || s.port > 65535)
            return fail(QStringLiteral("ligne %1, port=%2 n'est pas un numéro de port (de 1 à "
                                       "65535).")
                            .arg(lineOfKey.value(QStringLiteral("port")))
                            .arg(port));
    }
    QString options = values.value(QStringLiteral("connectOptions"));
    if (options.size() >= 2 && options.startsWith(QLatin1Char('"'))
        && options.endsWith(QLatin1Char('"')))
        options = options.mid(1, options.size() - 2);
    s.connectOptions = options;
    return s;
}

// The settings files that load() considers without ALARMES_CONFIG: the
// user's, then the one of every user of the machine.
QStringList standardFiles()
{
    const QString user = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                   QStringLiteral("alarmes"), QStringLiteral("connexion"))
                             .fileName();
    const QString system = QSettings(QSettings::IniFormat, QSettings::SystemScope,
                                     QStringLiteral("alarmes"), QStringLiteral("connexion"))
                               .fileName();
    QStringList files{user};
    if (system != user)
        files << system;
    return files;
}

// The name of each option of a connectOptions text.
QStringList optionNames(const QString &options)
{
    QStringList names;
    for (const QString &option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        names << option.section(QLatin1Char('='), 0, 0).trimmed();
    return names;
}

} // namespace

ConnectionSettings ConnectionSettings::fromFile(const QString &path)
{
    const QFileInfo info(path);
    ConnectionSettings s;
    s.file = path;
    auto fail = [&](const QString &why) {
        s.error = QStringLiteral("Le fichier de réglages %1 ne peut pas servir : %2").arg(path, why);
        return s;
    };
    if (!info.exists())
        return fail(QStringLiteral("il n'existe pas. Créez-le d'après le modèle connexion.ini, "
                                   "ou corrigez le chemin donné par ALARMES_CONFIG."));
    if (info.isDir())
        return fail(QStringLiteral("c'est un dossier, pas un fichier."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("il ne peut pas être lu par cet utilisateur (%1). Donnez-lui "
                                   "le droit de lecture (par exemple chmod 640 et le groupe des "
                                   "utilisateurs des alarmes).")
                        .arg(f.errorString()));
    return parse(path, f.readAll());
}

QString ConnectionSettings::location()
{
    QString fromEnvironment = qEnvironmentVariable(ConfigEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QStringList files = standardFiles();
    for (const QString &file : files) {
        if (QFileInfo::exists(file))
            return file;
    }
    return files.first();
}

ConnectionSettings ConnectionSettings::load()
{
    const QString fromEnvironment = qEnvironmentVariable(ConfigEnvironmentVariable);
    if (!fromEnvironment.isEmpty())
        return fromFile(fromEnvironment);
    const QStringList files = standardFiles();
    for (const QString &file : files) {
        // A directory or an unreadable file in its place is reported, not
        // passed over.
        if (QFileInfo::exists(file))
            return fromFile(file);
    }
    ConnectionSettings defaults;
    defaults.searched = files;
    return defaults;
}

QString ConnectionSettings::driverOptions() const
{
    QStringList options;
    if (!connectOptions.trimmed().isEmpty())
        options << connectOptions;
    const QStringList given = optionNames(connectOptions);
    const std::pair<const char *, int> defaults[] = {
        {ConnectTimeoutOption, DefaultConnectTimeout},
        {ReadTimeoutOption, DefaultReadTimeout},
        {WriteTimeoutOption, DefaultWriteTimeout},
    };
    for (const auto &option : defaults) {
        if (!given.contains(QLatin1String(option.first)))
            options << QStringLiteral("%1=%2").arg(QLatin1String(option.first)).arg(option.second);
    }
    return options.join(QLatin1Char(';'));
}

QString sessionDatabaseName(const QSqlDatabase &db)
{
    return db.databaseName().isEmpty() ? sessionDatabase(db.connectionName()) : db.databaseName();
}

bool prepareSession(const QSqlDatabase &db, QString *error)
{
    if (!db.isOpen() || db.driver()->dbmsType() != QSqlDriver::MySqlServer)
        return true;
    QString then;
    const QString database = db.databaseName().isEmpty() ? sessionDatabase(db.connectionName())
                                                         : QString();
    if (!database.isEmpty())
        then = QLatin1String(UseDatabase) + quotedIdentifier(database);
    QSqlQuery query(db);
    bool ok = Cluster::runSessionSettings(query, QLatin1String(SessionSettings), then);
    // The second statement's outcome comes with the next result.
    if (ok && !database.isEmpty() && !query.nextResult() && query.lastError().isValid())
        ok = false;
    if (!ok) {
        const QString why = SqlText::warnFailure("préparation de la session", query);
        if (error)
            *error = why;
        return false;
    }
    return true;
}

QSqlDatabase addConnection(const QString &name, const ConnectionSettings &settings)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(settings.driver, name);
    db.setHostName(settings.hostName);
    // The MySQL session chooses its database itself, in prepareSession's one
    // request; other drivers are given it.
    if (settings.driver.startsWith(QLatin1String("QMYSQL"))
        || settings.driver.startsWith(QLatin1String("QMARIADB"))) {
        setSessionDatabase(name, &settings.databaseName);
    } else {
        setSessionDatabase(name, nullptr);
        db.setDatabaseName(settings.databaseName);
    }
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    if (settings.port > 0)
        db.setPort(settings.port);
    db.setConnectOptions(settings.driverOptions());
    return db;
}

SessionOpening openSession(QSqlDatabase &db, QString *error)
{
    QString clusterError;
    if (!Cluster::open(db, &clusterError)) {
        if (error)
            *error = clusterError;
        return SessionOpening::Unreachable;
    }
    QString refused;
    if (prepareSession(db, &refused))
        return SessionOpening::Opened;
    // A session without its database, autocommit or strict mode would
    // lose or change what the user saves: it is not used.
    db.close();
    if (error)
        *error = refused;
    return SessionOpening::Refused;
}

bool openConnection(const QString &name, const ConnectionSettings &settings, QString *error)
{
    if (!settings.error.isEmpty()) {
        qCWarning(lcCore, "%s", qUtf8Printable(settings.error));
        if (error)
            *error = settings.error;
        return false;
    }
    QSqlDatabase db = addConnection(name, settings);
    QString why;
    const SessionOpening opening = openSession(db, &why);
    if (opening == SessionOpening::Opened)
        return true;
    if (opening == SessionOpening::Refused) {
        qCWarning(lcCore, "Connexion impossible à la base %s sur %s:%d (utilisateur %s) : %s",
                  qUtf8Printable(settings.databaseName), qUtf8Printable(settings.hostName),
                  settings.port, qUtf8Printable(settings.userName), qUtf8Printable(why));
        if (error)
            *error = why;
        return false;
    }

    QString message = why.isEmpty() ? SqlText::redecoded(db.lastError().text()) : why;
    if (!QSqlDatabase::isDriverAvailable(settings.driver)) {
        message = QStringLiteral("Le pilote de base de données %1 n'est pas installé "
                                 "(pilotes disponibles : %2).\n%3")
                      .arg(settings.driver, QSqlDatabase::drivers().join(QStringLiteral(", ")),
                           message);
    }
    if (settings.file.isEmpty()) {
        message = QStringLiteral("Aucun fichier de réglages n'a été trouvé (cherché : %1) : la "
                                 "connexion a été essayée avec les valeurs par défaut (compte "
                                 "%2 sur %3, base %4). Écrivez le fichier de réglages d'après "
                                 "le modèle connexion.ini.\n%5")
                      .arg(settings.searched.join(QStringLiteral(", ")), settings.userName,
                           settings.hostName, settings.databaseName, message);
    }
    // For the administrator: where and as whom, never the password.
    qCWarning(lcCore,
              "Connexion impossible à la base %s sur %s:%d (utilisateur %s, réglages %s) : %s",
              qUtf8Printable(settings.databaseName), qUtf8Printable(settings.hostName),
              settings.port, qUtf8Printable(settings.userName),
              qUtf8Printable(settings.file.isEmpty() ? QStringLiteral("aucun fichier")
                                                     : settings.file),
              qUtf8Printable(message));
    if (error)
        *error = message;
    return false;
}

bool openDefaultConnection(const ConnectionSettings &settings, QString *error)
{
    return openConnection(QLatin1String(QSqlDatabase::defaultConnection), settings, error);
}
