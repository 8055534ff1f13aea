// SPDX-License-Identifier: GPL-3.0-or-later

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QTextDocument>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/alarmprint.h"
#include "alarmreader/filing.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/alarmtable.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/logging.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/dialogdriver.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

// Runs the SQL grant scripts against a test server and checks what the accounts they create can
// and cannot do, first with plain statements, then through the setup program, the entry dialog and
// the reader window. The helpers turn a script into single statements, run them as the
// administrator and build connection settings for one account. The test slots share one server and
// one database and build on each other: the setup account's script and alarmsetup come first, then
// the program accounts and two patients, and the later slots log in with those accounts.
const char *const InstallationPassword = "installation-test";
const char *const EntryPassword = "saisie-test";
const char *const ReaderPassword = "lecture-test";

// The statements of one of the shipped grant files, with its password
// placeholders filled in as the administrator would.
QStringList grantStatements(const QString &file, bool fillPlaceholders = true,
                            bool withOptional = false)
{
    // ALARMES_SOURCE_DIR is a string literal set by the build, joined to the path at compile time,
    // so the scripts are read from the source tree. A script that can't be opened ends the whole
    // run through qFatal rather than yielding an empty list, which would compare equal to
    // "everything ran".
    QFile f(QStringLiteral(ALARMES_SOURCE_DIR "/packaging/") + file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("Cannot read %s", qUtf8Printable(f.fileName()));
    QString text = QString::fromUtf8(f.readAll());
    if (fillPlaceholders) {
        // The quotes are added here, so the placeholder has to stand bare in the script:
        // <MOT_DE_PASSE_INSTALLATION> becomes 'installation-test'. The same constants are used
        // later to log in, which keeps the two sides in step.
        text.replace(QLatin1String("<MOT_DE_PASSE_INSTALLATION>"),
                     QStringLiteral("'%1'").arg(QLatin1String(InstallationPassword)));
        text.replace(QLatin1String("<MOT_DE_PASSE_SAISIE>"),
                     QStringLiteral("'%1'").arg(QLatin1String(EntryPassword)));
        text.replace(QLatin1String("<MOT_DE_PASSE_LECTURE>"),
                     QStringLiteral("'%1'").arg(QLatin1String(ReaderPassword)));
    }
    QStringList statements;
    QString current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // The optional rights stand commented out as "-- GRANT ...".
        if (withOptional && line.startsWith(QLatin1String("-- GRANT ")))
            line = line.mid(3);
        if (line.trimmed().startsWith(QLatin1String("--")) || line.trimmed().isEmpty())
            continue;
        current += line + QLatin1Char('\n');
        // A statement ends only where a line ends with a semicolon. "GRANT a" followed by "ON b;"
        // gives one statement of two lines, while text after a semicolon on the same line would
        // keep the statement open. Lines left over without a closing semicolon are not returned.
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statements.append(current.trimmed());
            current.clear();
        }
    }
    return statements;
}

// Runs the statements as the administrator, in the test database, stopping at
// the first failure as the command-line client does. Returns how many ran.
int applyGrants(const QStringList &statements)
{
    // The count is also the index of the statement that failed: a result of 2 means statements 0
    // and 1 ran and statement 2 was refused. Callers compare it with the size of the list to
    // require that all went through.
    int done = 0;
    for (const QString &sql : statements) {
        QSqlQuery q(TestDb::admin());
        if (!q.exec(sql))
            break;
        ++done;
    }
    return done;
}

// Starts from the test database's own settings and changes only the user and password, so the
// account reaches the same server and database as the rest of the test.
ConnectionSettings accountSettings(const QString &user, const char *password)
{
    ConnectionSettings s = TestDb::settings();
    s.userName = user;
    s.password = QLatin1String(password);
    return s;
}

// Points ALARMES_CONFIG at a settings file for one program's account.
QString writeSettings(const ConnectionSettings &s)
{
    // The user name is part of the file name, so two accounts never overwrite each other's
    // settings. Only the path is returned; the caller puts it into the environment of the process
    // it starts.
    const QString path = TestDb::settingsFile() + QStringLiteral(".") + s.userName
                         + QStringLiteral(".ini");
    TestDb::writeSettings(path, s);
    return path;
}

