// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_CLUSTERBENCH_H
#define ALARMES_BENCH_CLUSTERBENCH_H

#include <QList>
#include <QString>

#include "shared/connection.h"

// The filing on a Galera cluster: one reader on one node against the C
// client there, then readers on two and three nodes closing at the same
// moment over the same due alarms.
namespace ClusterBench {

struct Run
{
    // Readers, one a node.
    int readers = 0;
    double seconds = 0;
    // Summed over the readers.
    int filed = 0, skipped = 0, failed = 0;
    // Header rows in the record table afterwards: each alarm exactly once
    // when it equals the alarms.
    int heads = 0;
    // Readers whose walk reported a failure (the box a user would see).
    int incomplete = 0;
};

struct Results
{
    int alarms = 0;
    QString nodes;
    double cClientSeconds = 0;
    // The earlier per-alarm unit sent by the C client on the same node.
    double perAlarmSeconds = 0;
    QList<Run> runs;
    // One reader on the first node through the delay proxy ("fermer" on a
    // node on another site): the filing of distanceAlarms at distanceRtt.
    int distanceAlarms = 0;
    double distanceRtt = 0;
    double distanceMs = 0;
    qint64 distanceTurns = 0;
    int distanceFiled = 0;
};

// `cluster` names the nodes as a host list ("host:port,host:port,...") with
// an administrator's account.
Results measure(const ConnectionSettings &cluster, const QString &schema, int alarms);

QString markdown(const Results &r);

} // namespace ClusterBench

#endif
