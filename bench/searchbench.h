// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_SEARCHBENCH_H
#define ALARMES_BENCH_SEARCHBENCH_H

#include <QString>
#include <QVector>

#include "shared/connection.h"

class Alarmedialog;

// Figures of the patient search on one patient index, in the program's
// session (already switched to that index's database).
struct SearchFigures
{
    double openFirstMs = 0;
    double openMedianMs = 0;
    QVector<double> keystrokeMs;
    double rssAfter1 = 0;
    double rssAfter200 = 0;
    // First page of the prefix "D": our model, and the same query through
    // the C client.
    double oursFirstPageMs = 0;
    double anchorFirstPageMs = 0;
    // One more page as the list scrolls (fetchMore), over the first pages
    // of the whole index and of the prefix "D".
    double nextPageMs = 0;
    // The whole-result table model.
    double tableModelAllMs = 0;
    // Resident memory while that model holds the whole index.
    double tableModelAllRss = 0;
    double tableModelPrefixMs = 0;
    qint64 prefixRows = 0;
};

// Typing on one patient index, our dialog's list beside the C client that
// sends the same statements for the same texts, taken in turns.
struct TypingFigures
{
    QVector<double> oursMs;
    QVector<double> clientMs;
    // Scrolling down the list of "M", a page at a time.
    QVector<double> nextPageMs;
    // Reading the sort column of every row that begins with "M", once: what
    // any statement pays that finds them through the searched column's
    // index alone (the C client).
    double readAllOfMMs = 0;
    // Each word typed at BurstKeyMs a key: from the last key to the list of
    // the word, and the lists read for it.
    QVector<double> burstMs;
    QVector<double> burstReads;
};

namespace SearchBench {

// Opens and closes one dialog, so that loading fonts and style, which the
// first window of a process pays whatever the index, is counted apart.
// Returns its time.
double warmUp();

// Milliseconds between the keys of a word typed quickly.
constexpr int BurstKeyMs = 80;

// The typed prefix: six letters, typed one by one and erased again.
extern const char *const TypedPrefix;

// Opening the entry dialog, typing and erasing, memory, and the first page
// against the C client.
void measureOurs(SearchFigures &f, const ConnectionSettings &settings, const QString &database);
// The words of the typing sequence, each typed letter by letter and erased.
extern const char *const TypedWords;

// How the index in the program's session is laid out: the project's own
// schema (sorted on the searched FchGnrl_NomDos) or one sorted apart
// (schema/host_index_sorted_apart.sql).
enum class Layout { Own, SortedApart };

// Types the words of TypedWords in the entry dialog, a key at a time, and
// sends the statements of each text's first page by the C client.
void measureTyping(TypingFigures &f, const ConnectionSettings &settings, const QString &database,
                   Layout layout);
// Types each word of TypedWords in the open dialog at BurstKeyMs a key,
// each key posted as the user's (keys that come while a list is read are
// taken by the field, the list read for the text they leave): the time from
// the last key to the list of the word, and the lists read for it.
void typeWordsQuickly(TypingFigures &f, Alarmedialog &window);
// The keystroke at the given share of the sorted times (0.9: the 90th
// percentile).
double percentile(QVector<double> values, double share);

// The table model over the whole (filtered) result, for comparison.
void measureTableModel(SearchFigures &f);

} // namespace SearchBench

#endif
