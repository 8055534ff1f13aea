// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_TESTCLUSTER_H
#define ALARMES_TESTS_TESTCLUSTER_H

#include <QList>
#include <QString>

#include "shared/connection.h"

// The private three-node Galera cluster that scripts/test starts for the
// cluster tests (scripts/lib/cluster). ALARMES_TEST_CLUSTER_CONFIG names the
// administrator's settings, whose hostName lists the nodes' addresses in
// order ("127.0.0.1:port,..."); ALARMES_TEST_CLUSTER names the cluster's
// folder, for the commands that kill, cut off or bring back a node.
class TestCluster
{
public:
    // Why the cluster tests cannot run here, empty when they can.
    static QString unavailable();

    TestCluster();

    int nodes() const { return ports.size(); }
    // Nodes are numbered from 1.
    int port(int node) const { return ports.value(node - 1); }
    // The administrator on one node.
    ConnectionSettings nodeSettings(int node, const QString &database) const;
    // The administrator with the given nodes as the host list, in that order.
    ConnectionSettings listSettings(const QList<int> &order, const QString &database) const;
    // Points ALARMES_TEST_CONFIG at node 1, so that the TestDb helpers create
    // their database there (the cluster copies it to the others).
    void useForTestDb() const;

    // Each waits until done; false (with the script's output on stderr) on
    // failure.
    bool kill(int node);    // SIGKILL
    bool stop(int node);    // stopped as an administrator does (SIGTERM)
    bool rejoin(int node);  // started again, back in the cluster
    bool isolate(int node); // cut off: answers, but outside the Primary component
    bool heal(int node);    // back in the Primary component
    // Every node running and Synced (after a test that killed or cut one).
    bool whole();

    // A private HAProxy in front of the three nodes (scripts/lib/proxy),
    // whose health check takes out a node that is not Synced and Primary;
    // its port, 0 when it could not start. Stopped by stopProxy() or when
    // the object goes.
    int startProxy();
    void stopProxy();
    ~TestCluster();

private:
    bool run(const QString &command, int node = 0);

    ConnectionSettings admin;
    QList<int> ports;
    QString dir;
    QString proxyDir;
};

#endif
