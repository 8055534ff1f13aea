#include "patientlistmodel.h"

#include "reconnect.h"

PatientListModel::PatientListModel(QObject *parent, QSharedPointer<PatientIndex> index)
    : QAbstractTableModel(parent),
      source(index ? index : QSharedPointer<PatientIndex>::create())
{
}

PatientListModel::~PatientListModel() = default;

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
    const bool ok = source->readPage(filtered ? &pattern : nullptr, nullptr, PageSize, rows, error);
    columnNames = source->columnNames();
    if (!ok)
        rows.clear();
    atEnd = !ok || rows.size() < PageSize;
    endResetModel();
    return ok;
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
    // The user may scroll long after the list was read: a lost session is
    // opened again first (a read, safe to send on the new one). Should that
    // fail, the read below fails and the list stops where it is.
    ensureConnection();
    QVector<QVector<QVariant>> page;
    if (!source->readPage(filtered ? &pattern : nullptr, &rows.constLast(), PageSize, page, error)) {
        // Keep what is listed; the view stops asking for more.
        atEnd = true;
        return;
    }
    // The table's columns changed since the first page: rows of another
    // shape cannot join this list; the next keystroke builds a new one.
    if (source->columnNames() != columnNames) {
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
