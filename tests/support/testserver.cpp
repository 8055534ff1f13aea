// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/testserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtGlobal>

#include "tests/support/testdb.h"

namespace {

// Adjacent literals are joined at compile time, so ALARMES_SOURCE_DIR has to be a string literal
// given by the build.
const char *const ServerScript = ALARMES_SOURCE_DIR "/scripts/lib/server";

} // namespace

// The Qt major version keeps builds apart: with Qt 5, the name "x" gives servers/5_x.
TestServer::TestServer(const QString &name)
{
    dir = QStringLiteral("%1/servers/%2_%3")
              .arg(TestDb::workDirectory())
              .arg(QT_VERSION_MAJOR)
              .arg(name);
}

TestServer::~TestServer()
{
    if (started)
        stop();
}

// Const, so that adminSettings() can call it: the account is kept in mutable members and read
// once, until the user name is no longer empty.
void TestServer::takeAccount() const
{
    // The account of the shared test server, which the script creates here
    // too; read when first needed, since the object is made before the test
    // program has checked that there is a test server.
    if (!adminUser.isEmpty())
        return;
    const ConnectionSettings shared = TestDb::adminSettings();
    adminUser = shared.userName;
    adminPassword = shared.password;
}

// Runs bash with the script, the command, the folder and then the options, and blocks until it
// ends, for two minutes at most.
bool TestServer::run(const QString &command, const QStringList &arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!adminUser.isEmpty()) {
        env.insert(QStringLiteral("ALARMES_SERVER_ADMIN"), adminUser);
        env.insert(QStringLiteral("ALARMES_SERVER_ADMIN_PASSWORD"), adminPassword);
    }
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"),
                 QStringList{QLatin1String(ServerScript), command, dir} + arguments);
    // Also false when bash could not be started. The second wait lets the killed process end
    // before the QProcess is destroyed.
    if (!script.waitForFinished(120000)) {
        qWarning("scripts/lib/server %s: no answer", qUtf8Printable(command));
        script.kill();
        script.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so both are checked.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning("scripts/lib/server %s failed (%d)", qUtf8Printable(command), script.exitCode());
        return false;
    }
    return true;
}

bool TestServer::start(const QStringList &mariadbdOptions)
{
    // The first start of the run begins from an empty data folder; a start
    // after a stop finds the data where it was.
    if (!everStarted)
        QDir(dir).removeRecursively();
    // Must come before run(), which hands the account to the script through the environment.
    takeAccount();
    QDir().mkpath(dir);
    started = run(QStringLiteral("start"), mariadbdOptions);
    // Stays true once a start has succeeded, so the folder is emptied again only while no start
    // has worked yet.
    everStarted = everStarted || started;
    return started;
}

bool TestServer::pause()
{
    return run(QStringLiteral("pause"));
}

bool TestServer::resume()
{
    return run(QStringLiteral("resume"));
}

// Looks for the recorded process under /proc, so it needs Linux; a paused server still counts as
// running.
bool TestServer::isRunning() const
{
    QFile pidFile(dir + QStringLiteral("/mariadbd.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pid = pidFile.readAll().trimmed();
    return !pid.isEmpty() && QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid));
}

bool TestServer::stop()
{
    const bool ok = run(QStringLiteral("stop"));
    // After a failed stop the flag stays set, and the destructor tries again.
    started = !ok;
    return ok;
}

bool TestServer::kill()
{
    return run(QStringLiteral("kill"));
}

bool TestServer::restart()
{
    const bool ok = run(QStringLiteral("restart"));
    started = started || ok;
    return ok;
}

// Read from the file at each call; 0 when the file cannot be opened or holds no number.
int TestServer::port() const
{
    QFile f(dir + QStringLiteral("/port"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toInt();
}

ConnectionSettings TestServer::adminSettings(const QString &database) const
{
    takeAccount();
    ConnectionSettings s;
    // The address and not "localhost", which the MySQL client library takes to mean the Unix
    // socket.
    s.hostName = QStringLiteral("127.0.0.1");
    s.port = port();
    s.userName = adminUser;
    s.password = adminPassword;
    s.databaseName = database;
    return s;
}

void TestServer::useForTestDb() const
{
    const QString path = dir + QStringLiteral("/admin.ini");
    // adminSettings() reads the shared server's account, so it has to run before the variable
    // below points TestDb at this server.
    TestDb::writeSettings(path, adminSettings());
    qputenv("ALARMES_TEST_CONFIG", path.toLocal8Bit());
}
