// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/patientlistmodel.h"

#include <QDate>
#include <QLocale>
#include <QMetaType>

#include "shared/logging.h"
#include "shared/session.h"
#include "shared/sqltext.h"

PatientListModel::PatientListModel(QObject *parent, const QSharedPointer<PatientIndex> &index)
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
    // In the search's LIKE pattern the backslash is the escape character:
    // doubled, it stands for itself, so a typed backslash matches a
    // backslash.
    return select(true, SqlText::likePrefix(text, QLatin1Char('\\')));
}

bool PatientListModel::select(bool withFilter, const QString &likePattern)
{
    beginResetModel();
    filtered = withFilter;
    pattern = likePattern;
    error = QSqlError();
    rows.clear();
    const bool ok = read(nullptr, rows);
    columnNames = source->columnNames();
    if (!ok)
        rows.clear();
    atEnd = !ok || rows.size() < PageSize;
    endResetModel();
    return ok;
}

bool PatientListModel::read(const QVector<QVariant> *after, QVector<QVector<QVariant>> &page)
{
    const auto readPage = [&](QSqlError &failure) {
        page.clear();
        return source->readPage(filtered ? &pattern : nullptr, after, PageSize, page, failure);
    };
    // The user may type or scroll long after the last read: a session the
    // server has closed meanwhile is opened again and the page read once
    // more (a read, safe to send twice), with no statement to test it first.
    const DbResult<void> read = source->session().runRead(readPage);
    if (read)
        return true;
    // The server's error, or the reopening's explanation as a connection
    // error.
    const DbError &failure = read.error();
    error = failure.explanation.isEmpty()
                ? failure.error
                : QSqlError(failure.explanation, failure.explanation, QSqlError::ConnectionError);
    return false;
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
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= columnNames.size())
        return QVariant();
    if (role == Qt::ToolTipRole)
        return rowToolTip(index.row());
    const QVariant &value = rows.at(index.row()).at(index.column());
    // A screen reader says a day in words, not in figures.
    if (role == Qt::AccessibleTextRole && value.userType() == QMetaType::QDate && !value.isNull())
        return QLocale().toString(value.toDate(), QLocale::LongFormat);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return QVariant();
    return value.toString();
}

bool PatientListModel::isDateColumn(int column) const
{
    for (const QVector<QVariant> &row : rows) {
        if (column < row.size() && !row.at(column).isNull())
            return row.at(column).userType() == QMetaType::QDate;
    }
    return false;
}

QString PatientListModel::rowToolTip(int row) const
{
    // The whole row as the index has it, hidden columns too, one line per
    // column: two patients of the same name and town differ at least by
    // their identifier.
    const QVector<QVariant> &values = rows.at(row);
    QString tip = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (int column = 0; column < columnNames.size() && column < values.size(); ++column) {
        const QVariant &value = values.at(column);
        const QString shown = value.isNull() || value.toString().isEmpty()
                                  ? QStringLiteral("<i>(vide)</i>")
                                  : value.toString().left(ToolTipValueCharacters).toHtmlEscaped();
        tip += QStringLiteral("<tr><td>%1 :</td><td><b>%2</b></td></tr>")
                   .arg(columnNames.at(column).toHtmlEscaped(), shown);
    }
    return tip + QStringLiteral("</table>");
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
    const QVector<QVariant> last = rows.constLast();
    if (!read(&last, page)) {
        // Keep what is listed; the view stops asking for more.
        atEnd = true;
        return;
    }
    // The table's columns changed since the first page: rows of another
    // shape cannot join this list; the next keystroke builds a new one.
    if (source->columnNames() != columnNames) {
        qCWarning(lcEntry,
                  "liste des patients : les colonnes de la table IndexNomPrenom ont changé ; "
                  "la liste s'arrête là jusqu'à la prochaine recherche");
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