// A connection of its own under one account.
QSqlDatabase openAs(const QString &user, const char *password)
{
    const ConnectionSettings s = accountSettings(user, password);
    // The connection is registered under the account name, which is how rights() finds it again. A
    // failed login only warns and gives back a closed connection, so callers have to check
    // isOpen().
    QSqlDatabase db = TestDb::openNamed(user, s);
    if (!db.isOpen())
        qWarning("%s: %s", qUtf8Printable(user), qUtf8Printable(db.lastError().text()));
    return db;
}

} // namespace

// The accounts of packaging/grants-installation.sql and packaging/grants.sql:
// each program works under its own, and nothing beyond its needs is allowed.
class TestGrants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // QtTest runs the slots in the order they are declared, and that order matters here: the
    // rights checks need the accounts from programGrants(), which in turn needs the table made in
    // setupUnderItsAccount(). Selecting a later slot alone on the command line leaves it without
    // them.
    void placeholdersLeftStopTheFile();
    void setupUnderItsAccount();
    void programGrants();
    void rights_data();
    void rights();
    void entryUnderItsAccount();
    void readerUnderItsAccount();
    void readerBirthDatesNeedTheIndex();
    void readerOnNonTransactionalRecordTables();

private:
    // Accounts belong to a database server as a whole, not to one database, so the grants made
    // here reach everything this server holds.
    TestServer server{QStringLiteral("grants")};
};

void TestGrants::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start());
    // The server has to be running before the TestDb helpers are pointed at it, and
    // createDatabase() comes last because it works through those helpers. The Alarmes table is
    // left for alarmsetup to create in setupUnderItsAccount().
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("grants"), false);
}

void TestGrants::cleanupTestCase()
{
    server.stop();
}

void TestGrants::placeholdersLeftStopTheFile()
{
    // An administrator who forgets to set the passwords gets no account with
    // a password written in the file.
    for (const QString &file :
         {QStringLiteral("grants-installation.sql"), QStringLiteral("grants.sql")}) {
        // Zero means that the very first statement is refused, so no later one gets to run: an
        // unquoted <...> is not a valid password literal in SQL.
        QCOMPARE(applyGrants(grantStatements(file, false)), 0);
    }
    // In LIKE a bare underscore matches any character, so it is escaped: 'alarmes_admin' matches,
    // 'alarmesXadmin' does not. The test administrator is left out of the count because its own
    // name may fit the pattern.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.user "
                                           "WHERE User LIKE 'alarmes\\_%' AND User <> ?"),
                            {TestDb::adminSettings().userName})
                 .toInt(),
             0);
}

