// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/patientindex.h"

#include <QMetaType>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

const char *const IndexTable = "IndexNomPrenom";
const char *const SearchColumn = "FchGnrl_NomDos";

// One page of the list: %1 the table, %2 the conditions (empty, or
// " WHERE ..."), %3 the page size. Ordered by the second column (the family
// name), then the third (the first name), then the first (the identifier),
// by position: the first page needs no column name. Homonyms come one
// after the other.
const char *const PageOfIndex = "SELECT * FROM %1%2 ORDER BY 2, 3, 1 LIMIT %3";
// The same on an index of two columns.
const char *const PageOfShortIndex = "SELECT * FROM %1%2 ORDER BY 2, 1 LIMIT %3";
// The row at the end of a page in the order of the family name alone, %3 the
// page size less one: every row of the page has a family name up to that
// row's. Ordered as an index on the family name holds its rows (the
// identifier after it), so that the server reads a page's worth of the
// index, and the page itself then sorts only the rows up to that name
// instead of every row that matches.
const char *const PageEnd = "SELECT * FROM %1%2 ORDER BY 2, 1 LIMIT %3, 1";
// Once the columns are known, the same two steps in one request: the end
// of the page, %4 the family name's column and %5 the identifier's, is
// kept by the server in the session's variables, which the page's
// statement then compares as constants (its range read in the index, as
// with a literal), so that a page costs one exchange with the server.
const char *const PageEndInto = "SELECT COUNT(*), MAX(e.k) FROM (SELECT %4 AS k FROM %1%2 "
                                "ORDER BY %4, %5 LIMIT %3, 1) AS e "
                                "INTO @alarmes_page_rows, @alarmes_page_end";
// The rows up to that end, %1 the family name's column: all of them when
// fewer than %2 rows were found, those up to that name otherwise (only
// those without a name when it is NULL, which sorts first).
const char *const UpToFound = "(@alarmes_page_rows < %2 OR %1 <= @alarmes_page_end OR %1 IS NULL)";
const char *const RequestSeparator = "; ";
// Where the list is sorted on another column than the searched one, a typed
// prefix sorts and compares the family name as an expression that keeps its
// order and its collation but that no index gives. A server that walks the
// sort column's index in order, testing each row against the typed text,
// reads every name before the typed letter (1.6 s for one letter on a
// million patients); with the expression it reads the rows that the
// searched column's index finds.
const char *const SortByExpression = "CONCAT(%1)";
// A pattern that matches every name, written as the rows whose searched
// column is set, which an index in the list's order serves.
const char *const AnyPattern = "%";
const char *const NotNullCondition = "%1 IS NOT NULL";
// Rows up to the family name at the page's end, %1 that name's column and
// %2 its literal; or, when that name is NULL, the rows without one.
const char *const UpToValue = "(%1 <= %2 OR %1 IS NULL)";
const char *const UpToNull = "%1 IS NULL";
// The search: %1 the column, %2 the pattern's literal.
const char *const PatternCondition = "%1 LIKE %2";
// Rows after a key (k1, k2, k0) in the order of the list, in which NULL
// comes first: after k1, or equal to it and after the rest of the key
// (SqlText::afterValue), down to the last part alone, in one of the forms
// below. The server compares, with the column's own collation, so that the
// pages follow exactly the order the server sorts in.
const char *const AfterValue = "%1 > %2";
const char *const AfterNull = "%1 IS NOT NULL";

// On an index sorted apart, a typed prefix: the server can find the rows
// that match through the searched column's index, but no index of the host
// holds them in the list's order, so a page sorts every one of them (a
// tenth of a million patients for one common letter). Two statements bound
// that, in one request. The first reads %3 rows that match, the first ones
// in the searched column's index, and keeps in the session's variables how
// many it found and the greatest family name among them (%4 the family
// name's column, %5 the searched column): when there are %3 of them, the
// page's rows are among those whose family name is not after that one,
// whatever order the index holds them in.
const char *const BoundOfPage = "SELECT COUNT(*), MAX(s.k) FROM (SELECT %4 AS k FROM %1%2 "
                                "ORDER BY %5 LIMIT %3) AS s "
                                "INTO @alarmes_page_rows, @alarmes_page_end";
