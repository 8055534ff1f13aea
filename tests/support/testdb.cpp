// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/testdb.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QtGlobal>

#include "shared/alarmtable.h"
#include "shared/dbresult.h"
#include "shared/session.h"

namespace TestDb {

namespace {

// Gives a test a database of its own on the test server, with helpers to fill it and check it.
// createDatabase() comes first: it sets currentDatabase and currentSettingsFile, leaves the
// "admin" connection open on the new database and names the settings file in ALARMES_CONFIG. The
// fixture and check helpers then share that one connection through admin(), while program() and
// openProgram() use the program's own session. Most fixture failures end the process with
// qFatal(), because a test on half-made data would prove nothing.
const char *const AdminConnection = "admin";
const char *const ConfigVariable = "ALARMES_TEST_CONFIG";
// Written by ctest's server (scripts/lib/ctest-server) while it runs.
const char *const CtestServerSettings = ALARMES_TEST_SERVER_DIR "/connexion.ini";
QString currentDatabase;
QString currentSettingsFile;

QString configFile()
{
    // Read at each call, so a value set during the run, as TestCluster::useForTestDb() does,
    // counts from the next call on.
    const QString path = qEnvironmentVariable(ConfigVariable);
    return path.isEmpty() ? QString::fromUtf8(CtestServerSettings) : path;
}

QSqlDatabase openAdmin(const QString &database)
{
    ConnectionSettings s = adminSettings();
    s.databaseName = database;
    // Frees the name before it is used again. Handles and queries still held on the old connection
    // stop working, so callers must have let go of them.
    QSqlDatabase::removeDatabase(QLatin1String(AdminConnection));
    QSqlDatabase db = openNamed(QLatin1String(AdminConnection), s);
    if (!db.isOpen())
        qFatal("Test server of %s unreachable: %s (a server of ctest that has gone "
               "starts again with: ctest --test-dir BUILD -R test_server_start)",
               qUtf8Printable(configFile()), qUtf8Printable(db.lastError().text()));
    return db;
}

void run(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    bool ok;
    // Statements without values skip prepare(), as the server does not accept every kind of
    // statement in prepared form.
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        // After a failed prepare() nothing is executed, so lastError() still tells why it failed.
        ok = ok && q.exec();
    }
    if (!ok)
        qFatal("Fixture statement failed: %s\n%s", qUtf8Printable(sql),
               qUtf8Printable(q.lastError().text()));
}

} // namespace

QString unavailable()
{
    const QString path = qEnvironmentVariable(ConfigVariable);
    // A variable that names a missing file is reported as such; there is no silent fallback to
    // ctest's server.
    if (!path.isEmpty()) {
        if (QFile::exists(path))
            return QString();
        return QStringLiteral("Pas de serveur de test : %1 désigne %2, qui n'existe pas.")
            .arg(QLatin1String(ConfigVariable), path);
    }
    if (QFile::exists(QString::fromUtf8(CtestServerSettings)))
        return QString();
    return QStringLiteral("Pas de serveur de test : %1 n'est pas défini et ctest n'a pas démarré "
                          "son serveur privé (pas de %2). Installez mariadb-server et "
                          "mariadb-client, puis lancez le test par ctest (ctest --test-dir BUILD "
                          "-R NOM), qui démarre ce serveur, ou lancez scripts/test ; ou bien "
                          "indiquez dans %1 le fichier de réglages ([database]) du compte "
                          "administrateur d'un serveur de test.")
        .arg(QLatin1String(ConfigVariable), QString::fromUtf8(CtestServerSettings));
}

ConnectionSettings adminSettings()
{
    // Ends the whole process, so a test that would rather be skipped has to ask unavailable()
    // beforehand.
    const QString reason = unavailable();
    if (!reason.isEmpty())
        qFatal("%s", qUtf8Printable(reason));
    return ConnectionSettings::fromFile(configFile());
}

QString workDirectory()
{
    // An explicit work folder wins, then the folder of ctest's server if it exists, and last a
    // temporary one.
    const QString work = qEnvironmentVariable("ALARMES_TEST_WORK");
    if (!work.isEmpty())
        return work;
    const QString ctestServer = QString::fromUtf8(ALARMES_TEST_SERVER_DIR);
    if (QDir(ctestServer).exists())
        return ctestServer;
    // A folder of this process's own, not the shared /tmp: fixed file names
    // there would meet another account's files, and they hold passwords.
    static QTemporaryDir own(QDir::tempPath() + QStringLiteral("/alarmes-test-XXXXXX"));
    // The object is static, so each call returns the same folder, which QTemporaryDir deletes when
    // the process exits normally.
    return own.path();
}

