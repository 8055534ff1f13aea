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
#include <QSqlResult>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QtGlobal>

#include <limits>

#include "shared/clientplugins.h"
#include "shared/cluster.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"
#include "shared/textencoding.h"

namespace {

const char *const ConfigEnvironmentVariable = "ALARMES_CONFIG";
const char *const SettingsGroup = "database";

// Everything a session relies on, in one statement (one round trip):
// - autocommit: each statement takes effect as it runs; on a server whose
//   default is autocommit=0, what the user was told is stored would be rolled
//   back when the program ends;
// - completion_type: a COMMIT ends its transaction and nothing more; a
//   server whose default is RELEASE would close the session at the filing's
//   first commit, CHAIN would open the next transaction at once;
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
    "autocommit = 1, completion_type = 'NO_CHAIN', "
    "sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')";

// The database is chosen in the same request, after the settings, rather
// than by the driver at connection time, which costs a round trip of its
// own (the driver's connections run several statements per request).
const char *const UseDatabase = "; USE ";

// Statements of one request are separated by this.
const char *const Then = ";";

// What the session learns of its server, read last in the request that
// prepares it: no room sends a statement of its own for these. A server
// without Galera support has no WSREP_ON variable (NULL then); the status
// values are gathered in one derived table.
const char *const SelectServerFacts =
    "SELECT @@version, @@max_allowed_packet, @@log_bin, @@SESSION.binlog_format, "
    "@@SESSION.sql_mode, CONNECTION_ID(), CONCAT_WS(' ', @@hostname, @@port, @@datadir), "
    "UNIX_TIMESTAMP() - server_facts.uptime, "
    "(SELECT VARIABLE_VALUE FROM information_schema.SESSION_VARIABLES "
    "WHERE VARIABLE_NAME = 'WSREP_ON'), "
    "server_facts.cluster_status, server_facts.local_state, server_facts.view, "
    "server_facts.size, @@SESSION.default_storage_engine, "
    "(SELECT TRANSACTIONS FROM information_schema.ENGINES "
    "WHERE ENGINE = @@SESSION.default_storage_engine), "
    "(SELECT SUPPORT FROM information_schema.ENGINES WHERE ENGINE = 'InnoDB'), "
    "(SELECT GROUP_CONCAT(ENGINE) FROM information_schema.ENGINES WHERE TRANSACTIONS = 'YES') "
    "FROM (SELECT MAX(IF(VARIABLE_NAME = 'UPTIME', VARIABLE_VALUE, NULL)) AS uptime, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_CLUSTER_STATUS', VARIABLE_VALUE, NULL)) AS cluster_status, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT', VARIABLE_VALUE, NULL)) AS local_state, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_CLUSTER_CONF_ID', VARIABLE_VALUE, NULL)) AS view, "
    "MAX(IF(VARIABLE_NAME = 'WSREP_CLUSTER_SIZE', VARIABLE_VALUE, NULL)) AS size "
    "FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN ('UPTIME', "
    "'WSREP_CLUSTER_STATUS', 'WSREP_LOCAL_STATE_COMMENT', 'WSREP_CLUSTER_CONF_ID', "
    "'WSREP_CLUSTER_SIZE')) AS server_facts";
enum FactColumn {
    FactVersion,
    FactMaxPacket,
    FactLogBin,
    FactBinlogFormat,
    FactSqlMode,
    FactSession,
    FactIdentity,
    FactStarted,
    FactWsrepOn,
    FactClusterStatus,
    FactLocalState,
    FactView,
    FactSize,
    FactDefaultEngine,
    FactDefaultTransactions,
    FactInnoDBSupport,
    FactTransactionalEngines,
};

// A membership number; values beyond the signed range are the server's -1
// (no membership).
qlonglong viewNumber(const QVariant &value)
{
    bool ok = false;
    const qulonglong n = value.toString().toULongLong(&ok);
    return ok && n <= qulonglong(std::numeric_limits<qlonglong>::max()) ? qlonglong(n) : -1;
}

bool isOn(const QVariant &value)
{
    return value.toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0
           || value.toString() == QLatin1String("1");
}

// The row of SelectServerFacts.
ServerFacts factsOf(const QSqlQuery &row)
{
    ServerFacts facts;
    facts.known = true;
    facts.version = row.value(FactVersion).toString();
    facts.maxPacket = row.value(FactMaxPacket).toLongLong();
    facts.logBin = isOn(row.value(FactLogBin));
    facts.binlogFormat = row.value(FactBinlogFormat).toString();
    facts.sqlMode = row.value(FactSqlMode).toString();
    facts.sessionId = row.value(FactSession).toLongLong();
    facts.serverIdentity = row.value(FactIdentity).toString();
    facts.started = row.value(FactStarted).toLongLong();
    facts.galera = isOn(row.value(FactWsrepOn));
    facts.clusterStatus = row.value(FactClusterStatus).toString();
    facts.localState = row.value(FactLocalState).toString();
    facts.clusterView = facts.galera ? viewNumber(row.value(FactView)) : -1;
    facts.clusterSize = row.value(FactSize).toInt();
    facts.defaultEngine = row.value(FactDefaultEngine).toString();
    facts.defaultEngineTransactional = row.value(FactDefaultTransactions).toString()
                                       == QLatin1String("YES");
    facts.innodbSupport = row.value(FactInnoDBSupport).toString();
    facts.transactionalEngines =
        row.value(FactTransactionalEngines).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return facts;
}

// Reads the facts, the request's last result, into *facts. Returns false
// only when the session was lost meanwhile; facts that cannot be read
// otherwise stay unknown.
bool readServerFacts(QSqlQuery &query, ServerFacts *facts)
{
    if (query.nextResult() && query.next()) {
        if (facts)
            *facts = factsOf(query);
        return true;
    }
    if (isSessionLost(query.lastError()))
        return false;
    qCWarning(lcCore, "Faits du serveur illisibles à l'ouverture : %s",
              qUtf8Printable(SqlText::errorText(query.lastError())));
    return true;
}

// The database each connection of ours works in, by connection name, for
// those whose QSqlDatabase names none (see addConnection). Connections are
// opened in several threads at once by tests and the benchmark.
QMutex sessionDatabasesLock;
QHash<QString, QString> sessionDatabases;

// The settings file each connection was registered from, by connection name,
// for the explanation of a failed reopening.
QHash<QString, QString> settingsFiles;

// One connection's entry of such a table, under its lock.
QString registered(const QHash<QString, QString> &table, const QString &connection)
{
    const QMutexLocker locker(&sessionDatabasesLock);
    return table.value(connection);
}

// Sets it, or without a value removes it.
void setRegistered(QHash<QString, QString> *table, const QString &connection, const QString *value)
{
    const QMutexLocker locker(&sessionDatabasesLock);
    if (value)
        table->insert(connection, *value);
    else
        table->remove(connection);
}

QString sessionDatabase(const QString &connection)
{
    return registered(sessionDatabases, connection);
}

void setSessionDatabase(const QString &connection, const QString *database)
{
    setRegistered(&sessionDatabases, connection, database);
}

QString settingsFileOf(const QString &connection)
{
    return registered(settingsFiles, connection);
}

void setSettingsFile(const QString &connection, const QString *file)
{
    setRegistered(&settingsFiles, connection, file);
}

// What the last opening of each connection learnt of its server, by
// connection name (openedFacts), under the same lock.
QHash<QString, ServerFacts> factsOfConnections;

void setOpenedFacts(const QString &connection, const ServerFacts *facts)
{
    const QMutexLocker locker(&sessionDatabasesLock);
    if (facts)
        factsOfConnections.insert(connection, *facts);
    else
        factsOfConnections.remove(connection);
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

// The settings of `path` marked as unusable, with why in French: the one
// form of every reason a settings file is refused.
ConnectionSettings unusable(ConnectionSettings settings, const QString &why)
{
    settings.error =
        QStringLiteral("Le fichier de réglages %1 ne peut pas servir : %2").arg(settings.file, why);
    return settings;
}

// The file's bytes as text into *text, without a UTF-8 byte order mark.
// Returns why they cannot be read, or an empty text.
QString decodedSettings(const QByteArray &bytes, QString *text)
{
    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    if (content.trimmed().isEmpty())
        return QStringLiteral("il est vide. Il doit contenir le groupe [database] et les "
                              "clés de la connexion (voir le modèle connexion.ini).");
    // Strictly: a settings file in another encoding would turn an accented
    // password into another password without a word.
    if (!TextEncoding::decodeUtf8(content, text))
        return QStringLiteral("il n'est pas enregistré en UTF-8 (un mot de passe accentué "
                              "serait lu autrement). Enregistrez-le en UTF-8.");
    return QString();
}

// What the lines of a settings file give, as they are read.
struct SettingsLines
{
    QString path;
    // The group of the line being read.
    QString group;
    bool groupSeen = false;
    // The wanted group, written with other capitals.
    QString otherSpelling;
    QHash<QString, int> lineOfKey;
    // The values of the keys of [database], from just after the '='.
    QHash<QString, QString> values;
};

// A "key=value" line of the [database] group, numbered from 1. Returns why
// the file cannot be used, or an empty text.
QString readKey(SettingsLines *lines, const QString &key, const QString &value, int number)
{
    const QStringList keys = keysList().split(QStringLiteral(", "));
    if (!keys.contains(key)) {
        for (const QString &known : keys) {
            if (known.compare(key, Qt::CaseInsensitive) == 0)
                return QStringLiteral("ligne %1, la clé « %2 » s'écrit « %3 » (majuscules "
                                      "comprises).")
                    .arg(number)
                    .arg(key, known);
        }
        qCWarning(lcCore, "Réglages %s, ligne %d : clé « %s » inconnue, ignorée (clés : %s)",
                  qUtf8Printable(lines->path), number, qUtf8Printable(key),
                  qUtf8Printable(keysList()));
        return QString();
    }
    if (lines->lineOfKey.contains(key))
        return QStringLiteral("la clé %1 est donnée deux fois (lignes %2 et %3) ; gardez-en une.")
            .arg(key)
            .arg(lines->lineOfKey.value(key))
            .arg(number);
    lines->lineOfKey.insert(key, number);
    lines->values.insert(key, value);
    return QString();
}

// One line of a settings file, numbered from 1: blank, a comment, a group
// header or a key. Returns why the file cannot be used, or an empty text.
QString readLine(SettingsLines *lines, QString line, int number)
{
    const QString wanted = QLatin1String(SettingsGroup);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))
        || trimmed.startsWith(QLatin1Char('#')))
        return QString();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
        lines->group = trimmed.mid(1, trimmed.size() - 2).trimmed();
        if (lines->group == wanted)
            lines->groupSeen = true;
        else if (lines->group.compare(wanted, Qt::CaseInsensitive) == 0)
            lines->otherSpelling = lines->group;
        return QString();
    }
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) {
        // The line itself is not shown: it may hold a password.
        return QStringLiteral("la ligne %1 n'est ni un groupe [nom], ni une clé=valeur, ni un "
                              "commentaire (; ou # en tête). Ce n'est pas un fichier INI de "
                              "réglages.")
            .arg(number);
    }
    if (lines->group != wanted)
        return QString();
    return readKey(lines, line.left(equals).trimmed(), line.mid(equals + 1), number);
}

