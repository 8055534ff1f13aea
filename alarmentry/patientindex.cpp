#include "patientindex.h"

#include <QSqlDriver>
#include <QSqlRecord>

#include "reconnect.h"
#include "sqltext.h"

namespace {

const char *const IndexTable = "IndexNomPrenom";
const char *const SearchColumn = "FchGnrl_NomDos";

// Reads no row: only the table's columns, in its order.
const char *const ColumnsOfIndex = "SELECT * FROM %1 LIMIT 0";

// One page of the list: %1 the columns, %2 the table, %3 the conditions
// (empty, or " WHERE ..."), %4 the family name, %5 the identifier, %6 the
// page size.
const char *const PageOfIndex = "SELECT %1 FROM %2%3 ORDER BY %4, %5 LIMIT %6";
// The search: the pattern is bound.
const char *const PatternCondition = "%1 LIKE ?";
// Rows after a key (k1, k0) in the order of the list, in which NULL comes
// first: %1 "after k1", %2 "equal to k1", %3 "after k0", each one of the
// forms below. The server compares, with the column's own collation, so
// that the pages follow exactly the order the server sorts in.
const char *const AfterKeyCondition = "(%1 OR (%2 AND %3))";
const char *const AfterValue = "%1 > ?";
const char *const AfterNull = "%1 IS NOT NULL";
const char *const EqualValue = "%1 = ?";
const char *const EqualNull = "%1 IS NULL";

const char *const What = "liste des patients";

} // namespace

PatientIndex::PatientIndex(const QSqlDatabase &database)
    : db(database)
{
}

QSqlDatabase PatientIndex::connection() const
{
    return db.isValid() ? db : QSqlDatabase::database();
}

bool PatientIndex::readColumns(QSqlError &error)
{
    if (!names.isEmpty())
        return true;
    QSqlDatabase c = connection();
    QSqlDriver *driver = c.driver();
    const QString escapedTable = driver->escapeIdentifier(QLatin1String(IndexTable), QSqlDriver::TableName);

    QSqlQuery query(c);
    if (!query.exec(QString::fromLatin1(ColumnsOfIndex).arg(escapedTable))) {
        error = query.lastError();
        SqlText::warnFailure(What, query);
        return false;
    }
    const QSqlRecord record = query.record();
    if (record.count() < 2) {
        qWarning("%s : la table %s a moins de deux colonnes", What, IndexTable);
        error = QSqlError(QString(), QStringLiteral("La table %1 a moins de deux colonnes.")
                                         .arg(QLatin1String(IndexTable)),
                          QSqlError::StatementError);
        return false;
    }
    QStringList escaped;
    for (int i = 0; i < record.count(); ++i) {
        names << record.fieldName(i);
        escaped << driver->escapeIdentifier(record.fieldName(i), QSqlDriver::FieldName);
    }
    table = escapedTable;
    selectList = escaped.join(QLatin1String(", "));
    tieColumn = escaped.at(0);
    sortColumn = escaped.at(1);
    searchColumn = driver->escapeIdentifier(QLatin1String(SearchColumn), QSqlDriver::FieldName);
    return true;
}

bool PatientIndex::readPage(const QString *likePattern, const QVector<QVariant> *after, int limit,
                            QVector<QVector<QVariant>> &page, QSqlError &error)
{
    if (!readColumns(error))
        return false;

    QStringList conditions;
    QVariantList values;
    if (likePattern) {
        conditions << QString::fromLatin1(PatternCondition).arg(searchColumn);
        values << SqlText::text(*likePattern);
    }
    if (after) {
        const QVariant &k1 = after->at(1);
        const QVariant &k0 = after->at(0);
        conditions << QString::fromLatin1(AfterKeyCondition)
                          .arg(QString::fromLatin1(k1.isNull() ? AfterNull : AfterValue).arg(sortColumn),
                               QString::fromLatin1(k1.isNull() ? EqualNull : EqualValue).arg(sortColumn),
                               QString::fromLatin1(k0.isNull() ? AfterNull : AfterValue).arg(tieColumn));
        // The key is bound as read, with its own type, so that the server
        // compares it as the column's own values.
        if (!k1.isNull())
            values << k1 << k1;
        if (!k0.isNull())
            values << k0;
    }
    const QString where = conditions.isEmpty()
        ? QString()
        : QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "));
    const QString sql = QString::fromLatin1(PageOfIndex)
                            .arg(selectList, table, where, sortColumn, tieColumn)
                            .arg(limit);

    // Prepared once, run again with new values at each keystroke: one
    // exchange with the server instead of two. Statements prepared on a
    // session that has since been replaced are prepared anew.
    if (preparedIn != connectionGeneration()) {
        statements.clear();
        preparedIn = connectionGeneration();
    }
    auto cached = statements.find(sql);
    bool ok = true;
    if (cached == statements.end()) {
        QSqlQuery query(connection());
        query.setForwardOnly(true);
        ok = query.prepare(sql);
        cached = statements.insert(sql, query);
    }
    QSqlQuery &query = cached.value();
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    ok = ok && query.exec();
    if (!ok) {
        error = query.lastError();
        SqlText::warnFailure(What, query);
        // Read the columns and prepare anew next time, in case the table
        // changed under the statements.
        statements.clear();
        names.clear();
        return false;
    }
    const int columns = names.size();
    page.reserve(page.size() + limit);
    while (query.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query.value(c);
        page.append(row);
    }
    return true;
}
