// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_FILINGBENCH_H
#define ALARMES_BENCH_FILINGBENCH_H

#include <functional>

class CClient;

namespace FilingBench {

// Files every due alarm through the C client in one connection, the plain
// way: the due selection and the tables' engines, autocommit off, then per
// alarm one transaction that claims the alarm, inserts the body and the
// header and commits, one statement at a time, each prepared once. Returns
// the alarms filed.
int fileWithCClient(CClient &client);

// The filing's earlier design, sent by the C client: one transaction per
// alarm, seven statements (a guard row, the claim of the alarm as read, the
// body, its key, the header, the commit, the guard row removed), the units
// of a hundred alarms in one request. Returns the alarms filed.
int fileWithPerAlarmUnits(CClient &client);

// The fastest the server can write the same rows: the due alarms read,
// then in one transaction all of them marked by one statement, the bodies
// and the headers by multi-row inserts of a thousand rows each, the
// headers naming the keys the server gave the bodies (consecutive within
// one insert); one commit. No claim is checked and nothing survives a
// failure as a whole alarm: a bound, not a way of filing. Returns the
// alarms filed.
int fileAtPhysicalLimit(CClient &client);

// Marks every alarm unfiled again and empties the record tables.
void reset(CClient &client);

// Seconds taken by `file`, which must file every due alarm.
double seconds(const std::function<int()> &file, int *filed);

// The best of a few walks over the same `count` due alarms by our filing
// class on the program's session and by the C client, in turns so that
// both see the same load of the machine.
struct Figures
{
    double ours = 0, anchor = 0, perAlarm = 0, limit = 0;
    int filedOurs = 0, filedAnchor = 0, filedPerAlarm = 0, filedLimit = 0;
    // Our duration over the C client's.
    double ratio() const { return anchor > 0 ? ours / anchor : 0; }
    // The earlier design's duration over the C client's.
    double perAlarmRatio() const { return anchor > 0 ? perAlarm / anchor : 0; }
    // The physical limit's duration over the C client's.
    double limitRatio() const { return anchor > 0 ? limit / anchor : 0; }
};
Figures measure(CClient &client, int count);

} // namespace FilingBench

#endif
