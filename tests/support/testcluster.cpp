// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/testcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include "shared/cluster.h"
#include "tests/support/testdb.h"

namespace {

// Runs the cluster and proxy scripts with bash, and derives from the administrator's settings
// those for one node or for a list of nodes. Ask unavailable() before constructing the object: the
// constructor reads the same two environment variables without checking them. The commands on
// nodes all go through run() to runScript(), which blocks until the script ends or three minutes
// have passed.
const char *const ClusterScript = ALARMES_SOURCE_DIR "/scripts/lib/cluster";
const char *const ProxyScript = ALARMES_SOURCE_DIR "/scripts/lib/proxy";

// Runs a script of scripts/lib with its arguments; false, with a warning,
// when it fails.
bool runScript(const char *script, const QStringList &arguments)
{
    QProcess process;
    // The script writes straight to the test's own output, so nothing has to be read from the
    // process here.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("bash"), QStringList{QLatin1String(script)} + arguments);
    if (!process.waitForFinished(180000)) {
        qWarning("%s %s: no answer", script, qUtf8Printable(arguments.join(QLatin1Char(' '))));
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s failed (%d)", script, qUtf8Printable(arguments.join(QLatin1Char(' '))),
                 process.exitCode());
        return false;
    }
    return true;
}
const char *const ConfigVariable = "ALARMES_TEST_CLUSTER_CONFIG";
const char *const DirectoryVariable = "ALARMES_TEST_CLUSTER";

} // namespace

QString TestCluster::unavailable()
{
    const QString config = qEnvironmentVariable(ConfigVariable);
    const QString dir = qEnvironmentVariable(DirectoryVariable);
    if (config.isEmpty() || dir.isEmpty()) {
        return QStringLiteral("Pas de grappe Galera configurée (%1 et %2) : scripts/test la "
                              "démarre pour ces tests.")
            .arg(QLatin1String(ConfigVariable), QLatin1String(DirectoryVariable));
    }
    // The variables may be set while what they name is gone, so both paths are checked.
    if (!QFile::exists(config) || !QDir(dir).exists())
        return QStringLiteral("Grappe Galera introuvable (%1, %2)").arg(config, dir);
    return QString();
}

TestCluster::TestCluster()
    : admin(ConnectionSettings::fromFile(qEnvironmentVariable(ConfigVariable))),
      dir(qEnvironmentVariable(DirectoryVariable))
{
    // The position in the host list gives the node its number: ports[0] belongs to node 1.
    for (const Cluster::Host &host : Cluster::hosts(admin.hostName))
        ports << host.port;
}

ConnectionSettings TestCluster::nodeSettings(int node, const QString &database) const
{
    // Starting from a copy keeps the account and driver; only the address and the database change.
    ConnectionSettings s = admin;
    s.hostName = QStringLiteral("127.0.0.1");
    s.port = port(node);
    s.databaseName = database;
    return s;
}

ConnectionSettings TestCluster::listSettings(const QList<int> &order, const QString &database) const
{
    ConnectionSettings s = admin;
    QStringList list;
    for (int node : order)
        list << QStringLiteral("127.0.0.1:%1").arg(port(node));
    s.hostName = list.join(QLatin1Char(','));
    // Each host in the list carries its own port.
    s.port = 0;
    s.databaseName = database;
    return s;
}

void TestCluster::useForTestDb() const
{
    // The Qt major version in the name keeps Qt 5 and Qt 6 builds from overwriting each other's
    // file.
    const QString path = dir + QStringLiteral("/admin-node1-qt%1.ini").arg(QT_VERSION_MAJOR);
    TestDb::writeSettings(path, nodeSettings(1, QString()));
    // TestDb reads this variable at each use, so call this before TestDb::createDatabase().
    qputenv("ALARMES_TEST_CONFIG", path.toLocal8Bit());
}

bool TestCluster::run(const QString &command, int node)
{
    QStringList arguments{command, dir};
    // Node 0, the default, stands for the whole cluster: the script then gets only the command and
    // the folder.
    if (node > 0)
        arguments << QString::number(node);
    return runScript(ClusterScript, arguments);
}

bool TestCluster::kill(int node)
{
    return run(QStringLiteral("kill"), node);
}

bool TestCluster::stop(int node)
{
    return run(QStringLiteral("stop"), node);
}

bool TestCluster::rejoin(int node)
{
    return run(QStringLiteral("rejoin"), node);
}

bool TestCluster::isolate(int node)
{
    return run(QStringLiteral("isolate"), node);
}

bool TestCluster::heal(int node)
{
    return run(QStringLiteral("heal"), node);
}

bool TestCluster::whole()
{
    return run(QStringLiteral("mend"));
}

int TestCluster::startProxy()
{
    // Set before the script runs, so that stopProxy() also cleans up after a start that failed
    // halfway.
    proxyDir = dir + QStringLiteral("/proxy-qt%1").arg(QT_VERSION_MAJOR);
    if (!runScript(ProxyScript, {QStringLiteral("start"), proxyDir, dir}))
        return 0;
    QFile file(proxyDir + QStringLiteral("/port"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Text that is not a number gives 0, the same value as a failed start.
    return file.readAll().trimmed().toInt();
}

void TestCluster::stopProxy()
{
    if (!proxyDir.isEmpty())
        runScript(ProxyScript, {QStringLiteral("stop"), proxyDir});
    // Makes a second call, such as the destructor's after an explicit stop, do nothing.
    proxyDir.clear();
}

TestCluster::~TestCluster()
{
    stopProxy();
}
