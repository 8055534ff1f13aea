// SPDX-License-Identifier: GPL-3.0-or-later

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/certificates.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

QString sessionCipher()
{
    QSqlQuery q{TestDb::program()};
    if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")) || !q.next())
        return QString();
    return q.value(1).toString();
}

} // namespace

// A server that requires TLS, with a certificate made here: the programs
// reach it through the connectOptions of their settings file, and a plain
// connection is refused with the start-up box.
class TestTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void encryptedWithTheCertificateAuthority();
    void reopenedSessionStaysEncrypted();
    void refused_data();
    void refused();

private:
    // Writes a settings file for the TLS server and points ALARMES_CONFIG at it.
    void useSettings(const QString &connectOptions);

    TestServer server{QStringLiteral("tls")};
    // Set in initTestCase, before the tests and refused_data build paths from it.
    QString certs;
};

void TestTls::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(Certificates::startTlsOnlyServer(server, &certs));
}

void TestTls::cleanupTestCase()
{
    server.stop();
}

void TestTls::useSettings(const QString &connectOptions)
{
    const QString path = server.directory() + QStringLiteral("/connexion.ini");
    ConnectionSettings s = server.adminSettings(QStringLiteral("mysql"));
    s.connectOptions = connectOptions;
    TestDb::writeSettings(path, s);
    // The variable lasts for the whole process, so a test that skipped useSettings would connect
    // with the previous test's options.
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
}

void TestTls::encryptedWithTheCertificateAuthority()
{
    useSettings(QStringLiteral("SSL_CA=%1/ca.pem").arg(certs));
    BoxCatcher boxes;
    QVERIFY(CreateConnection());
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    const QString cipher = sessionCipher();
    QVERIFY2(!cipher.isEmpty(), "the session is not encrypted");
    qInfo("session chiffrée : %s", qUtf8Printable(cipher));
}

void TestTls::reopenedSessionStaysEncrypted()
{
    useSettings(QStringLiteral("SSL_CA=%1/ca.pem").arg(certs));
    QVERIFY(CreateConnection());
    QVERIFY(server.restart());
    const DbResult<void> ensured = Session::program().ensure();
    QVERIFY2(ensured.ok(), qPrintable(ensured.error().text()));
    QVERIFY(!sessionCipher().isEmpty());
}

void TestTls::refused_data()
{
    QTest::addColumn<QString>("connectOptions");
    QTest::addColumn<QString>("because");
    // The server answers a plain connection as it answers a wrong password;
    // the same account and password are accepted over TLS above, so the
    // refusal is the transport's.
    QTest::newRow("plain connection") << QString() << QStringLiteral("Access denied");
    QTest::newRow("certificate of another authority")
        << QStringLiteral("SSL_CA=%1/autre.pem").arg(certs) << QStringLiteral("certificate");
    // Encrypted with any server, checked against nothing: refused before
    // the server is asked.
    QTest::newRow("cipher without authority")
        << QStringLiteral("SSL_CIPHER=AES256-GCM-SHA384") << QStringLiteral("sans l'autorité");
}

void TestTls::refused()
{
    QFETCH(QString, connectOptions);
    QFETCH(QString, because);
    useSettings(connectOptions);
    BoxCatcher boxes;
    QVERIFY(!CreateConnection());
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY2(boxes.boxes.first().text.contains(because, Qt::CaseInsensitive),
             qPrintable(boxes.boxes.first().text));
    QCOMPARE(boxes.boxes.first().buttonCount, 1);
    QSqlQuery q{TestDb::program()};
    QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
}

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
