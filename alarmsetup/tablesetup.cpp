// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmsetup/tablesetup.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtGlobal>

#include <algorithm>

#include "alarmsetup/replication.h"
#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/notice.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "shared/sqltext.h"

namespace {

// The creation statement names no engine: the session's default decides.
const char *const UseInnoDB = "SET SESSION default_storage_engine = InnoDB";

// The answer of AlarmStore::showCreateTable(), the definition of what is
// there (an account that may only create the table can read it too, which
// it cannot in information_schema.COLUMNS): the table's name, then its
// definition.
enum ShowColumn { ShowName, ShowDefinition };

// A new SQL mode for the session.
const char *const SetSqlMode = "SET SESSION sql_mode = ";

// Modes that change what the creation statement makes (ORACLE reads DATE
// as DATETIME; MAXDB and REAL_AS_FLOAT change other types) or how the
// server describes an existing table (ANSI_QUOTES and the NO_..._OPTIONS
// modes), and the modes made of several (setting one brings its parts
// back). The set-up session runs without them.
const char *const ModesChangingTables[] = {
    "ORACLE",
    "MAXDB",
    "REAL_AS_FLOAT",
    "ANSI_QUOTES",
    "NO_KEY_OPTIONS",
    "NO_TABLE_OPTIONS",
    "NO_FIELD_OPTIONS",
    "ANSI",
    "DB2",
    "MSSQL",
    "POSTGRESQL",
    "MYSQL323",
    "MYSQL40",
};

using TableSetup::report;

bool alarmTableExists(const Session &session)
{
    QSqlQuery probe(session.database());
    return probe.exec(QLatin1String(AlarmStore::probeTable()));
}

// Makes the session's default engine a transactional one where it is not
// and the server has InnoDB (as the session's opening found them). Returns
// false when the table will be created without transactions.
bool chooseTransactionalEngine(const Session &session)
{
    const ServerFacts &facts = session.facts();
    if (!facts.known) {
        // The server's own default then decides, as the statement alone would.
        qCWarning(lcSetup, "moteurs du serveur inconnus : le moteur par défaut du serveur décide");
        return true;
    }
    if (facts.defaultEngineTransactional)
        return true;
    if (!facts.hasInnoDB())
        return false;
    QSqlQuery use(session.database());
    if (!use.exec(QLatin1String(UseInnoDB))) {
        SqlText::warnFailure("moteur InnoDB", use, lcSetup());
        return false;
    }
    return true;
}

QString consequences()
{
    return QStringLiteral("Sans transactions, si alarmreader est arrêté pendant « fermer » (fin de "
                          "session, arrêt du poste, coupure de courant) entre le marquage d'une "
                          "alarme comme classée et l'écriture de sa rubrique, cette alarme reste "
                          "marquée classée sans rubrique dans le dossier du patient : elle est "
                          "perdue.");
}

// The engine named by the definition's last line, ") ENGINE=MyISAM ...".
QString engineOf(const QString &createStatement)
{
    const int at = createStatement.lastIndexOf(QLatin1String("ENGINE="));
    if (at < 0)
        return QString();
    return createStatement.mid(at + 7).section(QLatin1Char(' '), 0, 0).trimmed();
}

// Unknown engines count as transactional: nothing is said then.
bool isTransactional(const Session &session, const QString &engine)
{
    return !session.facts().known || session.facts().isTransactional(engine);
}

// The columns of each index of a definition, without quotes nor prefix
// lengths: "Alarm_valid,Alarm_Date".
QStringList indexedColumns(const QString &createStatement)
{
    QStringList indexes;
    const QStringList lines = createStatement.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString l = line.trimmed();
        if (!l.startsWith(QLatin1String("KEY ")) && !l.startsWith(QLatin1String("UNIQUE KEY "))
            && !l.startsWith(QLatin1String("PRIMARY KEY ")))
            continue;
        const int open = l.indexOf(QLatin1Char('('));
        const int close = l.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close <= open)
            continue;
        QStringList columns;
        const QStringList parts = l.mid(open + 1, close - open - 1).split(QLatin1Char(','));
        for (QString part : parts) {
            part = part.trimmed();
            const int length = part.indexOf(QLatin1Char('('));
            if (length > 0)
                part = part.left(length);
            part.remove(QLatin1Char('`'));
            columns << part.trimmed();
        }
        indexes << columns.join(QLatin1Char(','));
    }
    return indexes;
}

