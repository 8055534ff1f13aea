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

// Gives tests the connection settings of a local Galera cluster and changes the state of its
// nodes. The constructor reads the administrator's settings and the cluster's folder from two
// environment variables, so unavailable() is to be asked first. The settings methods work on
// copies of admin, while kill, rejoin, isolate, heal and whole hand a command to run, which calls
// the cluster script and waits for it.
const char *const ClusterScript = ALARMES_SOURCE_DIR "/scripts/lib/cluster";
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
    if (!QFile::exists(config) || !QDir(dir).exists())
        return QStringLiteral("Grappe Galera introuvable (%1, %2)").arg(config, dir);
    return QString();
}

TestCluster::TestCluster()
    : admin(ConnectionSettings::fromFile(qEnvironmentVariable(ConfigVariable))),
      dir(qEnvironmentVariable(DirectoryVariable))
{
    // The order of the host list gives the numbering: the first address is node 1, at index 0 of
    // ports.
    for (const Cluster::Host &host : Cluster::hosts(admin.hostName))
        ports << host.port;
}

ConnectionSettings TestCluster::nodeSettings(int node, const QString &database) const
{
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
    s.port = 0;
    s.databaseName = database;
    return s;
}

void TestCluster::useForTestDb() const
{
    // Named by Qt major version, so that Qt 5 and Qt 6 builds sharing one cluster folder keep
    // separate files. The database name is left empty because TestDb sets its own. This must run
    // before TestDb::createDatabase, which reads ALARMES_TEST_CONFIG.
    const QString path = dir + QStringLiteral("/admin-node1-qt%1.ini").arg(QT_VERSION_MAJOR);
    TestDb::writeSettings(path, nodeSettings(1, QString()));
    qputenv("ALARMES_TEST_CONFIG", path.toLocal8Bit());
}

bool TestCluster::run(const QString &command, int node)
{
    QStringList arguments{QLatin1String(ClusterScript), command, dir};
    // Node 0 stands for the whole cluster, and the script then gets no node argument.
    if (node > 0)
        arguments << QString::number(node);
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), arguments);
    if (!script.waitForFinished(180000)) {
        qWarning("scripts/lib/cluster %s: no answer", qUtf8Printable(command));
        script.kill();
        script.waitForFinished();
        return false;
    }
    // The exit status is tested as well as the code, because exitCode() means nothing after a
    // crash.
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        qWarning("scripts/lib/cluster %s %d failed (%d)", qUtf8Printable(command), node,
                 script.exitCode());
        return false;
    }
    return true;
}

bool TestCluster::kill(int node)
{
    return run(QStringLiteral("kill"), node);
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
