#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "boxcatcher.h"
#include "connection.h"
#include "testdb.h"

namespace {

QStringList capturedMessages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the user-scope location is fixed at the first use of a
    // scope-based QSettings in the process.
    void userScopeFileWithoutEnvironment();
    void settings_data();
    void settings();
    void opensDefaultConnection();
    void refusedLoginShowsOneBox();
    void missingDriverIsNamed();
    void passwordNeverLogged();

private:
    QTemporaryDir dir;
};

void TestConnection::userScopeFileWithoutEnvironment()
{
    qunsetenv("ALARMES_CONFIG");
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QDir().mkpath(dir.path() + QStringLiteral("/alarmes"));
    writeFile(dir.path() + QStringLiteral("/alarmes/connexion.ini"),
              "[database]\ndatabaseName=ParUtilisateur\n");
    const ConnectionSettings s = ConnectionSettings::load();
    QCOMPARE(s.databaseName, QStringLiteral("ParUtilisateur"));
    QCOMPARE(s.userName, QStringLiteral("root"));
    QCOMPARE(ConnectionSettings::location(),
             dir.path() + QStringLiteral("/alarmes/connexion.ini"));
}

void TestConnection::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("options");

    const QString d = QStringLiteral("QMYSQL"), h = QStringLiteral("localhost"),
                  b = QStringLiteral("ZelmoTest"), u = QStringLiteral("root");
    QTest::newRow("empty file: defaults") << QByteArray() << d << h << b << u << QString() << 0
                                          << QString();
    QTest::newRow("other group ignored")
        << QByteArray("[autre]\ndatabaseName=X\n") << d << h << b << u << QString() << 0
        << QString();
    QTest::newRow("every key")
        << QByteArray("[database]\ndriver=QMARIADB\nhostName=srv.cabinet\nport=3307\n"
                      "databaseName=Cabinet\nuserName=lecteur\npassword=s3cret\n"
                      "connectOptions=\"SSL_CA=/etc/ca.pem\"\n")
        << QStringLiteral("QMARIADB") << QStringLiteral("srv.cabinet") << QStringLiteral("Cabinet")
        << QStringLiteral("lecteur") << QStringLiteral("s3cret") << 3307
        << QStringLiteral("SSL_CA=/etc/ca.pem");
    QTest::newRow("only the password")
        << QByteArray("[database]\npassword=\"a;b=c\"\n") << d << h << b << u
        << QStringLiteral("a;b=c") << 0 << QString();
    QTest::newRow("socket option")
        << QByteArray("[database]\nconnectOptions=UNIX_SOCKET=/run/mysqld/mysqld.sock\n") << d
        << h << b << u << QString() << 0 << QStringLiteral("UNIX_SOCKET=/run/mysqld/mysqld.sock");
    QTest::newRow("missing file: defaults") << QByteArray("<missing>") << d << h << b << u
                                            << QString() << 0 << QString();
}

void TestConnection::settings()
{
    QFETCH(QByteArray, ini);
    const QString path = dir.path() + QStringLiteral("/%1.ini").arg(QTest::currentDataTag());
    if (ini != "<missing>")
        writeFile(path, ini);
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
    const ConnectionSettings s = ConnectionSettings::load();
    QTEST(s.driver, "driver");
    QTEST(s.hostName, "host");
    QTEST(s.databaseName, "database");
    QTEST(s.userName, "user");
    QTEST(s.password, "password");
    QTEST(s.port, "port");
    QTEST(s.connectOptions, "options");
    QCOMPARE(ConnectionSettings::location(), path);
}

void TestConnection::opensDefaultConnection()
{
    const QString name = TestDb::createDatabase(QStringLiteral("connection"));
    BoxCatcher boxes;
    QVERIFY(CreateConnection());
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    QSqlQuery q{QSqlDatabase()};
    QVERIFY(q.exec(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), name);
}

void TestConnection::refusedLoginShowsOneBox()
{
    ConnectionSettings s = TestDb::adminSettings();
    s.password = QStringLiteral("pas-le-bon");
    BoxCatcher boxes;
    QVERIFY(!CreateConnection(s));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Access denied")),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(boxes.boxes.first().buttonCount, 1);
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
    // The failed connection stays registered, closed: later statements fail.
    QVERIFY(QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
    QVERIFY(!QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen());
    QSqlQuery q{QSqlDatabase()};
    QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
}

void TestConnection::missingDriverIsNamed()
{
    ConnectionSettings s = TestDb::adminSettings();
    s.driver = QStringLiteral("QPASLA");
    BoxCatcher boxes;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!CreateConnection(s));
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes.first().text;
    QVERIFY2(text.contains(QLatin1String("QPASLA")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("QMYSQL")), qPrintable(text));
}

void TestConnection::passwordNeverLogged()
{
    ConnectionSettings s = TestDb::adminSettings();
    s.password = QStringLiteral("Secret-A-Ne-Pas-Montrer");
    capturedMessages.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    BoxCatcher boxes;
    QVERIFY(!CreateConnection(s));
    qInstallMessageHandler(previous);
    QVERIFY(!capturedMessages.isEmpty());
    for (const QString &m : qAsConst(capturedMessages))
        QVERIFY2(!m.contains(s.password), qPrintable(m));
    for (const BoxCatcher::Box &b : qAsConst(boxes.boxes))
        QVERIFY(!b.text.contains(s.password));
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