// Creates the indexes that the definition lacks (all of them for a table
// just created, whose definition is not read). One the server does not
// create (this account may not, most often) is said in a warning with the
// statement that adds it: the programs work without, only slower on a
// large table, so the table counts as ready.
void addIndexes(const Session &session, const Reporter &reporter, const QString &definition)
{
    const QStringList present = indexedColumns(definition);
    QStringList refused;
    QString serverText;
    bool denied = false;
    // Without the indexes of AlarmStore::indexes() a table of many alarms is
    // read whole for each filing, count line, "effacer" and "Patient" filter.
    for (const AlarmStore::Index &index : AlarmStore::indexes()) {
        const QString &wanted = index.columns;
        const bool served = std::any_of(present.cbegin(), present.cend(), [&](const QString &c) {
            return c == wanted || c.startsWith(wanted + QLatin1Char(','));
        });
        if (served)
            continue;
        QSqlQuery create(session.database());
        if (create.exec(index.create))
            continue;
        serverText = SqlText::warnFailure("index de la table Alarmes", create, lcSetup());
        denied = denied || ServerError::isAccessDenied(create.lastError());
        refused << index.added;
    }
    if (refused.isEmpty())
        return;
    const QString why = denied ? QStringLiteral(
                            "ce compte n'a pas le droit d'y ajouter ses index (droit INDEX "
                            "sur la table)")
                               : QStringLiteral("le serveur n'a pas ajouté ses index");
    report(reporter, Notice::Warning, QStringLiteral("Index de la table Alarmes manquants"),
           QStringLiteral(
               "La table Alarmes de la base %1 est prête, mais %4 :\n%2\n\n"
               "Sans eux, les programmes marchent, mais sur une table de beaucoup "
               "d'alarmes chaque « effacer », chaque « fermer » et le filtre « Patient » "
               "relisent la table entière. Ajoutez-les une fois, avec un compte qui a "
               "le droit ALTER sur la table (l'administrateur de la base) :\n"
               "    %3;\nLes alarmes enregistrées sont gardées.")
               .arg(session.databaseName(), serverText,
                    AlarmStore::alterTable(refused.join(QStringLiteral(", "))), why));
}

