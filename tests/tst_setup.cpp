// SPDX-License-Identifier: GPL-3.0-or-later

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QtTest>

#include "alarmreader/lecturedialog.h"
#include "alarmsetup/tablesetup.h"
#include "shared/alarmtable.h"
#include "shared/logging.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/recordcheck.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

// True when the program logged none of its own failures.
bool noFailureLogged(const QString &errors)
{
    return !errors.contains(QLatin1String("échec")) && !errors.contains(QLatin1String("impossible"));
}

const char *const SetupProgram = ALARMES_BINARY_DIR "/alarmsetup/alarmsetup";
const char *const Worker = ALARMES_BINARY_DIR "/tests/alarmes_worker";

// An account that may create Alarmes and nothing else, as the installation
// account of the grant files.
QString createOnlyUser()
{
    return QStringLiteral("alarmes_t%1_creation").arg(QT_VERSION_MAJOR);
}

// The definition of a table, without what the server's defaults decide
// alone (engine and table options), for comparing columns.
QString columnsOf(QString definition)
{
    const int end = definition.lastIndexOf(QLatin1Char(')'));
    return end < 0 ? definition : definition.left(end + 1);
}

// An account that may read and write the database's tables but not create
// one, unique to this Qt build (both builds' tests share the server).
QString limitedUser()
{
    return QStringLiteral("alarmes_t%1_limite").arg(QT_VERSION_MAJOR);
}

QString writeSettings(const QString &fileName, const ConnectionSettings &s)
{
    // The run's own folder: a fixed name in the shared /tmp would meet
    // another account's file (and would hold a password).
    const QString path = TestDb::workDirectory() + QLatin1Char('/') + fileName;
    TestDb::writeSettings(path, s);
    return path;
}

QString showCreate(const QString &table)
{
    QSqlQuery q(TestDb::admin());
    if (!q.exec(QStringLiteral("SHOW CREATE TABLE `%1`").arg(table)) || !q.next())
        return QString();
    return q.value(1).toString();
}

// The alarm table's indexes, as alarmsetup adds them, on another table.
void addIndexesTo(const QString &table)
{
    for (QString statement : TableSetup::indexStatements())
        TestDb::exec(statement.replace(QStringLiteral(" ON Alarmes "),
                                       QStringLiteral(" ON %1 ").arg(table)));
}

// The warning of an account that may not add the indexes: the statement
// that adds them, whole.
void checkIndexWarning(const QList<BoxCatcher::Box> &boxes)
{
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QStringLiteral("Index de la table Alarmes manquants"));
    QCOMPARE(boxes.first().icon, QMessageBox::Warning);
    QVERIFY2(boxes.first().text.contains(
                 QLatin1String("ALTER TABLE Alarmes ADD INDEX Alarm_valid_Date (Alarm_valid, "
                               "Alarm_Date), ADD INDEX Alarm_IDDos (Alarm_IDDos), ADD INDEX "
                               "Nom (Nom);")),
             qPrintable(boxes.first().text));
    QVERIFY2(boxes.first().text.contains(QLatin1String("droit INDEX")),
             qPrintable(boxes.first().text));
}

QStringList alarmRows()
{
    QSqlQuery q(TestDb::admin());
    q.exec(QStringLiteral("SELECT ID_Primkey, TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, "
                          "Prenom, Alarm_IDDos, Alarm_valid FROM Alarmes ORDER BY ID_Primkey"));
    QStringList rows;
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < 8; ++c)
            row << (q.isNull(c) ? QStringLiteral("<NULL>") : q.value(c).toString());
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

// alarmsetup as a process where no box can come up, and its logic in-process
// where one does (a child's modal box cannot be answered from here).
class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshDatabaseGetsExactlyTheTable();
    void secondRunChangesNothing();
    void accountWithoutCreateRight_data();
    void accountWithoutCreateRight();
    void unreachableServerShowsOneBox();
    void withoutDisplay_data();
    void withoutDisplay();
    void notTheAlarmTable_data();
    void notTheAlarmTable();
    void existingTableGetsItsIndexes();
    void myisamServerGetsTransactionalTable();
    void existingMyisamTableIsExplained();
    void oracleModeServer();
    void readerKilledBetweenClaimAndEntry();
    void cleanupTestCase();

