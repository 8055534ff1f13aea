#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include "alarmtable.h"
#include "boxcatcher.h"
#include "tablesetup.h"
#include "testdb.h"

namespace {

// True when the program logged none of its own failures.
bool noFailureLogged(const QString &errors)
{
    return !errors.contains(QLatin1String("échec")) && !errors.contains(QLatin1String("impossible"));
}

const char *const SetupProgram = ALARMES_BINARY_DIR "/alarmsetup/alarmsetup";

// An account that may read and write the database's tables but not create
// one, unique to this Qt build (both builds' tests share the server).
QString limitedUser()
{
    return QStringLiteral("alarmes_t%1_limite").arg(QT_VERSION_MAJOR);
}

QString writeSettings(const QString &fileName, const ConnectionSettings &s)
{
    const QString path = qEnvironmentVariable("ALARMES_TEST_WORK", QDir::tempPath())
                         + QLatin1Char('/') + fileName;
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
    void freshDatabaseGetsExactlyTheTable();
    void secondRunChangesNothing();
    void accountWithoutCreateRight_data();
    void accountWithoutCreateRight();
    void unreachableServerShowsOneBox();
    void cleanupTestCase();

private:
    int runProgram(const QString &settingsFile, QString *errors = nullptr);
    QString limitedSettings();
};

int TestSetup::runProgram(const QString &settingsFile, QString *errors)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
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
    QString reference = QLatin1String(AlarmTable::CreateStatement);
    reference.replace(QStringLiteral("CREATE TABLE Alarmes "),
                      QStringLiteral("CREATE TABLE Alarmes_reference "));
    QVERIFY(reference.startsWith(QLatin1String("CREATE TABLE Alarmes_reference (")));
    TestDb::exec(reference);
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

    if (tableThere) {
        // Nothing to create: the process ends on its own, with success.
        QString errors;
        QCOMPARE(runProgram(settings, &errors), 0);
        QVERIFY2(noFailureLogged(errors), qPrintable(errors));
    }

    qputenv("ALARMES_CONFIG", settings.toLocal8Bit());
    BoxCatcher boxes;
    if (!tableThere)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("création de la table.*")));
    const int status = TableSetup::run();
    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    QCOMPARE(status, tableThere ? 0 : 1);
    QCOMPARE(TestDb::tables().contains(QStringLiteral("Alarmes")), tableThere);
    if (tableThere) {
        QVERIFY(boxes.boxes.isEmpty());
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
    qputenv("ALARMES_CONFIG", writeSettings(QStringLiteral("setup-injoignable.ini"), s).toLocal8Bit());
    BoxCatcher boxes;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Connexion impossible.*")));
    const int status = TableSetup::run();
    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    QCOMPARE(status, 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY(!TestDb::tables().contains(QStringLiteral("Alarmes")));
}

void TestSetup::cleanupTestCase()
{
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(limitedUser()));
}

QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
