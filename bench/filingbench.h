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

} // namespace FilingBench

#endif
