// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_READERBENCH_H
#define ALARMES_BENCH_READERBENCH_H

#include <QString>

class CClient;

namespace ReaderBench {

// Empties Alarmes and the record tables, then inserts `count` alarms that
// are due (dated in the past), for as many patients over `patients`
// identifiers.
void fillDueAlarms(CClient &client, int count, int patients);

// Time to start the reader's window until it shows its list, with the due
// alarms in the program session's database; median of a few starts.
double startMs();

} // namespace ReaderBench

#endif