void TestGrants::setupUnderItsAccount()
{
    const QStringList statements = grantStatements(QStringLiteral("grants-installation.sql"));
    QCOMPARE(applyGrants(statements), statements.size());
    // Applying it again changes nothing and fails nowhere.
    QCOMPARE(applyGrants(statements), statements.size());

    // A second run finds the table there and says nothing: the account
    // cannot read the table to see it, the server's refusal tells.
    for (int run = 1; run <= 2; ++run) {
        QProcess setup;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ALARMES_CONFIG"),
                   writeSettings(
                       accountSettings(QStringLiteral("alarmes_admin"), InstallationPassword)));
        // The offscreen platform lets the program run on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        setup.setProcessEnvironment(env);
        setup.start(QStringLiteral(ALARMES_BINARY_DIR "/alarmsetup/alarmsetup"), QStringList());
        // A box would wait for an answer that never comes.
        if (!setup.waitForFinished(20000)) {
            // The second wait collects the killed process before the QProcess object is destroyed;
            // QFAIL then leaves the slot.
            setup.kill();
            setup.waitForFinished();
            QFAIL(qPrintable(QStringLiteral("alarmsetup run %1 did not end (a box?)").arg(run)));
        }
        // The exit status is tested first because the exit code means nothing after a crash.
        QVERIFY2(setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0,
                 setup.readAllStandardError().constData());
        QCOMPARE(TestDb::count(QStringLiteral("information_schema.TABLES"),
                               QStringLiteral(
                                   "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'Alarmes'")),
                 1);
    }
    // Joining the names in table order puts the whole layout into one string, so a column that is
    // missing, added, renamed or moved fails the comparison.
    const QString created = TestDb::scalar(
                                QStringLiteral("SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY "
                                               "ORDINAL_POSITION) FROM information_schema.COLUMNS "
                                               "WHERE TABLE_SCHEMA = DATABASE() AND "
                                               "TABLE_NAME = 'Alarmes'"))
                                .toString();
    QCOMPARE(created, QStringLiteral("ID_Primkey,TextAlarme,Alarm_Date,Alarm_AlarmDate,Nom,Prenom,"
                                     "Alarm_IDDos,Alarm_valid"));
    // With its indexes, which the account may add.
    const QString indexes = TestDb::scalar(
                                QStringLiteral(
                                    "SELECT GROUP_CONCAT(DISTINCT INDEX_NAME ORDER BY INDEX_NAME) "
                                    "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                    "DATABASE() AND TABLE_NAME = 'Alarmes'"))
                                .toString();
    QCOMPARE(indexes, QStringLiteral("Alarm_IDDos,Alarm_valid_Date,Nom,PRIMARY"));

    // The account can create that table and nothing else.
    QSqlDatabase db = openAs(QStringLiteral("alarmes_admin"), InstallationPassword);
    // This check has to come first: on a closed connection every statement below would fail as
    // well, and the refusals would prove nothing about the rights.
    QVERIFY(db.isOpen());
    QSqlQuery q(db);
    QVERIFY(!q.exec(QStringLiteral("CREATE TABLE Autre (a INT)")));
    QVERIFY(!q.exec(QStringLiteral("DROP TABLE Alarmes")));
    QVERIFY(!q.exec(QStringLiteral("SELECT * FROM IndexNomPrenom")));
    QVERIFY(!q.exec(QStringLiteral("INSERT INTO Alarmes (TextAlarme) VALUES ('x')")));
    // Alarmes and three others; a table Autre that had been created after all would make it five.
    QCOMPARE(TestDb::count(QStringLiteral("information_schema.TABLES"),
                           QStringLiteral("TABLE_SCHEMA = DATABASE()")),
             4);
}

void TestGrants::programGrants()
{
    // Once the table exists.
    const QStringList statements = grantStatements(QStringLiteral("grants.sql"));
    QCOMPARE(applyGrants(statements), statements.size());
    // The second pass checks that the script can be applied again over accounts and rights that
    // already exist.
    QCOMPARE(applyGrants(statements), statements.size());
    // The later slots count on exactly these two patients: the entry dialog expects two rows, and
    // both names start with "Du" so that a filter has something to tell apart.
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertPatient(QStringLiteral("P2"), QStringLiteral("Dupont"), QStringLiteral("Anne"));
}

void TestGrants::rights_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("allowed");

    const QString entry = QStringLiteral("alarmes_saisie");
    const QString reader = QStringLiteral("alarmes_lecture");
    // The rows run in this order on shared data. The entry account inserts the D1 alarm, the
    // reader marks it and then deletes it. The D1 records the reader adds to RubriquesBlobs and
    // RubriquesHead stay, so later counts on those tables have to filter by patient.
    const struct
    {
        QString account;
        const char *statement;
        bool allowed;
    } cases[] = {
        {entry, "SELECT * FROM IndexNomPrenom", true},
        {entry, "INSERT INTO Alarmes (TextAlarme, Alarm_IDDos) VALUES ('x', 'D1')", true},
        {entry, "SELECT Alarm_Date, TextAlarme, Alarm_valid FROM Alarmes WHERE Alarm_IDDos = 'D1'",
         true},
        {entry, "UPDATE Alarmes SET Alarm_valid = 1", false},
        {entry, "DELETE FROM Alarmes", false},
        {entry, "UPDATE IndexNomPrenom SET FchGnrl_NomDos = 'x'", false},
        {entry, "INSERT INTO RubriquesBlobs (RbDate_DataRub) VALUES ('x')", false},
        {entry, "SELECT * FROM RubriquesHead", false},
        {entry, "DROP TABLE Alarmes", false},
        {reader, "SELECT * FROM Alarmes", true},
        {reader, "UPDATE Alarmes SET Alarm_valid = 1 WHERE Alarm_IDDos = 'D1'", true},
        {reader, "INSERT INTO RubriquesBlobs (RbDate_DataRub, RbDate_IDDos) VALUES ('x', 'D1')",
         true},
        {reader, "INSERT INTO RubriquesHead (RbDate_IDDos) VALUES ('D1')", true},
        {reader, "DELETE FROM Alarmes WHERE Alarm_IDDos = 'D1'", true},
        {reader, "SELECT * FROM IndexNomPrenom", true},
        {reader, "UPDATE IndexNomPrenom SET FchGnrl_NomDos = 'x'", false},
        {reader, "INSERT INTO IndexNomPrenom (FchGnrl_IDDos) VALUES ('P9')", false},
        {reader, "DELETE FROM IndexNomPrenom", false},
        {reader, "INSERT INTO Alarmes (TextAlarme) VALUES ('x')", false},
        {reader, "SELECT * FROM RubriquesBlobs", false},
        {reader, "UPDATE RubriquesHead SET RbDate_NomDate = 'x'", false},
        {reader, "DELETE FROM RubriquesHead", false},
        {reader, "CREATE TABLE Autre (a INT)", false},
        {reader, "DROP TABLE Alarmes", false},
    };
    for (const auto &c : cases) {
        // The account and statement are passed as arguments of the format, not as the format
        // itself, so a percent sign in a statement would not be interpreted. Together they name
        // the row in the test output.
        QTest::addRow("%s: %s", qPrintable(c.account), c.statement)
            << c.account << QString::fromLatin1(c.statement) << c.allowed;
    }
}