private:
    // Runs the program on the offscreen platform, or, with `display` false,
    // as on a console without any display.
    int runProgram(const QString &settingsFile, QString *errors = nullptr,
                   const QString &platform = QStringLiteral("offscreen"));
    QString limitedSettings();
};

int TestSetup::runProgram(const QString &settingsFile, QString *errors, const QString &given)
{
    QString platform = given;
#ifdef Q_OS_WIN
    // No console without a desktop there: offscreen shows no box either.
    if (platform.isEmpty())
        platform = QStringLiteral("offscreen");
#endif
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The program's own choice of where its log lines go (the test
    // programs themselves run with it under Wine).
    env.remove(QStringLiteral("QT_FORCE_STDERR_LOGGING"));
    if (platform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("ALARMES_CONFIG"), settingsFile);
    process.setProcessEnvironment(env);
    process.start(QString::fromLocal8Bit(SetupProgram), QStringList());
    if (!process.waitForStarted(10000)) {
        qWarning("alarmsetup did not start: %s", qUtf8Printable(process.errorString()));
        return -1;
    }
    if (!process.waitForFinished(30000)) {
        // Still running: waiting on a message box nobody can answer.
        process.kill();
        process.waitForFinished();
        qWarning("alarmsetup did not end (a message box?)");
        return -2;
    }
    // In UTF-8 on every system, a pipe as a file (on Windows Qt wrote the
    // ANSI code page).
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
}

QString TestSetup::limitedSettings()
{
    const QString user = limitedUser();
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(user));
    TestDb::exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'limite'").arg(user));
    TestDb::exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'%'")
                     .arg(TestDb::settings().databaseName, user));
    ConnectionSettings s = TestDb::settings();
    s.userName = user;
    s.password = QStringLiteral("limite");
    return writeSettings(QStringLiteral("setup-limite.ini"), s);
}

void TestSetup::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
}

void TestSetup::freshDatabaseGetsExactlyTheTable()
{
    TestDb::createDatabase(QStringLiteral("setup"), false);
    const QStringList before = TestDb::tables();
    QVERIFY(!before.contains(QStringLiteral("Alarmes")));
    QString errors;
    QCOMPARE(runProgram(TestDb::settingsFile(), &errors), 0);
    QVERIFY2(noFailureLogged(errors), qPrintable(errors));
    QStringList expected = before;
    expected << QStringLiteral("Alarmes");
    expected.sort();
    QCOMPARE(TestDb::tables(), expected);

    // The same definition as the statement gives, column for column.
    QString reference = QLatin1String(AlarmTable::createStatement());
    reference.replace(QStringLiteral("CREATE TABLE Alarmes "),
                      QStringLiteral("CREATE TABLE Alarmes_reference "));
    QVERIFY(reference.startsWith(QLatin1String("CREATE TABLE Alarmes_reference (")));
    TestDb::exec(reference);
    addIndexesTo(QStringLiteral("Alarmes_reference"));
    QString definition = showCreate(QStringLiteral("Alarmes_reference"));
    TestDb::exec(QStringLiteral("DROP TABLE Alarmes_reference"));
    definition.replace(QStringLiteral("`Alarmes_reference`"), QStringLiteral("`Alarmes`"));
    QCOMPARE(showCreate(QStringLiteral("Alarmes")), definition);
    QVERIFY(alarmRows().isEmpty());
}

