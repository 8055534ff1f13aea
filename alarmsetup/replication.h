// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_REPLICATION_H
#define ALARMES_REPLICATION_H

#include "shared/notice.h"

class Session;

namespace TableSetup {

// On a Galera cluster node (wsrep_on when the session opened), the cluster copies to the other nodes
// only the rows of InnoDB tables: checks that Alarmes is one. When it is
// not, says so and what to do on standard error and to the reporter (a box
// "Table Alarmes non répliquée" with a display), and returns false. True on
// any other server, and when the table's engine cannot be read (logged).
bool alarmTableReplicates(Session &session, const Reporter &reporter = Reporter());

} // namespace TableSetup

#endif