// An Alarmes was there already: it must be the alarm table. Returns false
// when it is not (reported).
bool checkExistingTable(const Session &session, const Reporter &reporter)
{
    QSqlQuery show(session.database());
    if (!show.exec(QLatin1String(AlarmStore::showCreateTable())) || !show.next()) {
        const QString error = SqlText::warnFailure("définition de la table Alarmes", show,
                                                   lcSetup());
        report(reporter, Notice::Critical, QStringLiteral("Table Alarmes inutilisable"),
               QStringLiteral("Un objet nommé Alarmes existe déjà dans la base %1, mais ce compte "
                              "ne peut pas en lire la définition : alarmsetup ne peut pas vérifier "
                              "que c'est la table des alarmes.\n%2")
                   .arg(session.databaseName(), error));
        return false;
    }
    QString why;
    if (show.record().indexOf(QStringLiteral("Create View")) >= 0)
        why = QStringLiteral("c'est une vue, pas une table");
    const QString definition = show.value(ShowDefinition).toString();
    if (why.isEmpty())
        why = TableSetup::mismatch(definition);
    if (!why.isEmpty()) {
        report(reporter, Notice::Critical, QStringLiteral("Table Alarmes inutilisable"),
               QStringLiteral("Un objet nommé Alarmes existe déjà dans la base %1, mais ce n'est "
                              "pas la table des alarmes : %2.\nalarmsetup n'y touche pas. "
                              "Renommez-le (ou supprimez-le s'il ne sert plus), puis relancez "
                              "alarmsetup.")
                   .arg(session.databaseName(), why));
        return false;
    }
    const QStringList timed = TableSetup::datesWithTime(definition);
    if (!timed.isEmpty()) {
        report(reporter, Notice::Warning, QStringLiteral("Table Alarmes : dates avec heure"),
               QStringLiteral("La table Alarmes de la base %1 existe ; ses colonnes %2 gardent "
                              "une date et une heure au lieu d'un jour (table créée dans une "
                              "session en mode ORACLE, où DATE veut dire DATETIME). Les "
                              "programmes n'en montrent que le jour.\n\nPour les convertir, "
                              "une fois, quand aucun des programmes des alarmes n'est ouvert, "
                              "avec un compte qui a le droit ALTER sur la table :\n    %3\nLes "
                              "alarmes enregistrées sont gardées.")
                   .arg(session.databaseName(), timed.join(QStringLiteral(", ")),
                        QLatin1String(AlarmStore::convertDates())));
    }
    const QString engine = engineOf(definition);
    if (!engine.isEmpty() && !isTransactional(session, engine)) {
        report(reporter, Notice::Warning, QStringLiteral("Table Alarmes sans transactions"),
               QStringLiteral("La table Alarmes de la base %1 existe ; elle utilise le moteur %2, "
                              "qui ne connaît pas les transactions.\n%3\n\nPour la convertir, "
                              "une fois, quand aucun des programmes des alarmes n'est ouvert, avec "
                              "un compte qui a le droit ALTER sur la table :\n    %4\nLes alarmes "
                              "enregistrées sont gardées.")
                   .arg(session.databaseName(), engine, consequences(),
                        QLatin1String(AlarmStore::convertToInnoDB())));
    }
    addIndexes(session, reporter, definition);
    return true;
}

} // namespace

namespace TableSetup {

QStringList indexStatements()
{
    QStringList statements;
    for (const AlarmStore::Index &index : AlarmStore::indexes())
        statements << index.create;
    return statements;
}

bool displayAvailable(int argc, char **argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    }
    platform = platform.split(':').value(0).split(';').value(0).trimmed();
    // Nobody sees a box there, on any system: it would wait for ever.
    if (platform == "offscreen" || platform == "minimal" || platform == "vnc")
        return false;
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // The desktop is always there.
    return true;
#else
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform == "xcb")
        return x11;
    if (platform.startsWith("wayland"))
        return wayland;
    if (!platform.isEmpty())
        return true;
    return x11 || wayland;
#endif
}

namespace {

// The columns' names and types of a table's definition (SHOW CREATE TABLE).
void readColumns(const QString &createStatement, QStringList *names, QStringList *types)
{
    const QStringList lines = createStatement.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString l = line.trimmed();
        if (!l.startsWith(QLatin1Char('`')))
            continue;
        const int close = l.indexOf(QLatin1Char('`'), 1);
        if (close < 0)
            continue;
        *names << l.mid(1, close - 1);
        QString type = l.mid(close + 1).trimmed().section(QLatin1Char(' '), 0, 0).toLower();
        if (type.endsWith(QLatin1Char(',')))
            type.chop(1);
        // Display widths of integers differ between servers: bigint(20),
        // bigint.
        if (type.startsWith(QLatin1String("bigint")))
            type = QStringLiteral("bigint");
        *types << type;
    }
}

// A date column that holds a date and a time: what a session in ORACLE mode
// makes of DATE.
bool isDateWithTime(const QString &expected, const QString &type)
{
    return expected == QLatin1String("date")
           && (type == QLatin1String("datetime") || type.startsWith(QLatin1String("datetime(")));
}