void TestSetup::secondRunChangesNothing()
{
    TestDb::createDatabase(QStringLiteral("setup"), false);
    QCOMPARE(runProgram(TestDb::settingsFile()), 0);
    TestDb::insertAlarm(QStringLiteral("gardée"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    TestDb::insertAlarm(QStringLiteral("classée"), TestDb::day(-4), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"), 1);
    const QStringList rows = alarmRows();
    const QString definition = showCreate(QStringLiteral("Alarmes"));
    const QStringList before = TestDb::tables();

    QString errors;
    QCOMPARE(runProgram(TestDb::settingsFile(), &errors), 0);
    QVERIFY2(noFailureLogged(errors), qPrintable(errors));
    QCOMPARE(alarmRows(), rows);
    QCOMPARE(showCreate(QStringLiteral("Alarmes")), definition);
    QCOMPARE(TestDb::tables(), before);

    // The same account again, in-process: no box either.
    BoxCatcher boxes;
    QCOMPARE(TableSetup::run(), 0);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(alarmRows(), rows);
}

void TestSetup::accountWithoutCreateRight_data()
{
    QTest::addColumn<bool>("tableThere");
    QTest::newRow("table missing") << false;
    QTest::newRow("table already there") << true;
}

void TestSetup::accountWithoutCreateRight()
{
    QFETCH(bool, tableThere);
    TestDb::createDatabase(QStringLiteral("setup"), tableThere);
    const QString settings = limitedSettings();

    const QString before = showCreate(QStringLiteral("Alarmes"));
    if (tableThere) {
        // Nothing to create but the indexes, which this account may not:
        // the process ends on its own, with success and the warning.
        QString errors;
        QCOMPARE(runProgram(settings, &errors), 0);
        QVERIFY2(errors.contains(QLatin1String("ADD INDEX Alarm_valid_Date")), qPrintable(errors));
    }

    qputenv("ALARMES_CONFIG", settings.toLocal8Bit());
    BoxCatcher boxes;
    LogCatcher log(lcSetup());
    const int status = TableSetup::run();
    if (!tableThere)
        QVERIFY(!log.messages().isEmpty());
    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    QCOMPARE(status, tableThere ? 0 : 1);
    QCOMPARE(TestDb::tables().contains(QStringLiteral("Alarmes")), tableThere);
    if (tableThere) {
        checkIndexWarning(boxes.boxes);
        QCOMPARE(showCreate(QStringLiteral("Alarmes")), before);
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Création de la table impossible"));
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("CREATE command denied")),
             qPrintable(boxes.boxes.first().text));
}

void TestSetup::unreachableServerShowsOneBox()
{
    TestDb::createDatabase(QStringLiteral("setup"), false);
    ConnectionSettings s = TestDb::settings();
    // Nothing listens on port 1.
    s.hostName = QStringLiteral("127.0.0.1");
    s.port = 1;
    qputenv("ALARMES_CONFIG",
            writeSettings(QStringLiteral("setup-injoignable.ini"), s).toLocal8Bit());
    BoxCatcher boxes;
    LogCatcher log(lcCore());
    const int status = TableSetup::run();
    QVERIFY(!log.messages().isEmpty());
    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    QCOMPARE(status, 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY(!TestDb::tables().contains(QStringLiteral("Alarmes")));
}

void TestSetup::withoutDisplay_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    // No QT_QPA_PLATFORM and no DISPLAY: a console over SSH.
    QTest::newRow("console, table created") << QString() << true << 0 << QString();
    QTest::newRow("console, server unreachable")
        << QString() << false << 1 << QStringLiteral("Erreur ouverture de base : ");
    QTest::newRow("console, settings file missing")
        << QString() << true << 1 << QStringLiteral("ne peut pas servir : il n'existe pas");
    // Offscreen or minimal, on every system: a box could never be answered.
    // The message reaches standard error all the same, which a windowed
    // program on Windows writes only when told to.
    QTest::newRow("offscreen, server unreachable") << QStringLiteral("offscreen") << false << 1
                                                   << QStringLiteral("Erreur ouverture de base : ");
    QTest::newRow("minimal, server unreachable")
        << QStringLiteral("minimal") << false << 1 << QStringLiteral("Erreur ouverture de base : ");
    QTest::newRow("offscreen, table created")
        << QStringLiteral("offscreen") << true << 0 << QString();
}

void TestSetup::withoutDisplay()
{
    QFETCH(QString, platform);
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(QString, said);
#ifdef Q_OS_WIN
    if (platform.isEmpty())
        QSKIP("Windows has no console without a desktop");
#endif
    TestDb::createDatabase(QStringLiteral("setup"), false);
    ConnectionSettings s = TestDb::settings();
    if (!reachable) {
        s.hostName = QStringLiteral("127.0.0.1");
        s.port = 1;
    }
    QString settings = writeSettings(QStringLiteral("setup-console.ini"), s);
    if (QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("missing")))
        settings += QStringLiteral(".absent");
    QString errors;
    QCOMPARE(runProgram(settings, &errors, platform), status);
    QVERIFY2(said.isEmpty() || errors.contains(said), qPrintable(errors));
    QCOMPARE(TestDb::tables().contains(QStringLiteral("Alarmes")), status == 0);
}

void TestSetup::notTheAlarmTable_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("createOnly");
    QTest::addColumn<QString>("why");
    const QString wrongColumns = QStringLiteral("ses colonnes sont « id, texte » au lieu de");
    QTest::newRow("two-column table")
        << QStringLiteral("CREATE TABLE Alarmes (id INT, texte TEXT)") << false << wrongColumns;
    QTest::newRow("two-column table, installation account")
        << QStringLiteral("CREATE TABLE Alarmes (id INT, texte TEXT)") << true << wrongColumns;
    QTest::newRow("a view") << QStringLiteral(
        "CREATE VIEW Alarmes AS SELECT FchGnrl_IDDos FROM IndexNomPrenom")
                            << false << QStringLiteral("c'est une vue");
    QString narrow = QLatin1String(AlarmTable::createStatement());
    narrow.replace(QStringLiteral("Nom VARCHAR(50)"), QStringLiteral("Nom VARCHAR(20)"));
    QTest::newRow("a column too narrow")
        << narrow << false
        << QStringLiteral("sa colonne Nom est de type varchar(20) au lieu de "
                          "varchar(50)");
    QTest::newRow("the alarm table, installation account")
        << QString::fromLatin1(AlarmTable::createStatement()) << true << QString();
}