// Reads every line of the text into *lines. Returns why the file cannot be
// used, or an empty text.
QString readLines(SettingsLines *lines, const QString &text)
{
    const QStringList all = text.split(QLatin1Char('\n'));
    for (int n = 0; n < all.size(); ++n) {
        QString why = readLine(lines, all.at(n), n + 1);
        if (!why.isEmpty())
            return why;
    }
    if (lines->groupSeen)
        return QString();
    if (!lines->otherSpelling.isEmpty())
        return QStringLiteral("le groupe s'écrit [database], en minuscules, et non [%1].")
            .arg(lines->otherSpelling);
    return QStringLiteral("il n'a pas de groupe [database] : les réglages de la connexion vont "
                          "sous une ligne [database].");
}

// The values read into the settings, in place of the defaults. Returns why
// the file cannot be used, or an empty text.
QString applyValues(const SettingsLines &lines, ConnectionSettings *s)
{
    const QHash<QString, QString> &values = lines.values;
    s->driver = values.value(QStringLiteral("driver"), s->driver);
    s->hostName = Cluster::hostSetting(values.value(QStringLiteral("hostName"), s->hostName));
    s->databaseName = values.value(QStringLiteral("databaseName"), s->databaseName);
    s->userName = values.value(QStringLiteral("userName"), s->userName);
    s->password = values.value(QStringLiteral("password"), s->password);
    if (values.contains(QStringLiteral("port"))) {
        bool ok = false;
        const QString port = values.value(QStringLiteral("port"));
        s->port = port.trimmed().toInt(&ok);
        // 0 stands for the driver's default port, as when the key is absent.
        if (!ok || s->port < 0 || s->port > 65535)
            return QStringLiteral("ligne %1, port=%2 n'est pas un numéro de port (de 1 à 65535).")
                .arg(lines.lineOfKey.value(QStringLiteral("port")))
                .arg(port);
    }
    QString options = values.value(QStringLiteral("connectOptions"));
    if (options.size() >= 2 && options.startsWith(QLatin1Char('"'))
        && options.endsWith(QLatin1Char('"')))
        options = options.mid(1, options.size() - 2);
    s->connectOptions = options;
    const QString tls = ConnectOptions::parse(options).tlsWithoutAuthority;
    if (!tls.isEmpty())
        return QStringLiteral(
                   "ligne %1, connectOptions demande une connexion chiffrée (%2) sans "
                   "l'autorité qui vérifie le serveur : la session serait chiffrée avec "
                   "n'importe quel serveur, même un faux qui recueillerait le mot de passe. "
                   "Ajoutez SSL_CA=<certificat de l'autorité du cabinet> (ou "
                   "SSL_CAPATH=<dossier des autorités>).")
            .arg(lines.lineOfKey.value(QStringLiteral("connectOptions")))
            .arg(tls);
    return QString();
}

