// SPDX-License-Identifier: GPL-3.0-or-later

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "shared/boxes.h"
#include "shared/clientplugins.h"
#include "shared/connection.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/testdb.h"

namespace {

const QString Account = QStringLiteral("alarmes_ed25519");
// Not ASCII, as a practice's password may be; no quote, as it goes into
// the statement that creates the account.
const QString Password = QStringLiteral("clé-ed25519 ±");

} // namespace

// An account whose login method needs a client plug-in: MariaDB's ed25519.
// The plug-in comes with the client library (Debian's package; on Windows,
// plugins\mariadb beside the programs). Under Wine this program's own end
// is part of the test: a plug-in unloaded before the process ends crashed
// it.
class TestLoginMethods : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingPluginIsNamed();
    void ed25519AccountLogsIn();
    void cleanupTestCase();

private:
    void useAccount();
    QString database;
};

void TestLoginMethods::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    database = TestDb::createDatabase(QStringLiteral("loginmethods"));
    QSqlQuery q(TestDb::admin());
    // Installed once per server; a second time says so (1968).
    if (!q.exec(QStringLiteral("INSTALL SONAME 'auth_ed25519'"))
        && q.lastError().nativeErrorCode() != QLatin1String("1968"))
        QSKIP(qPrintable(QStringLiteral("ed25519 manque au serveur : ") + q.lastError().text()));
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(Account));
    TestDb::exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED VIA ed25519 USING PASSWORD('%2')")
                     .arg(Account, Password));
    TestDb::exec(
        QStringLiteral("GRANT SELECT, INSERT ON `%1`.* TO '%2'@'%'").arg(database, Account));
}

void TestLoginMethods::cleanupTestCase()
{
    TestDb::program().close();
    if (TestDb::unavailable().isEmpty())
        TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(Account));
}

void TestLoginMethods::useAccount()
{
    ConnectionSettings s = TestDb::settings();
    s.userName = Account;
    s.password = Password;
    const QString path = QDir(TestDb::workDirectory()).filePath(QStringLiteral("ed25519.ini"));
    TestDb::writeSettings(path, s);
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
}

void TestLoginMethods::missingPluginIsNamed()
{
    // Before the plug-in is first loaded: the library looks for it in an
    // empty folder.
    const QTemporaryDir empty;
    QVERIFY(empty.isValid());
    ClientPlugins::folder();
    const QByteArray saved = qgetenv("MARIADB_PLUGIN_DIR");
    qputenv("MARIADB_PLUGIN_DIR", QDir::toNativeSeparators(empty.path()).toLocal8Bit());
    useAccount();
    BoxCatcher boxes;
    const bool opened = CreateConnection();
    if (saved.isEmpty())
        qunsetenv("MARIADB_PLUGIN_DIR");
    else
        qputenv("MARIADB_PLUGIN_DIR", saved);
    QVERIFY(!opened);
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes.first().text;
    const ConnectionSettings s = TestDb::settings();
    // The first line: which account on which server, what is missing.
    QVERIFY2(text.startsWith(QStringLiteral("Le compte « %1 » du serveur « %2 », port %3, se "
                                            "connecte par la méthode client_ed25519")
                                 .arg(Account, s.hostName)
                                 .arg(s.port)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("le greffon client_ed25519.")), qPrintable(text));
    QVERIFY(!text.contains(Password));
}

void TestLoginMethods::ed25519AccountLogsIn()
{
    useAccount();
    BoxCatcher boxes;
    QVERIFY(CreateConnection());
    QVERIFY(boxes.boxes.isEmpty());
    QSqlQuery q{TestDb::program()};
    QVERIFY2(q.exec(QStringLiteral("SELECT CURRENT_USER(), COUNT(*) FROM Alarmes")),
             qPrintable(q.lastError().text()));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toString().startsWith(Account + QLatin1Char('@')));
    // The connection ends as the program's would, with the process after
    // it: the plug-in's exit handler must still find its code.
    TestDb::program().close();
}

QTEST_MAIN(TestLoginMethods)
#include "tst_loginmethods.moc"
