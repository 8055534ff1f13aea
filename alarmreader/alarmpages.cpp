// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarmreader/alarmpages.h"

#include <QDateTime>
#include <QStringList>

#include "alarmreader/due.h"
#include "shared/sqltext.h"

namespace {

// Around the column list.
const char *const Select = "SELECT ";
const char *const FromAlarmes = " FROM Alarmes";
const char *const CountAlarms = "SELECT COUNT(*) FROM Alarmes";
const char *const Key = "ID_Primkey";
// Followed by the pattern as a literal; '!' escapes itself in the pattern,
// whatever the server's SQL mode does with backslashes.
const char *const NameStartsWith = "Nom LIKE ";
const char *const LikeEscape = " ESCAPE '!'";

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
        return QLatin1Char('\'')
               + (day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd"))
                                : QStringLiteral("0000-00-00"))
               + QLatin1Char('\'');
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
    QString key = QStringLiteral("%1 %2 %3")
                      .arg(QLatin1String(Key),
                           descending ? QStringLiteral("<") : QStringLiteral(">"))
                      .arg(cursor.key);
    if (!sortsByColumn(order))
        return key;
    const QString e = sortExpression(order.column);
    if (cursor.value.isNull()) {
        return descending ? QStringLiteral("(%1 IS NULL AND %2)").arg(e, key)
                          : QStringLiteral("(%1 IS NOT NULL OR (%1 IS NULL AND %2))").arg(e, key);
    }
    const QString v = literalOf(order.column, cursor.value);
    return descending ? QStringLiteral("(%1 < %2 OR %1 IS NULL OR (%1 = %2 AND %3))").arg(e, v, key)
                      : QStringLiteral("(%1 > %2 OR (%1 = %2 AND %3))").arg(e, v, key);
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
        conditions << QLatin1String(Due::Unfiled);
    conditions.removeAll(QString());
    return conditions.join(QLatin1String(" AND "));
}

namespace AlarmPages {

QString selectAlarms()
{
    return QLatin1String(Select) + AlarmTable::columnList() + QLatin1String(FromAlarmes);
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
        sql += sortExpression(order.column) + direction + QLatin1String(", ") + QLatin1String(Key)
               + direction;
    } else {
        sql += QLatin1String(Key);
    }
    sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

QString unfiledCountStatement(const AlarmFilter &filter)
{
    AlarmFilter unfiled = filter;
    unfiled.unfiledOnly = true;
    return QLatin1String(CountAlarms) + where({unfiled.condition()});
}

QString countStatement(const AlarmFilter &filter)
{
    return QLatin1String(CountAlarms) + where({filter.condition()});
}

QString namePrefixCondition(const QString &prefix)
{
    if (prefix.isEmpty())
        return QString();
    QString pattern = prefix;
    pattern.replace(QLatin1Char('!'), QLatin1String("!!"));
    pattern += QLatin1Char('%');
    return QLatin1String(NameStartsWith) + SqlText::literal(pattern) + QLatin1String(LikeEscape);
}

} // namespace AlarmPages
