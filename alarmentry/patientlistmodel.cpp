// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/patientlistmodel.h"

#include <QDate>
#include <QLocale>
#include <QMetaType>

#include "shared/dbworker.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "shared/sqltext.h"

PatientListModel::PatientListModel(QObject *parent, const QSharedPointer<PatientIndex> &index,
                                   DbWorker *worker)
    : QAbstractTableModel(parent),
      source(index ? index : QSharedPointer<PatientIndex>::create()),
      worker(worker)
{
}

PatientListModel::~PatientListModel() = default;

QString PatientListModel::prefixPattern(const QString &text)
{
    // In the search's LIKE pattern the backslash is the escape character:
    // doubled, it stands for itself, so a typed backslash matches a
    // backslash.
    return SqlText::likePrefix(text, QLatin1Char('\\'));
}

bool PatientListModel::selectAll()
{
    return select(false, QString());
}

bool PatientListModel::selectPrefix(const QString &text)
{
    return select(true, prefixPattern(text));
}

bool PatientListModel::select(bool withFilter, const QString &likePattern)
{
    const PatientPage page = readPage(source->session(), *source,
                                      withFilter ? &likePattern : nullptr);
    showFirstPage(withFilter ? &likePattern : nullptr, page);
    return !error.isValid();
}

void PatientListModel::showFirstPage(const QString *likePattern, const PatientPage &page)
{
    beginResetModel();
    filtered = likePattern != nullptr;
    pattern = likePattern ? *likePattern : QString();
    error = page.error;
    const bool ok = !error.isValid();
    rows = ok ? page.rows : QVector<QVector<QVariant>>();
    columnNames = page.columns;
    atEnd = !ok || rows.size() < PageSize;
    endResetModel();
}

PatientPage PatientListModel::readPage(Session &on, PatientIndex &index, const QString *likePattern,
                                       const QVector<QVariant> *after)
{
    PatientPage page;
    const auto readOnce = [&](QSqlError &failure) {
        page.rows.clear();
        return index.readPage(on, likePattern, after, PageSize, page.rows, page.columns, failure);
    };
    // The user may type or scroll long after the last read: a session the
    // server has closed meanwhile is opened again and the page read once
    // more, with no statement to test it first.
    const DbResult<void> read = on.runRead(readOnce);
    if (read)
        return page;
    // The server's error, or the reopening's explanation as a connection
    // error.
    const DbError &failure = read.error();
    page.rows.clear();
    page.error = failure.explanation.isEmpty() ? failure.error
                                               : QSqlError(failure.explanation, failure.explanation,
                                                           QSqlError::ConnectionError);
    if (!page.error.isValid())
        page.error = QSqlError(QString(), QStringLiteral("Lecture interrompue."),
                               QSqlError::UnknownError);
    return page;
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
    return !parent.isValid() && !atEnd && !fetching && !rows.isEmpty();
}

void PatientListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const QVector<QVariant> last = rows.constLast();
    const QString *likePattern = filtered ? &pattern : nullptr;
    if (!worker) {
        appendPage(readPage(source->session(), *source, likePattern, &last));
        return;
    }
    // Off this thread: the view asks for no more until the rows have come.
    fetching = true;
    const QSharedPointer<PatientIndex> index = source;
    const bool withFilter = filtered;
    const QString searched = pattern;
    QPointer<PatientListModel> self(this);
    worker->start<PatientPage>(
        [index, withFilter, searched, last](Session &session) {
            return readPage(session, *index, withFilter ? &searched : nullptr, &last);
        },
        [self](const PatientPage &page) {
            if (!self)
                return;
            self->fetching = false;
            self->appendPage(page);
        });
}

void PatientListModel::appendPage(const PatientPage &page)
{
    if (page.error.isValid()) {
        // Keep what is listed; the view stops asking for more.
        error = page.error;
        atEnd = true;
        return;
    }
    // The table's columns changed since the first page: rows of another
    // shape cannot join this list; the next keystroke builds a new one.
    if (page.columns != columnNames) {
        qCWarning(lcEntry,
                  "liste des patients : les colonnes de la table IndexNomPrenom ont changé ; "
                  "la liste s'arrête là jusqu'à la prochaine recherche");
        atEnd = true;
        return;
    }
    atEnd = page.rows.size() < PageSize;
    if (page.rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + page.rows.size() - 1);
    rows += page.rows;
    endInsertRows();
}