// The page itself, sorted on the keys of those rows alone (%5 the
// identifier's column, %4 the order), and only the page's rows read whole.
// Where an index holds the searched column with the family name (an
// administrator's addition), the server tests the bound in that index
// alone; otherwise it reads each matching row, as a plain sort would. The
// conditions name the family name's column itself: as the order is an
// expression, no index can be walked for it, and the server reads whichever
// range is smaller, the searched column's or the family name's between the
// last row listed and the bound (the next page, as the list scrolls).
const char *const PageOfKeys = "SELECT t.* FROM %1 AS t JOIN (SELECT %5 FROM %1%2) AS k "
                               "ON t.%5 = k.%5 ORDER BY %4 LIMIT %3";
const char *const QualifiedColumn = "t.%1";
const char *const NotBeforeValue = " AND %1 >= %2";
// No row, only the columns: their names, before a page sorted apart.
const char *const ColumnsOfIndex = "SELECT * FROM %1 LIMIT 0";

const char *const What = "liste des patients";

} // namespace

PatientIndex::PatientIndex(Session &onSession)
    : db(onSession)
{
}

QString PatientIndex::afterKeyCondition(const QVector<QVariant> &after) const
{
    // The key as read, as text: the server compares it as the column's own
    // values, with the column's collation.
    const auto afterKey = [](const QString &column, const QVariant &key) {
        return key.isNull()
                   ? QString::fromLatin1(AfterNull).arg(column)
                   : QString::fromLatin1(AfterValue).arg(column, SqlText::literal(key.toString()));
    };
    const auto literalOf = [](const QVariant &key) {
        return key.isNull() ? QString() : SqlText::literal(key.toString());
    };
    const QVariant &k0 = after.at(IdColumn);
    QString rest = afterKey(tieColumn, k0);
    if (!firstNameColumn.isEmpty() && after.size() > FirstNameColumn) {
        const QVariant &k2 = after.at(FirstNameColumn);
        rest = SqlText::afterValue(firstNameColumn, literalOf(k2), false, rest);
    }
    return SqlText::afterValue(sortColumn, literalOf(after.at(FamilyNameColumn)), false, rest);
}

bool PatientIndex::whereClause(const QSqlDriver *driver, const QString *likePattern,
                               const QVector<QVariant> *after, const QVariant *upTo, QString &where,
                               QSqlError &error) const
{
    QStringList conditions;
    const QString searched = driver->escapeIdentifier(QLatin1String(SearchColumn),
                                                      QSqlDriver::FieldName);
    if (likePattern && *likePattern == QLatin1String(AnyPattern))
        conditions << QString::fromLatin1(NotNullCondition).arg(searched);
    else if (likePattern)
        conditions
            << QString::fromLatin1(PatternCondition).arg(searched, SqlText::literal(*likePattern));
    if (after || upTo) {
        if (names.size() < 2 || (after && after->size() < 2)) {
            error = QSqlError(QString(),
                              QStringLiteral("La liste n'a pas encore lu les colonnes "
                                             "de la table %1.")
                                  .arg(QLatin1String(IndexTable)),
                              QSqlError::StatementError);
            return false;
        }
        if (after)
            conditions << afterKeyCondition(*after);
    }
    if (upTo) {
        conditions << (upTo->isNull()
                           ? QString::fromLatin1(UpToNull).arg(sortColumn)
                           : QString::fromLatin1(UpToValue).arg(sortColumn,
                                                                SqlText::literal(upTo->toString())));
    }
    where = conditions.isEmpty()
                ? QString()
                : QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "));
    return true;
}

bool PatientIndex::pageStatement(const QSqlDriver *driver, const QString *likePattern,
                                 const QVector<QVariant> *after, const QVariant *upTo,
                                 const char *form, int limit, QString &sql, QSqlError &error) const
{
    QString where;
    if (!whereClause(driver, likePattern, after, upTo, where, error))
        return false;
    const QString table = driver->escapeIdentifier(QLatin1String(IndexTable), QSqlDriver::TableName);
    sql = QString::fromLatin1(form).arg(table, where, QString::number(limit));
    return true;
}