// Takes the modes that change tables out of the session's SQL mode (as its
// opening found it). Returns false, having logged why, when it is not known
// or the server refused.
bool plainSqlMode(const Session &session)
{
    if (!session.facts().known) {
        qCWarning(lcSetup, "mode SQL de la session inconnu");
        return false;
    }
    const QStringList modes = session.facts().sqlMode.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList kept, removed;
    for (const QString &mode : modes) {
        bool changesTables = false;
        for (const char *name : ModesChangingTables)
            changesTables = changesTables || mode == QLatin1String(name);
        (changesTables ? removed : kept) << mode;
    }
    if (removed.isEmpty())
        return true;
    qCInfo(lcSetup, "Mode SQL de la session sans %s, qui changeraient la table",
           qUtf8Printable(removed.join(QLatin1Char(','))));
    QSqlQuery set(session.database());
    if (!set.exec(QLatin1String(SetSqlMode) + SqlText::literal(kept.join(QLatin1Char(','))))) {
        SqlText::warnFailure("mode SQL de la session", set, lcSetup());
        return false;
    }
    return true;
}

} // namespace

QString mismatch(const QString &createStatement)
{
    QStringList names, types;
    readColumns(createStatement, &names, &types);
    QStringList expectedNames, expectedTypes;
    for (int column = 0; column < AlarmTable::ColumnCount; ++column) {
        expectedNames << QLatin1String(AlarmTable::columnName(AlarmTable::Column(column)));
        expectedTypes << QLatin1String(AlarmTable::describedType(AlarmTable::Column(column)));
    }
    if (names != expectedNames)
        return QStringLiteral("ses colonnes sont « %1 » au lieu de « %2 »")
            .arg(names.join(QStringLiteral(", ")), expectedNames.join(QStringLiteral(", ")));
    for (int i = 0; i < types.size(); ++i) {
        // The programs read such a date as its day (datesWithTime).
        if (types.at(i) != expectedTypes.at(i) && !isDateWithTime(expectedTypes.at(i), types.at(i)))
            return QStringLiteral("sa colonne %1 est de type %2 au lieu de %3")
                .arg(names.at(i), types.at(i), expectedTypes.at(i));
    }
    return QString();
}

QStringList datesWithTime(const QString &createStatement)
{
    QStringList names, types, timed;
    readColumns(createStatement, &names, &types);
    for (int i = 0; i < types.size() && i < AlarmTable::ColumnCount; ++i) {
        if (isDateWithTime(QLatin1String(AlarmTable::describedType(AlarmTable::Column(i))),
                           types.at(i)))
            timed << names.at(i);
    }
    return timed;
}

bool createAlarmTable(Session &session, const Reporter &reporter)
{
    if (!plainSqlMode(session)) {
        report(reporter, Notice::Critical, QStringLiteral("Création de la table impossible"),
               QStringLiteral("Le mode SQL de la session n'a pas pu être réglé : la table "
                              "Alarmes n'est pas créée, ses colonnes n'auraient peut-être pas "
                              "leurs types."));
        return false;
    }
    const bool transactional = chooseTransactionalEngine(session);
    QSqlQuery query(session.database());
    if (query.exec(QLatin1String(AlarmTable::createStatement()))) {
        if (!transactional) {
            report(reporter, Notice::Warning, QStringLiteral("Table Alarmes sans transactions"),
                   QStringLiteral("La table Alarmes est créée dans la base %1, mais ce serveur "
                                  "n'a pas de moteur transactionnel (InnoDB) : elle n'a pas de "
                                  "transactions.\n%2\n\nUne fois InnoDB disponible sur le "
                                  "serveur, convertissez-la, quand aucun des programmes des "
                                  "alarmes n'est ouvert :\n    %3")
                       .arg(session.databaseName(), consequences(),
                            QLatin1String(AlarmStore::convertToInnoDB())));
        }
        // Sent after the creation statement, which stays as written.
        addIndexes(session, reporter, QString());
        return true;
    }
    // Refused because the table is already there (a second run, or an
    // account that may use the table but not create one).
    // An account that may create the table and nothing else cannot read it
    // to see it is there: the server's refusal says so.
    if (ServerError::isTableExists(query.lastError()) || alarmTableExists(session))
        return checkExistingTable(session, reporter);
    const QString error = SqlText::warnFailure("création de la table Alarmes", query, lcSetup());
    report(reporter, Notice::Critical, QStringLiteral("Création de la table impossible"),
           QStringLiteral("La table Alarmes n'a pas pu être créée.\n%1").arg(error));
    return false;
}

} // namespace TableSetup