QString createDatabase(const QString &name, bool withAlarmes)
{
    // The name "close" becomes "t6_close" under Qt 6, so builds for two Qt versions do not drop
    // each other's database.
    currentDatabase = QStringLiteral("t%1_%2").arg(QT_VERSION_MAJOR).arg(name);
    {
        // Connects without a database, since the wanted one may not exist yet. The enclosing block
        // ends this handle before openAdmin() below removes the connection it refers to.
        QSqlDatabase server = openAdmin(QString());
        run(server, QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(currentDatabase));
        run(server, QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 "
                                   "COLLATE utf8mb4_unicode_ci")
                        .arg(currentDatabase));
    }
    QSqlDatabase db = openAdmin(currentDatabase);

    QFile schema(QStringLiteral(ALARMES_SOURCE_DIR "/schema/host_schema.sql"));
    if (!schema.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("Cannot read %s", qUtf8Printable(schema.fileName()));
    QString statement;
    const QStringList lines = QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'));
    // Statements are cut by line, not parsed: one ends where a line ends with ';'. The schema file
    // must therefore close each statement at the end of a line, with no comment after the ';'.
    // Lines that begin with "--" are left out.
    for (const QString &line : lines) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        statement += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            run(db, statement.trimmed());
            statement.clear();
        }
    }
    // Without withAlarmes the table is not created here, and helpers that use it, such as
    // insertAlarm() and emptyTables(), abort until something else creates it.
    if (withAlarmes)
        run(db, QLatin1String(AlarmTable::createStatement()));

    ConnectionSettings s = adminSettings();
    s.databaseName = currentDatabase;
    // For "t6_close" the file is t6_close.ini in the work folder. It carries the administrator's
    // account with the new database as its default.
    currentSettingsFile = workDirectory() + QStringLiteral("/%1.ini").arg(currentDatabase);
    writeSettings(currentSettingsFile, s);
    qputenv("ALARMES_CONFIG", currentSettingsFile.toLocal8Bit());
    return currentDatabase;
}

ConnectionSettings settings()
{
    return ConnectionSettings::fromFile(currentSettingsFile);
}

QString settingsFile()
{
    return currentSettingsFile;
}

QSqlDatabase admin()
{
    return QSqlDatabase::database(QLatin1String(AdminConnection));
}

void reopenAdmin()
{
    QSqlDatabase db = admin();
    // Handles of the same name share one connection, so those a test already holds are closed and
    // reopened along with this one.
    db.close();
    const DbResult<ServerFacts> opened = openSession(db);
    // QVERIFY2 returns from this function only: the test is marked failed, but its caller carries
    // on.
    QVERIFY2(opened.ok(), qPrintable(opened.error().text()));
}

QSqlDatabase openNamed(const QString &name, const ConnectionSettings &settings)
{
    // The caller checks isOpen(); a failure is logged.
    static_cast<void>(openConnection(name, settings));
    // The false keeps Qt from trying to open the connection again, so after a failure the caller
    // gets it closed.
    return QSqlDatabase::database(name, false);
}

void writeSettings(const QString &path, const ConnectionSettings &settings)
{
    // Each value as it stands, as an administrator writes it: the programs
    // read a value exactly, from after the '=' to the end of its line.
    QFile ini(path);
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("Cannot write %s", qUtf8Printable(path));
    QString text = QStringLiteral("[database]\n");
    text += QStringLiteral("driver=") + settings.driver + QLatin1Char('\n');
    text += QStringLiteral("hostName=") + settings.hostName + QLatin1Char('\n');
    text += QStringLiteral("port=%1\n").arg(settings.port);
    text += QStringLiteral("databaseName=") + settings.databaseName + QLatin1Char('\n');
    text += QStringLiteral("userName=") + settings.userName + QLatin1Char('\n');
    text += QStringLiteral("password=") + settings.password + QLatin1Char('\n');
    // The only key left out when empty; the others are written even without a value.
    if (!settings.connectOptions.isEmpty())
        text += QStringLiteral("connectOptions=") + settings.connectOptions + QLatin1Char('\n');
    ini.write(text.toUtf8());
}

void exec(const QString &sql, const QVariantList &values)
{
    run(admin(), sql, values);
}