bool PatientIndex::takeColumns(const QSqlDriver *driver, const QSqlRecord &record, QSqlError &error)
{
    if (record.count() <= FamilyNameColumn) {
        qCWarning(lcEntry, "%s : la table %s a moins de deux colonnes", What, IndexTable);
        error = QSqlError(QString(),
                          QStringLiteral("La table %1 a moins de deux colonnes.")
                              .arg(QLatin1String(IndexTable)),
                          QSqlError::StatementError);
        return false;
    }
    QStringList read;
    for (int i = 0; i < record.count(); ++i)
        read << record.fieldName(i);
    if (read != names) {
        names = read;
        tieColumn = driver->escapeIdentifier(names.at(IdColumn), QSqlDriver::FieldName);
        sortColumn = driver->escapeIdentifier(names.at(FamilyNameColumn), QSqlDriver::FieldName);
        firstNameColumn = names.size() > FirstNameColumn
                              ? driver->escapeIdentifier(names.at(FirstNameColumn),
                                                         QSqlDriver::FieldName)
                              : QString();
        // Sorted on a text column other than the searched one.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        const bool text = record.field(FamilyNameColumn).metaType().id() == QMetaType::QString;
#else
        const bool text = record.field(FamilyNameColumn).type() == QVariant::String;
#endif
        sortedApart =
            text
            && names.at(FamilyNameColumn).compare(QLatin1String(SearchColumn), Qt::CaseInsensitive)
                   != 0;
    }
    return true;
}

bool PatientIndex::run(QSqlQuery &query, const QString &sql, const QString *likePattern,
                       const QVector<QVariant> *after, bool &noRow, QSqlError &error,
                       bool columnsOfIndex, bool bounded)
{
    noRow = false;
    query.setForwardOnly(true);
    // A request that bounds its page first: the page is its second result.
    if (!query.exec(sql) || (bounded && !query.nextResult())) {
        // A typed text that the column's character set cannot hold starts
        // no name of it: no row.
        if (likePattern && !after && names.size() >= 2
            && ServerError::isCollationMix(query.lastError())) {
            noRow = true;
            return true;
        }
        error = query.lastError();
        SqlText::warnFailure(What, query, lcEntry());
        return false;
    }
    return !columnsOfIndex || takeColumns(query.driver(), query.record(), error);
}

QStringList PatientIndex::columnNames() const
{
    const QMutexLocker locked(&reading);
    return names;
}

bool PatientIndex::readPage(Session &on, const QString *likePattern, const QVector<QVariant> *after,
                            int limit, QVector<QVector<QVariant>> &page, QStringList &columns,
                            QSqlError &error)
{
    const QMutexLocker locked(&reading);
    QSqlDatabase c = on.database();
    const bool ok = readLocked(c, likePattern, after, limit, page, error);
    columns = names;
    return ok;
}

bool PatientIndex::readLocked(QSqlDatabase &c, const QString *likePattern,
                              const QVector<QVariant> *after, int limit,
                              QVector<QVector<QVariant>> &page, QSqlError &error)
{
    QString sql;
    bool noRow = false;
    const bool typedPrefix = likePattern && *likePattern != QLatin1String(AnyPattern);
    if (typedPrefix && names.isEmpty()) {
        // Whether the index is sorted apart, from its columns, before its
        // first page.
        QSqlQuery columns(c);
        const QString table = c.driver()->escapeIdentifier(QLatin1String(IndexTable),
                                                           QSqlDriver::TableName);
        if (!run(columns, QString::fromLatin1(ColumnsOfIndex).arg(table), nullptr, nullptr, noRow,
                 error))
            return false;
    }
    if (typedPrefix && sortedApart)
        return readSortedApart(c, *likePattern, after, limit, page, error);
    if (limit > 1 && !names.isEmpty())
        return readBounded(c, likePattern, after, limit, page, error);
    // The family name at the page's end, read through the index's order:
    // the page then sorts the rows up to it alone.
    QVariant upTo;
    bool bounded = false;
    if (limit > 1) {
        if (!pageStatement(c.driver(), likePattern, after, nullptr, PageEnd, limit - 1, sql, error))
            return false;
        QSqlQuery end(c);
        if (!run(end, sql, likePattern, after, noRow, error))
            return false;
        if (noRow)
            return true;
        if (end.next()) {
            upTo = end.value(FamilyNameColumn);
            bounded = true;
        }
    }
    const char *form = names.size() > FirstNameColumn || names.isEmpty() ? PageOfIndex
                                                                         : PageOfShortIndex;
    if (!pageStatement(c.driver(), likePattern, after, bounded ? &upTo : nullptr, form, limit, sql,
                       error))
        return false;
    QSqlQuery query(c);
    if (!run(query, sql, likePattern, after, noRow, error))
        return false;
    if (noRow)
        return true;
    takeRows(query, limit, page);
    return true;
}

