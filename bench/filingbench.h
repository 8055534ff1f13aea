#ifndef ALARMES_BENCH_FILINGBENCH_H
#define ALARMES_BENCH_FILINGBENCH_H

#include <functional>

class CClient;

namespace FilingBench {

// Files every due alarm through the C client in one connection, with the
// statements the reader's filing sends: the due selection and the tables'
// engines, autocommit off, then per alarm one transaction that claims the
// alarm, inserts the body and the header and commits, each statement
// prepared once. Returns the alarms filed. With resetBeforeExecute, each
// execution is preceded by a statement reset, an exchange with the server
// that Qt's MySQL driver makes before every execution of a prepared
// statement.
int fileWithCClient(CClient &client, bool resetBeforeExecute = false);

// Marks every alarm unfiled again and empties the record tables.
void reset(CClient &client);

// Seconds taken by `file`, which must file every due alarm.
double seconds(const std::function<int()> &file, int *filed);

// The best of a few walks over the same `count` due alarms by our filing
// class on the default connection, by the C client as is, and by the C client
// with the statement resets that Qt's driver adds, in turns so that all three
// see the same load of the machine.
struct Figures
{
    double ours = 0, anchor = 0, anchorWithReset = 0;
    int filedOurs = 0, filedAnchor = 0, filedAnchorWithReset = 0;
};
Figures measure(CClient &client, int count);

} // namespace FilingBench

#endif