// An Alarmes already there that is not the alarm table is reported, left as
// it is, and the status is 1.
void TestSetup::notTheAlarmTable()
{
    QFETCH(QString, fixture);
    QFETCH(bool, createOnly);
    QFETCH(QString, why);
    const QString database = TestDb::createDatabase(QStringLiteral("setup"), false);
    TestDb::exec(fixture);
    const QString before = showCreate(QStringLiteral("Alarmes"));
    ConnectionSettings s = TestDb::settings();
    if (createOnly) {
        const QString user = createOnlyUser();
        TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(user));
        TestDb::exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'creation'").arg(user));
        TestDb::exec(QStringLiteral("GRANT CREATE ON `%1`.Alarmes TO '%2'@'%'").arg(database, user));
        s.userName = user;
        s.password = QStringLiteral("creation");
    }
    const QString settings = writeSettings(QStringLiteral("setup-autre.ini"), s);

    QString errors;
    QCOMPARE(runProgram(settings, &errors, QString()), why.isEmpty() ? 0 : 1);
    // The alarm table under an account that may create it but not add its
    // indexes (as the grant file gave before it had the INDEX right).
    const QString expected = why.isEmpty() ? QStringLiteral("ADD INDEX Alarm_valid_Date") : why;
    QVERIFY2(errors.contains(expected), qPrintable(errors));

    qputenv("ALARMES_CONFIG", settings.toLocal8Bit());
    BoxCatcher boxes;
    LogCatcher log(lcSetup());
    const int status = TableSetup::run();
    if (!why.isEmpty())
        QVERIFY(!log.messages().isEmpty());
    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    QCOMPARE(status, why.isEmpty() ? 0 : 1);
    QCOMPARE(showCreate(QStringLiteral("Alarmes")), before);
    if (why.isEmpty()) {
        checkIndexWarning(boxes.boxes);
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Table Alarmes inutilisable"));
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes.first().text.contains(why), qPrintable(boxes.boxes.first().text));
}

