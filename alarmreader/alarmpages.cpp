// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarmreader/alarmpages.h"

#include <QDateTime>
#include <QStringList>

#include "alarmreader/due.h"
#include "shared/alarmstore.h"
#include "shared/sqltext.h"

namespace {

QLatin1String key()
{
    return QLatin1String(AlarmTable::columnName(AlarmTable::ID_Primkey));
}

// A long text sorts by its beginning, the same in the order and in the
// comparison with a cursor (the server's own sort looks at a bounded prefix
// of a long value, a comparison at all of it).
const int TextSortLength = 200;

QString sortExpression(int column)
{
    QString name = QLatin1String(AlarmTable::columnName(AlarmTable::Column(column)));
    if (column == AlarmTable::TextAlarme)
        return QStringLiteral("LEFT(%1, %2)").arg(name).arg(TextSortLength);
    return name;
}

bool sortsByColumn(const AlarmOrder &order)
{
    return order.column > AlarmTable::ID_Primkey && order.column < AlarmTable::ColumnCount;
}

// The cursor's value as SQL: text as a literal no character can end, days
// in the form the table takes, numbers as numbers.
QString literalOf(int column, const QVariant &value)
{
    switch (column) {
    case AlarmTable::Alarm_Date:
    case AlarmTable::Alarm_AlarmDate: {
        // A DATETIME column (a table made in ORACLE mode) compares whole.
        if (value.userType() == QMetaType::QDateTime && value.toDateTime().isValid())
            return QLatin1Char('\'')
                   + value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                   + QLatin1Char('\'');
        const QDate day = value.toDate();
        return day.isValid() ? SqlText::dayLiteral(day) : QStringLiteral("'0000-00-00'");
    }
    case AlarmTable::Alarm_valid:
        return QString::number(value.toLongLong());
    default:
        return SqlText::literal(value.toString());
    }
}

// The rows after the cursor in the order. NULL sorts first, so it comes
// last in a descending order; rows with the same value follow in key order,
// reversed with the order, so that an index on the column serves both.
QString afterCondition(const AlarmOrder &order, const AlarmPages::Cursor &cursor)
{
    const bool descending = sortsByColumn(order) && order.order == Qt::DescendingOrder;
    QString afterKey = QStringLiteral("%1 %2 %3")
                           .arg(key(), descending ? QStringLiteral("<") : QStringLiteral(">"))
                           .arg(cursor.key);
    if (!sortsByColumn(order))
        return afterKey;
    return SqlText::afterValue(sortExpression(order.column),
                               cursor.value.isNull() ? QString()
                                                     : literalOf(order.column, cursor.value),
                               descending, afterKey);
}

QString where(const QStringList &conditions)
{
    QStringList set;
    for (const QString &c : conditions) {
        if (!c.isEmpty())
            set << c;
    }
    return set.isEmpty() ? QString() : QLatin1String(" WHERE ") + set.join(QLatin1String(" AND "));
}

} // namespace

QString AlarmFilter::condition() const
{
    QStringList conditions;
    if (dueBy.isValid())
        conditions << Due::onOrBefore(dueBy);
    conditions << AlarmPages::namePrefixCondition(namePrefix);
    if (unfiledOnly)
        conditions << Due::unfiled();
    conditions.removeAll(QString());
    return conditions.join(QLatin1String(" AND "));
}

namespace AlarmPages {

QString selectAlarms()
{
    return AlarmStore::selectAlarms();
}

Cursor cursorAfter(const AlarmOrder &order, const QVector<QVariant> &row)
{
    Cursor cursor;
    cursor.key = row.value(AlarmTable::ID_Primkey).toLongLong();
    if (sortsByColumn(order)) {
        cursor.value = row.value(order.column);
        if (order.column == AlarmTable::TextAlarme && !cursor.value.isNull())
            cursor.value = cursor.value.toString().left(TextSortLength);
    }
    return cursor;
}

QString pageStatement(const AlarmFilter &filter, const AlarmOrder &order, const Cursor *after,
                      int limit)
{
    QString sql = selectAlarms()
                  + where({filter.condition(), after ? afterCondition(order, *after) : QString()});
    sql += QLatin1String(" ORDER BY ");
    if (sortsByColumn(order)) {
        const QLatin1String direction(order.order == Qt::DescendingOrder ? " DESC" : "");
        sql += sortExpression(order.column) + direction + QLatin1String(", ") + key() + direction;
    } else {
        sql += key();
    }
    sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

QString unfiledCountStatement(const AlarmFilter &filter)
{
    AlarmFilter unfiled = filter;
    unfiled.unfiledOnly = true;
    return AlarmStore::countAlarms(where({unfiled.condition()}));
}

QString countStatement(const AlarmFilter &filter)
{
    return AlarmStore::countAlarms(where({filter.condition()}));
}

QString namePrefixCondition(const QString &prefix)
{
    return AlarmStore::namePrefix(prefix);
}

} // namespace AlarmPages
