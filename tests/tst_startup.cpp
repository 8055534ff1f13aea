// SPDX-License-Identifier: GPL-3.0-or-later

#include <QFile>
#include <QTcpServer>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/lecturedialog.h"
#include "alarmsetup/tablesetup.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/certificates.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

const char *const Title = "Erreur ouverture de base";

// Accounts of this Qt build's own (the builds' tests share the server).
QString account(const char *what)
{
    return QStringLiteral("alarmes_t%1_%2").arg(QT_VERSION_MAJOR).arg(QLatin1String(what));
}
const char *const AccountPassword = "mot-de-passe-démarrage";

// A loopback port where nothing listens: taken, then let go.
int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    return server.serverPort();
}

} // namespace

// The three programs' start when the database refuses or cannot be reached:
// each cause gives one box, "Erreur ouverture de base", whose first line
// says that cause and what to do, with the server's words after; then the
// reader's window says on its count line that its list was not read.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneBoxWithItsCause_data();
    void oneBoxWithItsCause();

private:
    // The settings that make the start fail for this cause; false, with
    // *skip saying why, where this machine cannot make it.
    bool settingsFor(const QString &cause, ConnectionSettings *settings, QString *skip);
    // What the program does at start, up to its window (not run).
    void start(const QString &program);

    QString database;
    TestServer tlsServer{QStringLiteral("startup_tls")};
    QString certificates;
    bool tlsStarted = false;
    // A listener that takes connections and never answers (the kernel
    // accepts them; nothing here ever reads or writes).
    QTcpServer silent;
};

void TestStartup::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    database = TestDb::createDatabase(QStringLiteral("startup"));
    const QString host = QStringLiteral("'%'");
    for (const char *name : {"sansdroit", "verrou", "expire"}) {
        TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@%2").arg(account(name), host));
        TestDb::exec(QStringLiteral("CREATE USER '%1'@%2 IDENTIFIED BY '%3'")
                         .arg(account(name), host, QString::fromUtf8(AccountPassword)));
    }
    for (const char *name : {"verrou", "expire"}) {
        TestDb::exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@%3")
                         .arg(database, account(name), host));
    }
    TestDb::exec(QStringLiteral("ALTER USER '%1'@%2 ACCOUNT LOCK").arg(account("verrou"), host));
    TestDb::exec(QStringLiteral("ALTER USER '%1'@%2 PASSWORD EXPIRE").arg(account("expire"), host));
#ifndef Q_OS_WIN
    // A server that takes TLS connections only, with a certificate made here.
    tlsStarted = Certificates::startTlsOnlyServer(tlsServer, &certificates);
    QVERIFY(tlsStarted);
#endif
    QVERIFY(silent.listen(QHostAddress::LocalHost));
}

void TestStartup::cleanupTestCase()
{
    if (tlsStarted)
        tlsServer.stop();
    for (const char *name : {"sansdroit", "verrou", "expire"})
        TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(account(name)));
}

bool TestStartup::settingsFor(const QString &cause, ConnectionSettings *s, QString *skip)
{
    *s = TestDb::settings();
    if (cause == QLatin1String("wrong password")) {
        s->password = QStringLiteral("pas-le-bon");
    } else if (cause == QLatin1String("unknown account")) {
        s->userName = account("inconnu");
    } else if (cause == QLatin1String("locked account")) {
        s->userName = account("verrou");
        s->password = QString::fromUtf8(AccountPassword);
    } else if (cause == QLatin1String("expired password")) {
        s->userName = account("expire");
        s->password = QString::fromUtf8(AccountPassword);
    } else if (cause == QLatin1String("unknown database")) {
        s->databaseName = QStringLiteral("base_absente");
    } else if (cause == QLatin1String("missing rights")) {
        s->userName = account("sansdroit");
        s->password = QString::fromUtf8(AccountPassword);
    } else if (cause == QLatin1String("nothing listening")) {
        s->hostName = QStringLiteral("127.0.0.1");
        s->port = freePort();
    } else if (cause == QLatin1String("unknown host")) {
        s->hostName = QStringLiteral("serveur-absent.invalid");
    } else if (cause == QLatin1String("no answer")) {
        s->hostName = QStringLiteral("127.0.0.1");
        s->port = silent.serverPort();
        s->connectOptions = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=2");
    } else if (cause == QLatin1String("TLS required") || cause == QLatin1String("certificate")) {
        if (!tlsStarted) {
            *skip = QStringLiteral("the private TLS server runs on Unix");
            return false;
        }
        *s = tlsServer.adminSettings(QStringLiteral("mysql"));
        if (cause == QLatin1String("certificate"))
            s->connectOptions = QStringLiteral("SSL_CA=%1/autre.pem").arg(certificates);
    }
    return true;
}