// A table made before the indexes existed gets them, its rows kept; an
// index there already, under another name or leading a longer one, is not
// added twice.
void TestSetup::existingTableGetsItsIndexes()
{
    TestDb::createDatabase(QStringLiteral("setup"), true);
    TestDb::exec(QStringLiteral("CREATE INDEX dossier ON Alarmes (Alarm_IDDos, Nom)"));
    TestDb::insertAlarm(QStringLiteral("gardée"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    const QStringList rows = alarmRows();

    QString errors;
    QCOMPARE(runProgram(TestDb::settingsFile(), &errors), 0);
    QVERIFY2(noFailureLogged(errors), qPrintable(errors));
    const QString definition = showCreate(QStringLiteral("Alarmes"));
    QVERIFY2(definition.contains(
                 QLatin1String("KEY `Alarm_valid_Date` (`Alarm_valid`,`Alarm_Date`)")),
             qPrintable(definition));
    QVERIFY2(definition.contains(QLatin1String("KEY `Nom` (`Nom`)")), qPrintable(definition));
    QVERIFY2(definition.contains(QLatin1String("KEY `dossier` (`Alarm_IDDos`,`Nom`)")),
             qPrintable(definition));
    QVERIFY2(!definition.contains(QLatin1String("KEY `Alarm_IDDos`")), qPrintable(definition));
    QCOMPARE(alarmRows(), rows);

    // Once they are there, a run changes nothing and says nothing.
    BoxCatcher boxes;
    QCOMPARE(TableSetup::run(), 0);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(showCreate(QStringLiteral("Alarmes")), definition);
}

// On a server whose default engine is MyISAM, the creation statement, sent
// exactly as it stands, gives an InnoDB table with the same columns.
void TestSetup::myisamServerGetsTransactionalTable()
{
    const QByteArray shared = qgetenv("ALARMES_TEST_CONFIG");
#ifdef Q_OS_WIN
    QSKIP("The private servers are driven by Unix scripts");
#endif
    TestServer server(QStringLiteral("setup_myisam"));
    const QString log = server.directory() + QStringLiteral("/requetes.log");
    QVERIFY(server.start({QStringLiteral("--default-storage-engine=MyISAM"),
                          QStringLiteral("--general-log"),
                          QStringLiteral("--general-log-file=") + log}));
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("setup"), false);
    QString errors;
    const int status = runProgram(TestDb::settingsFile(), &errors, QString());
    const QString definition = showCreate(QStringLiteral("Alarmes"));
    TestDb::exec(QString::fromLatin1(AlarmTable::createStatement())
                     .replace(QStringLiteral("CREATE TABLE Alarmes "),
                              QStringLiteral("CREATE TABLE Alarmes_reference ")));
    addIndexesTo(QStringLiteral("Alarmes_reference"));
    QString reference = showCreate(QStringLiteral("Alarmes_reference"));
    reference.replace(QStringLiteral("`Alarmes_reference`"), QStringLiteral("`Alarmes`"));
    QFile queries(log);
    QVERIFY(queries.open(QIODevice::ReadOnly));
    const QString sent = QString::fromUtf8(queries.readAll());
    qputenv("ALARMES_TEST_CONFIG", shared);

    QCOMPARE(status, 0);
    QVERIFY2(noFailureLogged(errors), qPrintable(errors));
    QVERIFY2(definition.contains(QLatin1String("ENGINE=InnoDB")), qPrintable(definition));
    QVERIFY2(reference.contains(QLatin1String("ENGINE=MyISAM")), qPrintable(reference));
    QCOMPARE(columnsOf(definition), columnsOf(reference));
    const QStringList creations =
        sent.split(QLatin1Char('\n')).filter(QStringLiteral("CREATE TABLE Alarmes "));
    QCOMPARE(creations.size(), 1);
    // The server logs a statement without its closing ';'.
    QString statement = QLatin1String(AlarmTable::createStatement());
    QVERIFY(statement.endsWith(QLatin1Char(';')));
    statement.chop(1);
    QVERIFY2(creations.first().endsWith(QLatin1String("Query\t") + statement),
             qPrintable(creations.first()));
}

// An Alarmes made MyISAM before is kept, and the administrator told what
// that means and how to convert it.
void TestSetup::existingMyisamTableIsExplained()
{
    TestDb::createDatabase(QStringLiteral("setup"), true);
    TestDb::exec(QStringLiteral("ALTER TABLE Alarmes ENGINE=MyISAM"));
    TestDb::insertAlarm(QStringLiteral("gardée"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("ID"));
    const QStringList rows = alarmRows();
    QString errors;
    QCOMPARE(runProgram(TestDb::settingsFile(), &errors, QString()), 0);
    QVERIFY2(errors.contains(QLatin1String("MyISAM")), qPrintable(errors));
    QVERIFY2(errors.contains(QLatin1String("ALTER TABLE Alarmes ENGINE=InnoDB;")),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("sans rubrique")), qPrintable(errors));

    BoxCatcher boxes;
    LogCatcher log(lcSetup());
    QCOMPARE(TableSetup::run(), 0);
    QVERIFY(!log.messages().isEmpty());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Table Alarmes sans transactions"));
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(alarmRows(), rows);
    QVERIFY(showCreate(QStringLiteral("Alarmes")).contains(QLatin1String("ENGINE=MyISAM")));
}

// On a server whose sql_mode includes ORACLE, where DATE means DATETIME: the
// creation statement, as written, still gives days; a table made there
// before, with dates and times, is explained, and the lists show its days.
void TestSetup::oracleModeServer()
{
    const QByteArray shared = qgetenv("ALARMES_TEST_CONFIG");
    // The shared server again for the next cases, whatever happens here.
    const auto back = qScopeGuard([shared] { qputenv("ALARMES_TEST_CONFIG", shared); });
#ifdef Q_OS_WIN
    QSKIP("The private servers are driven by Unix scripts");
#endif
    TestServer server(QStringLiteral("setup_oracle"));
    const QString log = server.directory() + QStringLiteral("/requetes.log");
    QVERIFY(server.start({QStringLiteral("--sql-mode=ORACLE"), QStringLiteral("--general-log"),
                          QStringLiteral("--general-log-file=") + log}));
    server.useForTestDb();
    const QString database = TestDb::createDatabase(QStringLiteral("setup"), false);
    const auto dateTypes = [&] {
        QSqlQuery q(TestDb::admin());
        q.exec(QStringLiteral("SELECT GROUP_CONCAT(DATA_TYPE ORDER BY ORDINAL_POSITION) "
                              "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '%1' "
                              "AND TABLE_NAME = 'Alarmes' AND COLUMN_NAME LIKE 'Alarm%%Date'")
                   .arg(database));
        return q.next() ? q.value(0).toString() : QString();
    };

    QElapsedTimer clock;
    clock.start();
    QString errors;
    const int status = runProgram(TestDb::settingsFile(), &errors, QString());
    qInfo("alarmsetup sur un serveur en mode ORACLE : %lld ms", clock.elapsed());
    QCOMPARE(status, 0);
    QVERIFY2(noFailureLogged(errors), qPrintable(errors));
    QCOMPARE(dateTypes(), QStringLiteral("date,date"));
    QFile queries(log);
    QVERIFY(queries.open(QIODevice::ReadOnly));
    QString statement = QLatin1String(AlarmTable::createStatement());
    statement.chop(1);
    const QStringList creations = QString::fromUtf8(queries.readAll())
                                      .split(QLatin1Char('\n'))
                                      .filter(QStringLiteral("CREATE TABLE Alarmes "));
    QCOMPARE(creations.size(), 1);
    QVERIFY2(creations.first().endsWith(QLatin1String("Query\t") + statement),
             qPrintable(creations.first()));

    // A second run reads the table as the alarm table (in ORACLE mode the
    // server quotes names with '"' and leaves the engine out).
    QCOMPARE(runProgram(TestDb::settingsFile(), &errors, QString()), 0);
    QVERIFY2(noFailureLogged(errors) && !errors.contains(QStringLiteral("dates avec heure")),
             qPrintable(errors));

    // The same statement in a session in ORACLE mode, as the programs sent
    // it before: dates with a time.
    TestDb::exec(QStringLiteral("DROP TABLE Alarmes"));
    TestDb::exec(QLatin1String(AlarmTable::createStatement()));
    QCOMPARE(dateTypes(), QStringLiteral("datetime,datetime"));
    TestDb::insertAlarm(QStringLiteral("échue"), TestDb::day(-2), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    QCOMPARE(runProgram(TestDb::settingsFile(), &errors, QString()), 0);
    QVERIFY2(errors.contains(QStringLiteral("dates avec heure"))
                 && errors.contains(QLatin1String("Alarm_Date, Alarm_AlarmDate"))
                 && errors.contains(QLatin1String("MODIFY Alarm_Date DATE")),
             qPrintable(errors));
    QCOMPARE(dateTypes(), QStringLiteral("datetime,datetime"));

    // The due list shows the day alone.
    QVERIFY(TestDb::openProgram());
    {
        Lecturalarme window;
        QCOMPARE(window.model->rowCount(), 1);
        const QModelIndex cell = window.model->index(0, AlarmTable::Alarm_Date);
        const auto *delegate = qobject_cast<QStyledItemDelegate *>(
            window.tableView->itemDelegateForColumn(cell.column()));
        QVERIFY(delegate);
        const QDate due = QDate::currentDate().addDays(-2);
        QCOMPARE(delegate->displayText(cell.data(), QLocale::c()),
                 QLocale().toString(due, QLocale::ShortFormat));
    }
    TestDb::program().close();
}

// A reader ended (SIGKILL) between an alarm's claim and its record entry, on
// a server whose default engine is MyISAM, with the table alarmsetup made:
// the alarm is not left marked without its entry, and the next "fermer"
// files it once.
void TestSetup::readerKilledBetweenClaimAndEntry()
{
    const QByteArray shared = qgetenv("ALARMES_TEST_CONFIG");
#ifdef Q_OS_WIN
    QSKIP("The private servers are driven by Unix scripts");
#endif
    TestServer server(QStringLiteral("setup_kill"));
    QVERIFY(server.start({QStringLiteral("--default-storage-engine=MyISAM")}));
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("setup"), false);
    QCOMPARE(runProgram(TestDb::settingsFile(), nullptr, QString()), 0);
    TestDb::insertAlarm(QStringLiteral("à classer"), TestDb::day(0), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    // The record entry's body waits: the kill lands while it is being written.
    TestDb::exec(QStringLiteral("CREATE TRIGGER attente BEFORE INSERT ON RubriquesBlobs "
                                "FOR EACH ROW SET @attente = SLEEP(60)"));

    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALARMES_CONFIG"), TestDb::settingsFile());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    reader.setProcessEnvironment(env);
    reader.start(QLatin1String(Worker), {QStringLiteral("file")});
    QVERIFY(reader.waitForStarted());
    qlonglong session = 0;
    for (int i = 0; i < 300 && session == 0; ++i) {
        QTest::qWait(50);
        session = TestDb::scalar(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM "
                                                "information_schema.PROCESSLIST WHERE STATE = "
                                                "'User sleep'"))
                      .toLongLong();
    }
    QVERIFY2(session > 0, "the filing never reached the record entry");
    reader.kill();
    reader.waitForFinished();
    // The server notices the lost client at once rather than after the
    // sleep: its session goes, with what it had not committed.
    TestDb::exec(QStringLiteral("KILL CONNECTION %1").arg(session));
    for (int i = 0; i < 100
                    && TestDb::count(QStringLiteral("information_schema.PROCESSLIST"),
                                     QStringLiteral("ID = %1").arg(session))
                           > 0;
         ++i)
        QTest::qWait(50);
    TestDb::exec(QStringLiteral("DROP TRIGGER attente"));
    const RecordCheck::Figures afterKill = RecordCheck::measure();

    QProcess again;
    again.setProcessEnvironment(env);
    again.start(QLatin1String(Worker), {QStringLiteral("file")});
    QVERIFY(again.waitForFinished(60000));
    const RecordCheck::Figures after = RecordCheck::measure();
    const QString engine = showCreate(QStringLiteral("Alarmes"));
    qputenv("ALARMES_TEST_CONFIG", shared);

    QCOMPARE(afterKill.markedWithoutEntry, 0);
    QCOMPARE(afterKill.marked, 0);
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(after.complete, 1);
    QCOMPARE(after.marked, 1);
    QCOMPARE(after.duplicates, 0);
    QCOMPARE(after.orphans, 0);
    QVERIFY2(engine.contains(QLatin1String("ENGINE=InnoDB")), qPrintable(engine));
}

void TestSetup::cleanupTestCase()
{
    if (!TestDb::unavailable().isEmpty())
        return;
    TestDb::createDatabase(QStringLiteral("setup"), false);
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(limitedUser()));
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(createOnlyUser()));
}

QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
