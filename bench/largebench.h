// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_BENCH_LARGEBENCH_H
#define ALARMES_BENCH_LARGEBENCH_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "shared/connection.h"

class CClient;

// The reader on a large Alarmes: a table that only grows, with 1 % of its
// rows due and unfiled, 50 % filed in the past and 49 % to come, beside a
// table of those same due alarms alone. Each measure is taken in a reader
// session of its own (a child process, so that its memory is its own), three
// times, and the same statements are sent through the C client beside it.
namespace LargeBench {

// The figures of one session.
struct Session
{
    double windowMs = 0, windowMiB = 0;
    double dialogMs = 0, dialogMiB = 0;
    double sortMs = 0, filterMs = 0, effacerMs = 0;
    double peakMiB = 0;
    double fermerMs = 0;
    int filed = 0;
};

struct Results
{
    // By number of rows in Alarmes: medians of the sessions.
    QMap<int, Session> ours;
    // The C client, same statements: list, dialog, sort, filter (ms), and
    // the filing one statement at a time (alarms per second).
    QMap<int, Session> anchor;
    // What the server does for each statement (EXPLAIN), for the notes.
    QStringList plans;
};

// Builds each table in a database of its own and measures; `program` is
// the benchmark itself, started with --reader-session for each session.
Results measure(CClient &admin, const ConnectionSettings &settings, const QString &schema,
                const QList<int> &sizes, const QString &program, const QString &settingsFile);

QString markdown(const Results &results);

// The child's side: one reader session on the named database, its figures
// on standard output. Returns the exit status.
int runSession(const ConnectionSettings &settings, const QString &patientId);

} // namespace LargeBench

#endif
