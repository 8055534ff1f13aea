// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmsetup/replication.h"
#include "alarmsetup/tablesetup.h"
#include "shared/boxes.h"
#include "shared/session.h"

namespace TableSetup {

int run()
{
    // A failed connection has reported why already; a statement on it
    // could only fail again.
    Session &session = Session::program();
    if (!CreateConnection(session))
        return 1;
    // Each message in a box as it arises, when there is a display.
    const Reporter boxes = [](const Notice &notice) { Boxes::show(notice); };
    return createAlarmTable(session, boxes) && alarmTableReplicates(session, boxes) ? 0 : 1;
}

} // namespace TableSetup