void TestGrants::rights()
{
    QFETCH(QString, account);
    QFETCH(QString, statement);
    QFETCH(bool, allowed);

    // Both accounts are opened on the first row and stay open for the following ones, so finding
    // either name means that both were opened.
    if (!QSqlDatabase::contains(account)) {
        openAs(QStringLiteral("alarmes_saisie"), EntryPassword);
        openAs(QStringLiteral("alarmes_lecture"), ReaderPassword);
    }
    QSqlDatabase db = QSqlDatabase::database(account);
    QVERIFY(db.isOpen());
    QSqlQuery q(db);
    const bool ran = q.exec(statement);
    if (allowed) {
        QVERIFY2(ran, qPrintable(q.lastError().text()));
    } else {
        QVERIFY2(!ran, "allowed");
        // Failing is not enough: a typing error or a missing table would fail too. The server's
        // message has to say that access was denied, which ties the failure to the rights.
        QVERIFY2(q.lastError().text().contains(QLatin1String("denied")),
                 qPrintable(q.lastError().text()));
    }
}

void TestGrants::entryUnderItsAccount()
{
    // The counts below are absolute, so the slot starts from an empty table.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    // Declared before the connection and the dialog, so that a box raised while either is opening
    // is caught too.
    BoxCatcher boxes;
    QVERIFY(CreateConnection(accountSettings(QStringLiteral("alarmes_saisie"), EntryPassword)));
    Alarmedialog dialog;
    dialog.show();
    QCOMPARE(dialog.proxy->rowCount(), 2);
    dialog.lineEdit->setText(QStringLiteral("Dur"));
    // "Dur" keeps Durand and drops Dupont, so the two rows become one and row 0 is patient P1.
    QCOMPARE(dialog.proxy->rowCount(), 1);
    // Inserted before the row is selected, because selecting the patient is what fills the list of
    // alarms.
    TestDb::insertAlarm(QStringLiteral("déjà posée"), TestDb::day(3), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    dialog.tableView->selectRow(0);
    // The patient's alarms are listed under the entry account.
    QCOMPARE(dialog.patientAlarms->rowCount(), 1);
    QCOMPARE(dialog.patientAlarms->item(0, 1)->text(), QStringLiteral("déjà posée"));
    dialog.comboBox->setEditText(QStringLiteral("sous le compte de saisie"));
    dialog.pushButton->click();
    QCoreApplication::processEvents();
    // value(0) gives a default entry when the list is empty, where at(0) would assert; the message
    // may be built even when the check passes.
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    // The alarm inserted directly plus the one just entered in the dialog: the list is refreshed
    // without selecting the patient again.
    QCOMPARE(dialog.patientAlarms->rowCount(), 2);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"),
                           QStringLiteral(
                               "TextAlarme = ? AND Alarm_IDDos = 'P1' AND Nom = 'Durand'"),
                           {QStringLiteral("sous le compte de saisie")}),
             1);
}

