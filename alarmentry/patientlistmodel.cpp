#include "patientlistmodel.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>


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
const char *const PrefixCondition = "%1 LIKE ?";
// Rows after a key (k1, k0) in the order of the list, in which NULL comes
// first: %1 "after k1", %2 "equal to k1", %3 "after k0" (see after/equal
// below). The server compares, with the column's own collation, so that the
// pages follow exactly the order the server sorts in.
const char *const AfterKeyCondition = "(%1 OR (%2 AND %3))";
const char *const AfterValue = "%1 > ?";
const char *const AfterNull = "%1 IS NOT NULL";
const char *const EqualValue = "%1 = ?";
const char *const EqualNull = "%1 IS NULL";

} // namespace

PatientListModel::PatientListModel(QObject *parent, const QSqlDatabase &database)
    : QAbstractTableModel(parent), db(database)
{
}

PatientListModel::~PatientListModel() = default;

bool PatientListModel::readColumns()
{
    if (!columnNames.isEmpty())
        return true;
    QSqlDatabase connection = db.isValid() ? db : QSqlDatabase::database();
    QSqlDriver *driver = connection.driver();
    table = driver->escapeIdentifier(QLatin1String(IndexTable), QSqlDriver::TableName);

    QSqlQuery query(connection);
    if (!query.exec(QString::fromLatin1(ColumnsOfIndex).arg(table))) {
        error = query.lastError();
        SqlText::warnFailure("Liste des patients", query);
        return false;
    }
    const QSqlRecord record = query.record();
    if (record.count() < 2) {
        qWarning("Liste des patients : la table %s a moins de deux colonnes", IndexTable);
        return false;
    }
    QStringList escaped;
    for (int i = 0; i < record.count(); ++i) {
        columnNames << record.fieldName(i);
        escaped << driver->escapeIdentifier(record.fieldName(i), QSqlDriver::FieldName);
    }
    selectList = escaped.join(QLatin1String(", "));
    tieColumn = escaped.at(0);
    sortColumn = escaped.at(1);
    searchColumn = driver->escapeIdentifier(QLatin1String(SearchColumn), QSqlDriver::FieldName);
    return true;
}

bool PatientListModel::selectAll()
{
    return select(false, QString());
}

bool PatientListModel::selectPrefix(const QString &text)
{
    // In a LIKE pattern the backslash is the escape character: doubled, it
    // stands for itself, so a typed backslash matches a backslash.
    QString likePattern = text;
    likePattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return select(true, likePattern + QLatin1Char('%'));
}

bool PatientListModel::select(bool withFilter, const QString &likePattern)
{
    beginResetModel();
    filtered = withFilter;
    pattern = likePattern;
    error = QSqlError();
    rows.clear();
    const bool ok = readColumns() && readPage(nullptr, rows);
    if (!ok)
        rows.clear();
    atEnd = !ok || rows.size() < PageSize;
    endResetModel();
    return ok;
}

bool PatientListModel::readPage(const QVector<QVariant> *after, QVector<QVector<QVariant>> &page)
{
    QStringList conditions;
    QVariantList values;
    if (filtered) {
        conditions << QString::fromLatin1(PrefixCondition).arg(searchColumn);
        values << SqlText::text(pattern);
    }
    if (after) {
        const QVariant &k1 = after->at(1);
        const QVariant &k0 = after->at(0);
        conditions << QString::fromLatin1(AfterKeyCondition)
                          .arg(QString::fromLatin1(k1.isNull() ? AfterNull : AfterValue).arg(sortColumn),
                               QString::fromLatin1(k1.isNull() ? EqualNull : EqualValue).arg(sortColumn),
                               QString::fromLatin1(k0.isNull() ? AfterNull : AfterValue).arg(tieColumn));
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
                            .arg(PageSize);

    // A statement is prepared once and run again with new values at each
    // keystroke: one exchange with the server instead of two.
    auto cached = statements.find(sql);
    bool ok = true;
    if (cached == statements.end()) {
        QSqlQuery query(db.isValid() ? db : QSqlDatabase::database());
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
        SqlText::warnFailure("Liste des patients", query);
        // Prepared anew next time, in case the table changed under it.
        statements.erase(cached);
        return false;
    }
    const int columns = columnNames.size();
    page.reserve(PageSize);
    while (query.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = query.value(c);
        page.append(row);
    }
    return true;
}

int PatientListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int PatientListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnNames.size();
}

QVariant PatientListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows.size()
        || index.column() >= columnNames.size())
        return QVariant();
    return rows.at(index.row()).at(index.column()).toString();
}

QVariant PatientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < columnNames.size())
        return columnNames.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags PatientListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool PatientListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !atEnd && !rows.isEmpty();
}

void PatientListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QVector<QVector<QVariant>> page;
    if (!readPage(&rows.constLast(), page)) {
        // Keep what is listed; the view stops asking for more.
        atEnd = true;
        return;
    }
    atEnd = page.size() < PageSize;
    if (page.isEmpty())
        return;
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + page.size() - 1);
    rows += page;
    endInsertRows();
}