void emptyTables(bool keepPatients)
{
    // DELETE does not reset the auto-increment counter, so the ids of later alarms do not start
    // again at 1.
    exec(QStringLiteral("DELETE FROM Alarmes"));
    exec(QStringLiteral("DELETE FROM RubriquesBlobs"));
    exec(QStringLiteral("DELETE FROM RubriquesHead"));
    if (!keepPatients)
        exec(QStringLiteral("DELETE FROM IndexNomPrenom"));
}

QVariant scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(admin());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        qFatal("Check statement failed: %s\n%s", qUtf8Printable(sql),
               qUtf8Printable(q.lastError().text()));
    // No row gives an invalid QVariant, whereas a NULL in the first column gives a valid one that
    // isNull().
    return q.next() ? q.value(0) : QVariant();
}

int count(const QString &table, const QString &where, const QVariantList &values)
{
    // The table and the condition go into the SQL as they stand; only the values are bound, in
    // order, to the '?' of the condition.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return scalar(sql, values).toInt();
}

qlonglong insertAlarm(const QVariant &text, const QVariant &date, const QString &familyName,
                      const QString &firstName, const QVariant &patientId, const QVariant &valid)
{
    QSqlQuery q(admin());
    q.prepare(
        QStringLiteral("INSERT INTO Alarmes (TextAlarme, Alarm_Date, Alarm_AlarmDate, "
                       "Nom, Prenom, Alarm_IDDos, Alarm_valid) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // The QVariant parameters let a test store NULL by passing a null QVariant.
    q.addBindValue(text);
    q.addBindValue(date);
    // Alarm_AlarmDate is today in these rows, whatever `date` says.
    q.addBindValue(day(0));
    q.addBindValue(familyName);
    q.addBindValue(firstName);
    q.addBindValue(patientId);
    q.addBindValue(valid);
    if (!q.exec())
        qFatal("insertAlarm failed: %s", qUtf8Printable(q.lastError().text()));
    return q.lastInsertId().toLongLong();
}

void insertPatient(const QString &id, const QVariant &familyName, const QVariant &firstName,
                   const QString &type)
{
    exec(QStringLiteral("INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, "
                        "FchGnrl_Prenom, FchGnrl_Type) VALUES (?, ?, ?, ?)"),
         {id, familyName, firstName, type});
}

bool insertDueAlarms(int count, int patients, int days)
{
    QVariantList texts, dates, entered, ids;
    // With count 5, patients 2 and days 3, the dates lie 1, 2, 0, 1 and 2 days back and the
    // patients are D1, D0, D1, D0, D1. Both patients and days must be above zero, as they are
    // divisors here.
    for (int n = 1; n <= count; ++n) {
        texts << QStringLiteral("alarme %1").arg(n);
        dates << day(-(n % days));
        // One day further back than the oldest possible Alarm_Date, which is days - 1 ago.
        entered << day(-days);
        ids << QStringLiteral("D%1").arg(n % patients);
    }
    QSqlQuery insert(admin());
    bool ok = insert.prepare(QStringLiteral("INSERT INTO Alarmes (TextAlarme, Alarm_Date, "
                                            "Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos) "
                                            "VALUES (?, ?, ?, 'Nom', 'Prenom', ?)"));
    if (ok) {
        insert.addBindValue(texts);
        insert.addBindValue(dates);
        insert.addBindValue(entered);
        insert.addBindValue(ids);
        // Runs the statement once per list position, so the four lists must be of equal length.
        // Alarm_valid is not given and takes the column's default.
        ok = insert.execBatch();
    }
    // Failure is returned rather than fatal, unlike in insertAlarm(), so the caller must check it.
    if (!ok)
        qWarning("insertDueAlarms failed: %s", qUtf8Printable(insert.lastError().text()));
    return ok;
}

QStringList tables()
{
    QSqlQuery q(admin());
    q.exec(QStringLiteral("SHOW TABLES"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    // Sorted, so that a comparison does not depend on the server's order.
    names.sort();
    return names;
}

QString day(int offsetFromToday)
{
    // Counts from the local date of the test's machine, not the server's; day(-1) is yesterday, in
    // the form SQL takes for a date.
    return QDate::currentDate().addDays(offsetFromToday).toString(QStringLiteral("yyyy-MM-dd"));
}

QSqlDatabase program()
{
    return Session::program().database();
}

bool openProgram()
{
    // The core's opening, without the box that a program shows: the test
    // says why it failed.
    const DbResult<void> opened = Session::program().open(ConnectionSettings::load());
    if (!opened)
        qWarning("openProgram: %s", qUtf8Printable(opened.error().text()));
    return bool(opened);
}

} // namespace TestDb