void TestGrants::readerUnderItsAccount()
{
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    TestDb::insertAlarm(QStringLiteral("échue"), TestDb::day(-1), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("à venir"), TestDb::day(10), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("à effacer"), TestDb::day(0), QStringLiteral("Dupont"),
                        QStringLiteral("Anne"), QStringLiteral("P2"));
    BoxCatcher boxes;
    // The answer has to be registered before the button is clicked, since the question is asked
    // during the click.
    boxes.answerQuestion(QStringLiteral("Effacer les alarmes"), QMessageBox::Yes);
    QVERIFY(CreateConnection(accountSettings(QStringLiteral("alarmes_lecture"), ReaderPassword)));
    Lecturalarme window;
    window.show();
    // Of the three alarms, yesterday's and today's are due and listed; the one ten days ahead is
    // not.
    QCOMPARE(window.model->rowCount(), 2);

    // An edit in place.
    const int p1 = window.patientIds().indexOf(QStringLiteral("P1"));
    QVERIFY(window.model->setData(window.model->index(p1, AlarmTable::TextAlarme),
                                  QStringLiteral("échue, modifiée")));
    // submit() sends the edit to the database. The changed text is looked for again in the filed
    // record below, which shows that filing uses the edited version.
    QVERIFY(window.model->submit());

    // "voir toutes" lists every alarm.
    {
        modifierdialog all;
        QCOMPARE(all.model->rowCount(), 3);
    }

    // "effacer" of a patient.
    window.tableView->selectRow(window.patientIds().indexOf(QStringLiteral("P2")));
    window.pushButton_3->click();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P2'")), 0);

    // "fermer" files the due alarm, in requests of many alarms: the account
    // may create the guard table.
    {
        // The catcher lives only around the closing click, so what the reader logged earlier does
        // not count. An empty log means that filing went through without a complaint.
        LogCatcher log(lcReader());
        window.pushButton_4->click();
        QCoreApplication::processEvents();
        QVERIFY2(log.messages().isEmpty(), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead"), QStringLiteral("RbDate_IDDos = 'P1'")),
             1);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"),
                           QStringLiteral("RbDate_IDDos = 'P1' AND RbDate_DataRub LIKE ?"),
                           {QStringLiteral("%échue, modifiée%")}),
             1);
    // Of the three alarms, P2's was deleted and P1's due one is now marked. The one still to come
    // is left unmarked, which gives one.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 1);
}