QString PatientIndex::upToFound(QString where, int found) const
{
    where += where.isEmpty() ? QLatin1String(" WHERE ") : QLatin1String(" AND ");
    return where + QString::fromLatin1(UpToFound).arg(sortColumn, QString::number(found));
}

bool PatientIndex::readBounded(QSqlDatabase &c, const QString *likePattern,
                               const QVector<QVariant> *after, int limit,
                               QVector<QVector<QVariant>> &page, QSqlError &error)
{
    // The request names the columns as an earlier page read them: when it
    // fails (the host has changed its table meanwhile), the next page reads
    // them again by position.
    auto forget = qScopeGuard([this] {
        names.clear();
        sortedApart = false;
    });
    const QSqlDriver *driver = c.driver();
    QString where;
    if (!whereClause(driver, likePattern, after, nullptr, where, error))
        return false;
    const QString table = driver->escapeIdentifier(QLatin1String(IndexTable), QSqlDriver::TableName);
    const char *form = names.size() > FirstNameColumn ? PageOfIndex : PageOfShortIndex;
    const QString sql = QString::fromLatin1(PageEndInto)
                            .arg(table, where, QString::number(limit - 1), sortColumn, tieColumn)
                        + QLatin1String(RequestSeparator)
                        + QString::fromLatin1(form).arg(table, upToFound(where, 1),
                                                        QString::number(limit));
    bool noRow = false;
    QSqlQuery query(c);
    if (!run(query, sql, likePattern, after, noRow, error, true, true))
        return false;
    forget.dismiss();
    if (!noRow)
        takeRows(query, limit, page);
    return true;
}

bool PatientIndex::readSortedApart(QSqlDatabase &c, const QString &likePattern,
                                   const QVector<QVariant> *after, int limit,
                                   QVector<QVector<QVariant>> &page, QSqlError &error)
{
    // These statements name the columns as an earlier page read them: when
    // one fails (the host has changed its table meanwhile), the next page
    // reads them again.
    auto forget = qScopeGuard([this] {
        names.clear();
        sortedApart = false;
    });
    const QSqlDriver *driver = c.driver();
    const QString table = driver->escapeIdentifier(QLatin1String(IndexTable), QSqlDriver::TableName);
    const QString searched = driver->escapeIdentifier(QLatin1String(SearchColumn),
                                                      QSqlDriver::FieldName);
    QString where;
    if (!whereClause(driver, &likePattern, after, nullptr, where, error))
        return false;
    // Implied by the rows after the key, but on the family name alone, which
    // an index holding it with the searched column tests without reading
    // the row.
    QString notBefore;
    if (after && !after->at(FamilyNameColumn).isNull()) {
        notBefore = QString::fromLatin1(NotBeforeValue)
                        .arg(sortColumn, SqlText::literal(after->at(FamilyNameColumn).toString()));
        where += notBefore;
    }
    // The greatest family name among the first rows that match, in the
    // searched column's index, then the page of the rows up to it.
    const QString sql = QString::fromLatin1(BoundOfPage)
                            .arg(table, where, QString::number(limit), sortColumn, searched)
                        + QLatin1String(RequestSeparator)
                        + QString::fromLatin1(PageOfKeys)
                              .arg(table, upToFound(where, limit), QString::number(limit),
                                   sortedApartOrder(), tieColumn);
    bool noRow = false;
    QSqlQuery query(c);
    if (!run(query, sql, &likePattern, after, noRow, error, true, true))
        return false;
    forget.dismiss();
    if (!noRow)
        takeRows(query, limit, page);
    return true;
}

QString PatientIndex::sortedApartOrder() const
{
    const auto qualified = [](const QString &column) {
        return QString::fromLatin1(QualifiedColumn).arg(column);
    };
    QStringList order{QString::fromLatin1(SortByExpression).arg(qualified(sortColumn))};
    if (!firstNameColumn.isEmpty())
        order << qualified(firstNameColumn);
    order << qualified(tieColumn);
    return order.join(QLatin1String(", "));
}

void PatientIndex::takeRows(QSqlQuery &query, int limit, QVector<QVector<QVariant>> &page) const
{
    const int columns = names.size();
    page.reserve(page.size() + limit);
    while (query.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query.value(c);
        page.append(row);
    }
}
