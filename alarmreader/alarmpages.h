// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_ALARMPAGES_H
#define ALARMES_ALARMPAGES_H

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVector>

#include "shared/alarmtable.h"

// Which rows of Alarmes a list of the reader shows. Each condition left at
// its default lets every row through; set ones all apply.
struct AlarmFilter
{
    // Due on or before this day (an alarm without a day never is); invalid:
    // any day.
    QDate dueBy;
    // Family names starting with this text ('%' and '_' stand for any
    // letters and one letter, as in the entry dialog's search); empty: any.
    QString namePrefix;
    // Only the alarms not filed yet (Alarm_valid other than 1).
    bool unfiledOnly = false;

    // The SQL condition, "" when every row passes: constants, the program's
    // own date and the prefix as a literal that no text can change.
    QString condition() const;

    bool operator==(const AlarmFilter &other) const
    {
        return dueBy == other.dueBy && namePrefix == other.namePrefix
               && unfiledOnly == other.unfiledOnly;
    }
    bool operator!=(const AlarmFilter &other) const { return !(*this == other); }
};

// The order of a list: by a column of AlarmTable::Column, rows with the same
// value in key order (reversed in a descending order); column -1 is key
// order alone, the order in which the
// server returns the table unsorted.
struct AlarmOrder
{
    int column = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// The statements that read a list a page at a time. A page after a row asks
// for the rows that follow it in the list's order, by its sort value and
// its key (keyset paging): the server compares with the column's own
// collation, so pages follow exactly the order it sorts in, ties included,
// and rows written meanwhile neither repeat nor hide a row. The statements
// name their columns in the order of AlarmTable::Column.
namespace AlarmPages {

// "SELECT <every column of Alarmes, in the order of AlarmTable::Column> FROM
// Alarmes"; a condition, an order or a limit may follow.
QString selectAlarms();

// Rows read at a time: a few screenfuls of either list.
constexpr int PageSize = 100;

// Where a page ends: the last row's sort value and key, as read.
struct Cursor
{
    QVariant value;
    qlonglong key = 0;
};

// The cursor after a row (its values in column order, as read).
Cursor cursorAfter(const AlarmOrder &order, const QVector<QVariant> &row);

// One page: at most `limit` rows of the filter in the order, the first ones
// or those after the cursor.
QString pageStatement(const AlarmFilter &filter, const AlarmOrder &order, const Cursor *after,
                      int limit = PageSize);

// One number: the rows of the filter not filed yet, in a form the index on
// (Alarm_valid, Alarm_Date) serves.
QString unfiledCountStatement(const AlarmFilter &filter);

// One number: every row of the filter.
QString countStatement(const AlarmFilter &filter);

// "Nom LIKE <literal> ESCAPE '!'", or "" for an empty prefix.
QString namePrefixCondition(const QString &prefix);

} // namespace AlarmPages

#endif