// The settings as a file gives them, or the reason it cannot be used.
ConnectionSettings parse(const QString &path, const QByteArray &bytes)
{
    ConnectionSettings s;
    s.file = path;
    SettingsLines lines;
    lines.path = path;
    QString text;
    QString why = decodedSettings(bytes, &text);
    if (why.isEmpty())
        why = readLines(&lines, text);
    if (why.isEmpty())
        why = applyValues(lines, &s);
    return why.isEmpty() ? s : unusable(s, why);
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

OpeningFailure::Place placeOf(const ConnectionSettings &settings)
{
    OpeningFailure::Place place;
    place.driver = settings.driver;
    place.hostName = settings.hostName;
    place.port = settings.port;
    place.userName = settings.userName;
    place.databaseName = settings.databaseName;
    place.settingsFile = settings.file;
    return place;
}

// The lines that are not empty, one under the other.
QString lines(const QStringList &texts)
{
    QStringList kept;
    for (const QString &text : texts) {
        if (!text.isEmpty())
            kept << text;
    }
    return kept.join(QLatin1Char('\n'));
}

// A server that requires TLS (require_secure_transport, an account made
// with REQUIRE SSL) refuses a plain connection as it refuses a wrong
// password. Whether the same account and password are taken over TLS (an
// empty cipher list turns it on, without checking the certificate) tells
// the two apart; that connection is closed at once and never used.
bool acceptedOverTls(const ConnectionSettings &settings)
{
    ConnectionSettings tls = settings;
    tls.connectOptions = lines({settings.connectOptions.trimmed(), QStringLiteral("SSL_CIPHER=")})
                             .replace(QLatin1Char('\n'), QLatin1Char(';'));
    const QString name = QStringLiteral("alarmes_tls_check_%1")
                             .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    bool accepted = false;
    {
        QSqlDatabase db = addConnection(name, tls);
        accepted = Cluster::open(db).ok();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    setSessionDatabase(name, nullptr);
    setSettingsFile(name, nullptr);
    return accepted;
}

// Context for a failure with the defaults (no settings file): where the file
// was looked for.
QString defaultsContext(const ConnectionSettings &settings)
{
    return QStringLiteral("Aucun fichier de réglages n'a été trouvé (cherché : %1) : la "
                          "connexion a été essayée avec les valeurs par défaut (compte %2 sur "
                          "%3, base %4). Écrivez le fichier de réglages d'après le modèle "
                          "connexion.ini.")
        .arg(settings.searched.join(QStringLiteral(", ")), settings.userName, settings.hostName,
             settings.databaseName);
}

// Why the opening of db, registered from the settings, failed; withDefaults:
// the settings are the defaults, no settings file was found.
OpeningFailure::Failure classified(const ConnectionSettings &settings, const QSqlDatabase &db,
                                   const DbError &opening, bool withDefaults)
{
    const QSqlError &error = opening.error;
    const QString &why = opening.explanation;
    using ServerError::OpeningCause;
    const OpeningFailure::Place place = placeOf(settings);
    const QString context = withDefaults ? defaultsContext(settings) : QString();
    if (!QSqlDatabase::isDriverAvailable(settings.driver)) {
        const QString drivers = QStringLiteral("Pilotes disponibles : %1.")
                                    .arg(QSqlDatabase::drivers().join(QStringLiteral(", ")));
        return OpeningFailure::describe(OpeningCause::MissingDriver, place,
                                        lines({drivers, context,
                                               SqlText::redecoded(db.lastError().text())}));
    }
    OpeningFailure::Failure failure = OpeningFailure::describe(error, place, context);
    if (opening.kind == DbFailure::Refused) {
        // Connected, then the database or the session settings refused.
        if (failure.cause == OpeningCause::Other)
            failure = OpeningFailure::describe(OpeningCause::SessionRefused, place, failure.details);
        return failure;
    }
    // A list of servers explains itself: its words come last.
    if (!why.isEmpty() && !failure.details.contains(why))
        failure.details = lines({failure.details, why});
    if (failure.cause == OpeningCause::RefusedAccount
        && !ConnectOptions::parse(settings.connectOptions).asksForTls && acceptedOverTls(settings))
        failure = OpeningFailure::describe(OpeningCause::TlsRequired, place, failure.details);
    return failure;
}

// The kind of a failed opening from the settings: settings that cannot be
// used (or a missing driver), the session's settings refused, or no server
// that could be used.
DbFailure openingKind(const OpeningFailure::Failure &failure)
{
    using ServerError::OpeningCause;
    if (failure.cause == OpeningCause::UnusableSettings
        || failure.cause == OpeningCause::MissingDriver)
        return DbFailure::Unusable;
    return failure.cause == OpeningCause::SessionRefused ? DbFailure::Refused
                                                         : DbFailure::Unreachable;
}

// Logs why the opening from the settings failed, for the administrator:
// where and as whom, never the password.
void logFailedOpening(const ConnectionSettings &settings, const OpeningFailure::Failure &why)
{
    qCWarning(lcCore,
              "Connexion impossible à la base %s sur %s:%d (utilisateur %s, réglages %s) : %s",
              qUtf8Printable(settings.databaseName), qUtf8Printable(settings.hostName),
              settings.port, qUtf8Printable(settings.userName),
              qUtf8Printable(settings.file.isEmpty() ? QStringLiteral("aucun fichier")
                                                     : settings.file),
              qUtf8Printable(why.text()));
}

} // namespace

ConnectionSettings ConnectionSettings::fromFile(const QString &path)
{
    const QFileInfo info(path);
    ConnectionSettings s;
    s.file = path;
    if (!info.exists())
        return unusable(s, QStringLiteral("il n'existe pas. Créez-le d'après le modèle "
                                          "connexion.ini, ou corrigez le chemin donné par "
                                          "ALARMES_CONFIG."));
    if (info.isDir())
        return unusable(s, QStringLiteral("c'est un dossier, pas un fichier."));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return unusable(s, QStringLiteral("il ne peut pas être lu par cet utilisateur (%1). "
                                          "Donnez-lui le droit de lecture (par exemple chmod "
                                          "640 et le groupe des utilisateurs des alarmes).")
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
    return ConnectOptions::parse(connectOptions).withDefaultTimeouts();
}

QString sessionDatabaseName(const QSqlDatabase &db)
{
    return db.databaseName().isEmpty() ? sessionDatabase(db.connectionName()) : db.databaseName();
}

namespace {

// What the request that prepares the session sends after its settings: the
// database when the session chooses it itself, then the read of the facts.
QString afterSettings(const QSqlDatabase &db, bool *choosesDatabase)
{
    QString then;
    const QString database = db.databaseName().isEmpty() ? sessionDatabase(db.connectionName())
                                                         : QString();
    *choosesDatabase = !database.isEmpty();
    if (*choosesDatabase)
        then = QLatin1String(UseDatabase) + quotedIdentifier(database);
    return then + QLatin1String(Then) + QLatin1String(SelectServerFacts);
}

// The preparing request's outcome from its settings' result on (`ok`
// whether they were taken), the facts read last.
DbResult<ServerFacts> preparedSession(QSqlQuery &query, bool ok, bool choosesDatabase)
{
    ServerFacts facts;
    // The second statement's outcome comes with the next result.
    if (ok && choosesDatabase && !query.nextResult() && query.lastError().isValid())
        ok = false;
    if (ok)
        ok = readServerFacts(query, &facts);
    if (!ok)
        return DbError::from(query.lastError(),
                             SqlText::warnFailure("préparation de la session", query));
    return facts;
}

bool isMySqlSession(const QSqlDatabase &db)
{
    return db.driver()->dbmsType() == QSqlDriver::MySqlServer;
}

} // namespace

DbResult<ServerFacts> prepareSession(const QSqlDatabase &db)
{
    if (!db.isOpen() || !isMySqlSession(db))
        return ServerFacts();
    bool choosesDatabase = false;
    const QString then = afterSettings(db, &choosesDatabase);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool ok = Cluster::runSessionSettings(query, QLatin1String(SessionSettings), then);
    return preparedSession(query, ok, choosesDatabase);
}

namespace {

// Openings tried in a row when the session is lost while it is prepared.
const int SessionAttempts = 3;

// Opens db on a server that may work and prepares its session, in the
// request that asks the server whether it may work when it can: one round
// trip less at every opening. *opened tells whether a server was kept.
DbResult<ServerFacts> openPrepared(QSqlDatabase &db, bool *opened)
{
    *opened = false;
    if (!isMySqlSession(db)) {
        const DbResult<void> kept = Cluster::open(db);
        if (!kept)
            return kept.error();
        *opened = true;
        return prepareSession(db);
    }
    bool choosesDatabase = false;
    // Made on the server kept (Cluster::open), with the request's results.
    QSqlQuery query(static_cast<QSqlResult *>(nullptr));
    Cluster::Preparation prepare{QLatin1String(SessionSettings),
                                 afterSettings(db, &choosesDatabase), false, &query};
    const DbResult<void> kept = Cluster::open(db, &prepare);
    if (!kept)
        return kept.error();
    *opened = true;
    if (!prepare.sent)
        return prepareSession(db);
    // The settings' outcome comes after the server's answer on its state.
    if (query.nextResult())
        return preparedSession(query, true, choosesDatabase);
    // A server that knows Galera's variables but not the cluster's setting:
    // the request again, as runSessionSettings sends it.
    if (ServerError::isUnknownVariable(query.lastError()))
        return prepareSession(db);
    return preparedSession(query, false, choosesDatabase);
}

} // namespace

QSqlDatabase addConnection(const QString &name, const ConnectionSettings &settings)
{
    ClientPlugins::folder();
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
    setSettingsFile(name, &settings.file);
    setOpenedFacts(name, nullptr);
    return db;
}

DbResult<ServerFacts> openSession(QSqlDatabase &db)
{
    for (int attempt = 1;; ++attempt) {
        bool opened = false;
        DbResult<ServerFacts> prepared = openPrepared(db, &opened);
        // Loaded for this login, successful or not.
        ClientPlugins::keepLoaded();
        if (!opened)
            return prepared;
        setOpenedFacts(db.connectionName(), prepared ? &prepared.value() : nullptr);
        if (prepared)
            return prepared;
        // A session without its database, autocommit or strict mode would
        // lose or change what the user saves: it is not used.
        db.close();
        // A node that stopped, or left its cluster, right after the opening
        // found it ready: the opening goes on to another.
        const bool lost = isSessionLost(prepared.error().error);
        if (lost && attempt < SessionAttempts)
            continue;
        DbError refused = prepared.error();
        refused.kind = lost ? DbFailure::Unreachable : DbFailure::Refused;
        return refused;
    }
}

DbResult<ServerFacts> openFromSettings(const QString &name, const ConnectionSettings &settings)
{
    if (!settings.error.isEmpty()) {
        qCWarning(lcCore, "%s", qUtf8Printable(settings.error));
        const OpeningFailure::Failure unusable{ServerError::OpeningCause::UnusableSettings,
                                               settings.error, QString()};
        return DbError::fromOpening(DbFailure::Unusable, unusable, QSqlError());
    }
    QSqlDatabase db = addConnection(name, settings);
    DbResult<ServerFacts> opened = openSession(db);
    if (opened)
        return opened;
    const OpeningFailure::Failure why = classified(settings, db, opened.error(),
                                                   settings.file.isEmpty());
    logFailedOpening(settings, why);
    return DbError::fromOpening(openingKind(why), why, opened.error().error);
}

DbResult<void> openConnection(const QString &name, const ConnectionSettings &settings)
{
    const DbResult<ServerFacts> opened = openFromSettings(name, settings);
    if (!opened)
        return opened.error();
    return {};
}

ServerFacts openedFacts(const QString &name)
{
    const QMutexLocker locker(&sessionDatabasesLock);
    return factsOfConnections.value(name);
}

OpeningFailure::Failure describeFailedOpening(const QSqlDatabase &db, const DbError &failure)
{
    ConnectionSettings settings;
    settings.driver = db.driverName();
    settings.hostName = db.hostName();
    settings.port = qMax(db.port(), 0);
    settings.userName = db.userName();
    settings.password = db.password();
    settings.databaseName = sessionDatabaseName(db);
    settings.connectOptions = db.connectOptions();
    settings.file = settingsFileOf(db.connectionName());
    return classified(settings, db, failure, false);
}