// Under the reader's account, the name's tooltip and the printout give the
// birth date that the patient index holds; the right taken back while the
// reader runs, or missing when it starts, the lists are read all the same
// and show the patient without the date, without a box.
void TestGrants::readerBirthDatesNeedTheIndex()
{
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    TestDb::exec(QStringLiteral("UPDATE IndexNomPrenom SET FchGnrl_DateNais = '1950-03-12' "
                                "WHERE FchGnrl_IDDos = 'P1'"));
    TestDb::insertAlarm(QStringLiteral("échue"), TestDb::day(-1), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    TestDb::insertAlarm(QStringLiteral("du jour"), TestDb::day(0), QStringLiteral("Dupont"),
                        QStringLiteral("Anne"), QStringLiteral("P2"));
    const QString born = QStringLiteral("Durand Paul (dossier P1), né(e) le 12/03/1950");
    const QString without = QStringLiteral("Durand Paul (dossier P1)");
    // An unknown patient gives row -1, hence an invalid index and an empty text, so the comparison
    // fails rather than reading another row.
    const auto tipOf = [](Lecturalarme &w, const QString &id) {
        return w.model->index(w.patientIds().indexOf(id), AlarmTable::Nom)
            .data(Qt::ToolTipRole)
            .toString();
    };
    // The guard also runs when a failed check leaves the slot early, so the right is given back in
    // either case. Being declared before the windows, it runs after they are destroyed.
    const auto restoreRight = qScopeGuard([] {
        TestDb::exec(QStringLiteral("GRANT SELECT ON IndexNomPrenom TO 'alarmes_lecture'@'%'"));
    });
    BoxCatcher boxes;
    QVERIFY(CreateConnection(accountSettings(QStringLiteral("alarmes_lecture"), ReaderPassword)));
    {
        Lecturalarme w;
        w.show();
        QCOMPARE(w.model->rowCount(), 2);
        // The printout reads the dates itself.
        QString printed;
        // The driver has to exist before the click: the preview is modal, so click() returns only
        // once the callback has rejected it. The text is taken while the preview is open, from the
        // window's own model.
        DialogDriver<QPrintPreviewDialog> driver([&](QPrintPreviewDialog *preview) {
            std::unique_ptr<QTextDocument> doc(AlarmPrint::document(*w.model, QDate::currentDate()));
            printed = doc->toPlainText();
            preview->reject();
        });
        w.printButton->click();
        QCOMPARE(driver.seen, 1);
        QVERIFY2(printed.contains(born), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Dupont Anne (dossier P2)")), qPrintable(printed));
        // P2 has no birth date set here, so the closing bracket must not be followed by one.
        QVERIFY2(!printed.contains(QStringLiteral("(dossier P2), né")), qPrintable(printed));
        QCOMPARE(tipOf(w, QStringLiteral("P1")), born);
        {
            modifierdialog all;
            QCOMPARE(all.model->rowCount(), 2);
            QCOMPARE(all.model
                         ->index(all.patientIds().indexOf(QStringLiteral("P1")), AlarmTable::Prenom)
                         .data(Qt::ToolTipRole)
                         .toString(),
                     born);
        }
        // Taken back while the reader runs: a list read again still lists.
        TestDb::exec(QStringLiteral("REVOKE SELECT ON IndexNomPrenom FROM 'alarmes_lecture'@'%'"));
        modifierdialog all;
        QCOMPARE(all.model->rowCount(), 2);
        QCOMPARE(all.model->index(all.patientIds().indexOf(QStringLiteral("P1")), AlarmTable::Nom)
                     .data(Qt::ToolTipRole)
                     .toString(),
                 without);
    }
    // Missing from the start: the same.
    QVERIFY(CreateConnection(accountSettings(QStringLiteral("alarmes_lecture"), ReaderPassword)));
    Lecturalarme w;
    QCOMPARE(w.model->rowCount(), 2);
    QCOMPARE(tipOf(w, QStringLiteral("P1")), without);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
}

void TestGrants::readerOnNonTransactionalRecordTables()
{
    // Record tables that cannot roll back, and a header the server refuses
    // for one patient: the body written just before must be taken out again.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    // MyISAM ignores transactions, so a rollback leaves the written row in place. The engines and
    // the constraint are not put back afterwards, and a slot added after this one would inherit
    // them.
    TestDb::exec(QStringLiteral("ALTER TABLE RubriquesBlobs ENGINE = MyISAM"));
    TestDb::exec(QStringLiteral("ALTER TABLE RubriquesHead ENGINE = MyISAM"));
    // Only the header of patient REFUS is refused, and only by a server that enforces CHECK
    // constraints. The body goes into the other table and is accepted, which produces the
    // half-written record the test needs.
    TestDb::exec(QStringLiteral("ALTER TABLE RubriquesHead ADD CONSTRAINT refus "
                                "CHECK (RbDate_IDDos <> 'REFUS')"));
    TestDb::insertAlarm(QStringLiteral("refusée"), TestDb::day(0), QStringLiteral("Refus"),
                        QStringLiteral("Ida"), QStringLiteral("REFUS"));
    QVERIFY(CreateConnection(accountSettings(QStringLiteral("alarmes_lecture"), ReaderPassword)));
    const QString orphans = QStringLiteral("RbDate_IDDos = 'REFUS'");

    // With the default rights the failure is reported and the body stays.
    Filing::Summary summary = Filing().fileDue();
    QCOMPARE(summary.failed, 1);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"), orphans), 1);

    // With the rights the file offers for such tables, nothing stays.
    const QStringList statements = grantStatements(QStringLiteral("grants.sql"), true, true);
    QCOMPARE(applyGrants(statements), statements.size());
    QVERIFY(CreateConnection(accountSettings(QStringLiteral("alarmes_lecture"), ReaderPassword)));
    // The alarm was not marked by the failed attempt, so it is still due and is tried again.
    summary = Filing().fileDue();
    QCOMPARE(summary.failed, 1);
    // The one body left is from the first attempt: 1 there before, 1 written now, 1 taken out
    // again. Without the removal the count would be 2.
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"), orphans), 1);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead"), orphans), 0);
    // An alarm whose filing failed keeps an empty mark, so it is neither lost nor taken for filed.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid IS NULL")), 1);
}

// Creates a QApplication, which the dialogs need, and runs the slots. The .moc include has to
// follow because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestGrants)
#include "tst_grants.moc"
