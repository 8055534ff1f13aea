// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "tests/support/testserver.h"

namespace {

// Builds short-lived test certificates with the openssl command and starts a TLS-only server on
// them. Each helper reports failure as false, and startTlsOnlyServer() chains them with &&, so a
// step runs only once those before it have succeeded. The order matters: the folder comes first,
// then the authority "ca", whose key and certificate makeServerCertificate() signs with, and last
// the server, which is given the paths of the finished files.
bool openssl(const QString &dir, const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // openssl reports errors on stderr; merging the channels lets the readAll() of the warning
    // show them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when the program could not be started, so a missing openssl
    // ends here too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qUtf8Printable(arguments.join(QLatin1Char(' '))),
                 p.readAll().constData());
        return false;
    }
    return true;
}

// A certificate authority in dir: NAME.key, NAME.pem.
bool makeAuthority(const QString &dir, const QString &name)
{
    // -nodes leaves the key unencrypted, so nothing stops to ask for a passphrase. The name "ca"
    // gives the subject "Alarmes ca" and the files ca.key and ca.pem, relative to dir, the working
    // directory.
    return openssl(dir,
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Alarmes %1").arg(name), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                    QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                    QStringLiteral("-out"), name + QStringLiteral(".pem")});
}

// server.key and server.pem in dir for 127.0.0.1, signed by the authority
// "ca".
bool makeServerCertificate(const QString &dir)
{
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // A client that checks the host name compares the address it dialled with subjectAltName,
    // hence the IP entry.
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "extendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before the openssl process reads it.
    ext.close();
    // The first command makes the key and a signing request, the second signs that request with
    // ca.key; the extensions are supplied at signing.
    return openssl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"),
                         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                         QStringLiteral("-keyout"), QStringLiteral("server.key"),
                         QStringLiteral("-out"), QStringLiteral("server.csr")})
           && openssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                            QStringLiteral("server.csr"), QStringLiteral("-CA"),
                            QStringLiteral("ca.pem"), QStringLiteral("-CAkey"),
                            QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                            QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-extfile"), QStringLiteral("server.ext"),
                            QStringLiteral("-out"), QStringLiteral("server.pem")});
}

} // namespace

namespace Certificates {

bool startTlsOnlyServer(TestServer &server, QString *folder)
{
    const QString dir = server.directory() + QStringLiteral("-certs");
    *folder = dir;
    // Clears what an earlier run left; mkpath() below makes the folder again.
    QDir(dir).removeRecursively();
    return QDir().mkpath(dir) && makeAuthority(dir, QStringLiteral("ca"))
           && makeAuthority(dir, QStringLiteral("autre")) && makeServerCertificate(dir)
           && server.start({QStringLiteral("--ssl-ca=%1/ca.pem").arg(dir),
                            QStringLiteral("--ssl-cert=%1/server.pem").arg(dir),
                            QStringLiteral("--ssl-key=%1/server.key").arg(dir),
                            QStringLiteral("--require-secure-transport=ON")});
}

} // namespace Certificates
