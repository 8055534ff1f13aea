// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_DISTANCEBENCH_H
#define ALARMES_BENCH_DISTANCEBENCH_H

#include <QList>
#include <QMap>
#include <QString>

#include "shared/connection.h"

class CClient;
class Relay;

// The programs' actions with the server at a distance: the programs' own
// code (entry dialog, reader window and its filing) connected through the
// delay proxy, at each round-trip time, timed and counted in turns.
namespace DistanceBench {

// Alarms due when the reader starts and when "fermer" files them.
extern const int DueAlarms;

struct Measure
{
    double ms = -1;
    qint64 turns = -1;
};

struct Results
{
    QList<double> rtts;
    // Per round-trip time.
    QMap<double, Measure> entryStart, firstKeystroke, otherKeystrokes, firstSave, save, readerStart,
        close;
    // "voir toutes" on the open window, its next page, a click on "Nom".
    QMap<double, Measure> allOpen, allPage, allSort;
    // Turns of "fermer" over DueAlarms and over twice as many, at the first
    // round-trip time.
    qint64 closeTurns = -1, closeTurnsDouble = -1;
    // Message boxes that came up during the measures (none is expected).
    QStringList boxes;
};

// Makes the database named by `proxied` anew (patients, host record tables,
// Alarmes) through `admin` and a direct connection made with `direct`, then
// measures at each round-trip time. `proxied` are the settings of a
// connection through the proxy to that database.
Results measure(CClient &admin, const ConnectionSettings &direct, const QString &schema,
                const ConnectionSettings &proxied, Relay &proxy, const QList<double> &rtts);

// The table of figures with the targets' verdicts. `filingRatio`, when
// positive, is the duration of our filing over the C client's, measured on
// a direct connection, added as the last row.
QString markdown(const Results &f, double filingRatio, int filingAlarms);

} // namespace DistanceBench

#endif