void TestStartup::start(const QString &program)
{
    if (program == QLatin1String("alarmsetup")) {
        QCOMPARE(TableSetup::run(), 1);
        return;
    }
    CreateConnection();
    if (program == QLatin1String("alarmreader")) {
        Lecturalarme window;
        window.show();
        QCoreApplication::processEvents();
        QCOMPARE(window.model->rowCount(), 0);
        // Said so: an empty list that would read as "nothing due".
        const QString count = window.countLabel->text();
        QVERIFY2(count.startsWith(QLatin1String("Liste non lue (base non ouverte")),
                 qPrintable(count));
        QVERIFY2(count.contains(QLatin1String("ce n'est pas une liste vide")), qPrintable(count));
        QFETCH(QString, summary);
        QVERIFY2(count.contains(summary), qPrintable(count));
    } else {
        Alarmedialog dialog;
        dialog.show();
        QCoreApplication::processEvents();
        QCOMPARE(dialog.tableView->model()->rowCount(), 0);
        QFETCH(QString, summary);
        const QString placeholder = dialog.lineEdit->placeholderText();
        QVERIFY2(placeholder.startsWith(QLatin1String("Patients non lus : ")),
                 qPrintable(placeholder));
        QVERIFY2(placeholder.contains(summary), qPrintable(placeholder));
    }
}

void TestStartup::oneBoxWithItsCause_data()
{
    QTest::addColumn<QString>("cause");
    // A part of the box's first line, and of the lines after it (the
    // server's or the client library's own words).
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("after");
    // What the reader's count line says of it.
    QTest::addColumn<QString>("summary");
    struct Cause
    {
        const char *name;
        const char *firstLine;
        const char *after;
        const char *summary;
    };
    const Cause causes[] = {
        {"wrong password", "a refusé le compte", "Access denied", "compte refusé"},
        {"unknown account", "a refusé le compte", "Access denied", "compte refusé"},
        {"locked account", "ce compte est verrouillé", "locked", "compte refusé"},
        {"expired password", "a expiré", "SET PASSWORD", "compte refusé"},
        {"unknown database", "La base « base_absente » n'existe pas", "Unknown database",
         "base inconnue"},
        {"missing rights", "n'a aucun droit sur la base", "Access denied", "droits manquants"},
        {"nothing listening", "Aucun serveur de base de données ne répond", "Can't connect",
         "aucun serveur"},
        {"unknown host", "n'a pas d'adresse", "serveur-absent.invalid", "aucun serveur"},
        {"no answer", "ne répond pas : il a pris la connexion", "Lost connection", "ne répond pas"},
        {"TLS required", "qu'en connexion chiffrée (TLS)", "Access denied",
         "connexion chiffrée exigée"},
        {"certificate", "La connexion chiffrée (TLS) avec le serveur", "TLS/SSL",
         "certificat refusé"},
        {"unusable settings file", "ne peut pas servir", "", "réglages inutilisables"},
    };
    for (const char *program : {"alarmreader", "alarmentry", "alarmsetup"}) {
        for (const Cause &c : causes) {
            QTest::newRow(qPrintable(
                QStringLiteral("%1, %2").arg(QLatin1String(program), QLatin1String(c.name))))
                << QString::fromUtf8(c.name) << QString::fromUtf8(c.firstLine)
                << QString::fromUtf8(c.after) << QString::fromUtf8(c.summary);
        }
    }
}

void TestStartup::oneBoxWithItsCause()
{
    QFETCH(QString, cause);
    QFETCH(QString, firstLine);
    QFETCH(QString, after);
    const QString program =
        QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0);

    ConnectionSettings settings;
    QString skip;
    if (!settingsFor(cause, &settings, &skip))
        QSKIP(qPrintable(skip));
    const QString path = TestDb::workDirectory()
                         + QStringLiteral("/startup-%1.ini").arg(QT_VERSION_MAJOR);
    if (cause == QLatin1String("unusable settings file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("hostName=127.0.0.1\n");
    } else {
        TestDb::writeSettings(path, settings);
    }
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
    // As in a new process: no connection yet.
    QSqlDatabase::removeDatabase(Session::program().name());

    BoxCatcher boxes;
    {
        LogCatcher log;
        start(program);
        if (QTest::currentTestFailed())
            return;
        // The administrator has the cause in the log too.
        QVERIFY(!log.messages().isEmpty());
    }
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);
    const BoxCatcher::Box &box = boxes.boxes.first();
    QCOMPARE(box.title, QLatin1String(Title));
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString first = box.text.section(QLatin1Char('\n'), 0, 0);
    const QString rest = box.text.section(QLatin1Char('\n'), 1);
    QVERIFY2(first.contains(firstLine), qPrintable(box.text));
    QVERIFY2(rest.contains(after), qPrintable(box.text));
    // Never the password, in a box either.
    QVERIFY(!box.text.contains(QString::fromUtf8(AccountPassword)));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
