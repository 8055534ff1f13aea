// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMROWS_H
#define ALARMES_ALARMROWS_H

#include <QDate>
#include <QHash>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

#include "alarmreader/alarmpages.h"
#include "shared/dbresult.h"
#include "shared/session.h"

// The statements of a list of the reader, without any model or window: the
// pages of the list (the first one with the count of its alarms not filed,
// in the same request), the count of the whole list, the write of an edited
// row and its read-back. Each returns its result; failures are logged, and
// the refusals an edit meets are given as the French text the user reads.
namespace AlarmRows {

// One row of Alarmes, its values in the order of AlarmTable::Column.
using Values = QVector<QVariant>;

// The range of due days that an edit may store.
QDate firstDay();
QDate lastDay();

// The day a value given for a date cell stands for: a date from the editor,
// or a text in the form "yyyy-MM-dd". Invalid when it is neither.
QDate dayOf(const QVariant &value);

struct Page
{
    QVector<Values> rows;
    // With countUnfiled: the rows of the filter not filed yet.
    int unfiled = 0;
};

// A page of the list in the order: the first one when `after` is null (with
// the count of the filter's alarms not filed in the same request when
// countUnfiled), else the one after the cursor. A read, sent once more on a
// session opened anew when the first was lost.
DbResult<Page> readPage(Session &session, const AlarmFilter &filter, const AlarmOrder &order,
                        const AlarmPages::Cursor *after, bool countUnfiled);

// The rest of a list, after its last page read, to its end.
struct Rest
{
    QVector<Values> rows;
    // The reading was stopped before the end: rows holds the pages read.
    bool stopped = false;
};

// Reads the pages after the cursor to the end of the list (printing reads
// the whole list, off the window's thread): first the count of the whole
// list, then page after page. progress(rows read, rows of the list), where
// the rows read count the `listed` ones already, is called before each page
// and once at the end; returning false stops before the next page. A page
// that cannot be read fails the whole rest: nothing half read is given.
DbResult<Rest> readRest(Session &session, const AlarmFilter &filter, const AlarmOrder &order,
                        const AlarmPages::Cursor &after, int listed,
                        const std::function<bool(int read, int total)> &progress);

// The one number of a COUNT(*) statement, its values already inert. A read,
// sent once more on a session opened anew when the first was lost.
DbResult<qlonglong> countOf(Session &session, const QString &statement);

// Every row of the filter, counted by the server.
DbResult<qlonglong> count(Session &session, const AlarmFilter &filter);

// Opens a lost session again before an edit is written, never after: a write
// is sent once. Fails (Unreachable) when the server cannot be reached.
DbResult<void> readyToWrite(Session &session);

// Writes the edited columns (AlarmTable::Column, value) of the alarm with
// that key, in one statement. Fails with the server's refusal.
DbResult<void> write(Session &session, qlonglong key, const QHash<int, QVariant> &edits);

struct Stored
{
    // The alarm is still in the table, with these values.
    bool found = false;
    Values values;
};

// The alarm with that key as the table holds it now.
DbResult<Stored> readBack(Session &session, qlonglong key);

// The error a list keeps of a failed read: the server's, or the reopening's
// explanation as a connection error.
QSqlError listError(const DbError &failure);

// Why a value given for the due day cannot be stored, in the user's words;
// empty when it can.
QString dayRefusal(const QVariant &value);

// What the user reads when the server refused an edit; failure is the
// server's text.
QString writeRefusal(const QString &failure);

// What the user reads when an edited alarm was deleted meanwhile.
QString goneRefusal();

} // namespace AlarmRows

#endif
