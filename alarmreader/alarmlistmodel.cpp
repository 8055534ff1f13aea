// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmlistmodel.h"

#include <QBrush>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "shared/dbworker.h"

namespace {

// Late alarms: bold on a warm background, with dark text whatever the
// palette; filed ones greyed.
const QColor LateBackground(0xff, 0xd9, 0xa8);
const QColor LateText(0x20, 0x20, 0x20);
// Grey, and still 4.7:1 against white: readable, not only told apart.
const QColor FiledText(0x73, 0x73, 0x73);

} // namespace

AlarmListModel::AlarmListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Just stores the filter: the rows stay as they are until select(). A fetchMore() in between would
// read with the new filter from a cursor made under the old one, so call select() right after.
void AlarmListModel::setFilter(const AlarmFilter &filter)
{
    rowFilter = filter;
}

// A row starts without edits, so value() shows what was read from the table.
AlarmListModel::Row AlarmListModel::rowOf(const AlarmRows::Values &values)
{
    Row row;
    row.values = values;
    return row;
}

bool AlarmListModel::select()
{
    const DbResult<AlarmRows::Page> page = AlarmRows::readPage(Session::program(), rowFilter,
                                                               rowOrder, nullptr, countsUnfiled);

    beginResetModel();
    rows.clear();
    listedKeys.clear();
    if (page) {
        rows.reserve(page->rows.size());
        for (const AlarmRows::Values &values : page->rows) {
            rows.append(rowOf(values));
            listedKeys.insert(values.at(AlarmTable::ID_Primkey).toLongLong());
        }
    }
    atEnd = !page || rows.size() < AlarmPages::PageSize;
    pageFailed = false;
    if (!rows.isEmpty())
        cursor = AlarmPages::cursorAfter(rowOrder, rows.constLast().values);
    unfiledStored = page ? page->unfiled : 0;
    read = page.ok();
    error = page ? QSqlError() : AlarmRows::listError(page.error());
    endResetModel();
    return page.ok();
}

bool AlarmListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && read && !atEnd && !pageFailed && !fetching;
}

void AlarmListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const DbResult<AlarmRows::Page> page = AlarmRows::readPage(Session::program(), rowFilter,
                                                               rowOrder, &cursor, false);
    if (!page) {
        // Keep what is listed; the view stops asking for more until the
        // list is read again, or fetchAll() reads the rest.
        error = AlarmRows::listError(page.error());
        pageFailed = true;
        return;
    }
    atEnd = page->rows.size() < AlarmPages::PageSize;
    appendRows(page->rows);
}

void AlarmListModel::appendRows(const QVector<AlarmRows::Values> &values)
{
    if (values.isEmpty())
        return;
    cursor = AlarmPages::cursorAfter(rowOrder, values.constLast());
    QVector<Row> fresh;
    fresh.reserve(values.size());
    for (const AlarmRows::Values &row : values) {
        const qlonglong key = row.at(AlarmTable::ID_Primkey).toLongLong();
        if (listedKeys.contains(key))
            continue;
        listedKeys.insert(key);
        fresh.append(rowOf(row));
    }
    if (fresh.isEmpty())
        return;
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + fresh.size() - 1);
    rows += fresh;
    endInsertRows();
}

bool AlarmListModel::fetchAll(const std::function<bool(int, int)> &progress, DbWorker *worker)
{
    if (!read || fetching)
        return false;
    if (!isWhole()) {
        fetching = true;
        const DbResult<AlarmRows::Rest> rest = worker ? readRestBy(*worker, progress)
                                                      : AlarmRows::readRest(Session::program(),
                                                                            rowFilter, rowOrder,
                                                                            cursor, rows.size(),
                                                                            progress);
        fetching = false;
        if (!rest) {
            error = AlarmRows::listError(rest.error());
            pageFailed = true;
            return false;
        }
        appendRows(rest->rows);
        if (rest->stopped)
            return false;
        atEnd = true;
        pageFailed = false;
        error = QSqlError();
    } else if (progress) {
        progress(rows.size(), rows.size());
    }
    return true;
}

DbResult<AlarmRows::Rest> AlarmListModel::readRestBy(DbWorker &worker,
                                                     const std::function<bool(int, int)> &progress)
{
    // Shared with the worker's thread: whether to stop, asked there before
    // each page; the rest is used in this thread only, by the progress calls
    // queued back here, which come before the result.
    struct Shared
    {
        std::function<bool(int, int)> progress;
        std::atomic<bool> stop{false};
        bool over = false;
    };
    const auto shared = std::make_shared<Shared>();
    shared->progress = progress;
    const QPointer<AlarmListModel> self(this);
    const AlarmFilter filter = rowFilter;
    const AlarmOrder order = rowOrder;
    const AlarmPages::Cursor after = cursor;
    const int listed = rows.size();
    DbResult<AlarmRows::Rest> rest = worker.run<DbResult<AlarmRows::Rest>>(
        [shared, self, filter, order, after, listed](Session &session) {
            return AlarmRows::readRest(session, filter, order, after, listed,
                                       [shared, self](int done, int total) {
                                           QMetaObject::invokeMethod(
                                               self,
                                               [shared, done, total] {
                                                   if (!shared->over && shared->progress
                                                       && !shared->progress(done, total))
                                                       shared->stop = true;
                                               },
                                               Qt::QueuedConnection);
                                           return !shared->stop;
                                       });
        });
    shared->over = true;
    return rest;
}

// One entry per row loaded so far, in list order; repeated and empty identifiers are kept. Call
// fetchAll() first to cover the whole list.
QList<QString> AlarmListModel::patientIds() const
{
    QList<QString> ids;
    ids.reserve(rows.size());
    for (const Row &row : rows)
        ids.append(row.values.at(AlarmTable::Alarm_IDDos).toString());
    return ids;
}

// A pending edit hides the stored value. The lookup tests for the entry itself, so a cell edited
// to NULL shows NULL and not the old value.
QVariant AlarmListModel::value(int row, int column) const
{
    const Row &r = rows.at(row);
    const auto edited = r.edits.constFind(column);
    return edited != r.edits.constEnd() ? edited.value() : r.values.at(column);
}

bool AlarmListModel::isFiled(int row) const
{
    // Only the integer value 1 counts as filed.
    const QVariant mark = value(row, AlarmTable::Alarm_valid);
    bool isNumber = false;
    return !mark.isNull() && mark.toLongLong(&isNumber) == 1 && isNumber;
}

// An alarm due today is not late yet, and one without a valid day never is. A filed alarm is not
// late either, so the two looks in data() cannot both apply.
bool AlarmListModel::isLate(int row) const
{
    const QDate due = AlarmRows::dayOf(value(row, AlarmTable::Alarm_Date));
    return due.isValid() && due < QDate::currentDate() && !isFiled(row);
}

// The exact opposite of isFiled(), for a mark not necessarily in a row: NULL, 0, 2 or a text that
// is no number are all unfiled. Change the two together.
bool AlarmListModel::unfiledMark(const QVariant &mark)
{
    bool isNumber = false;
    return mark.isNull() || mark.toLongLong(&isNumber) != 1 || !isNumber;
}

int AlarmListModel::unfiledCount() const
{
    // The server's count holds the stored marks; an edit not written yet
    // counts as it shows.
    int count = unfiledStored;
    for (const Row &row : rows) {
        const auto edited = row.edits.constFind(AlarmTable::Alarm_valid);
        // Each edited mark adds its difference: with 5 stored as unfiled, one row changed from
        // NULL to 1 gives 0 - 1, so 4 are shown; NULL changed to 2 gives 1 - 1 and changes
        // nothing.
        if (edited != row.edits.constEnd())
            count += int(unfiledMark(edited.value()))
                     - int(unfiledMark(row.values.at(AlarmTable::Alarm_valid)));
    }
    return count;
}

// setData() removes an edit that returns to the stored value, so a cell changed and changed back
// does not count here.
bool AlarmListModel::isDirty() const
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const Row &row) { return !row.edits.isEmpty(); });
}

int AlarmListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int AlarmListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : AlarmTable::ColumnCount;
}

QVariant AlarmListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size() || index.column() >= AlarmTable::ColumnCount)
        return QVariant();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return value(row, index.column());
    case Qt::FontRole:
        if (isLate(row)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        break;
    case Qt::BackgroundRole:
        if (isLate(row))
            return QBrush(LateBackground);
        break;
    case Qt::ForegroundRole:
        if (isFiled(row))
            return QBrush(FiledText);
        if (isLate(row))
            return QBrush(LateText);
        break;
    case Qt::AccessibleTextRole:
        return spokenValue(row, index.column());
    case Qt::AccessibleDescriptionRole:
        // What the colours say, in words.
        if (isFiled(row))
            return QStringLiteral("classée");
        if (isLate(row))
            return QStringLiteral("en retard");
        break;
    case Qt::ToolTipRole:
        // Homonyms told apart: the name says whose record it is.
        if (index.column() == AlarmTable::Nom || index.column() == AlarmTable::Prenom) {
            // One short read of the listed patients' dates, the first time.
            const DbResult<void> days = birthDays.read(Session::program(), patientIds());
            Q_UNUSED(days)
            return patientInWords(row);
        }
        if (index.column() == AlarmTable::TextAlarme) {
            const QString text = value(row, AlarmTable::TextAlarme).toString();
            // Rich text, so that the tip wraps long lines; the text itself
            // is escaped and keeps its line breaks.
            if (!text.isEmpty())
                return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>")
                    .arg(text.toHtmlEscaped());
        }
        break;
    default:
        break;
    }
    return QVariant();
}

QString AlarmListModel::patientInWords(int row) const
{
    QStringList parts;
    for (const int column : {int(AlarmTable::Nom), int(AlarmTable::Prenom)}) {
        const QString part = value(row, column).toString().trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    const QString id = value(row, AlarmTable::Alarm_IDDos).toString();
    parts << (id.trimmed().isEmpty() ? QStringLiteral("(sans identifiant de dossier)")
                                     : QStringLiteral("(dossier %1)").arg(id));
    QString words = parts.join(QLatin1Char(' '));
    const QDate born = birthDays.of(id);
    if (born.isValid())
        words += QStringLiteral(", né(e) le %1").arg(born.toString(QStringLiteral("dd/MM/yyyy")));
    return words;
}

void AlarmListModel::readBirthDays(DbWorker *worker)
{
    const QStringList ids = patientIds();
    if (!worker) {
        const DbResult<void> days = birthDays.read(Session::program(), ids);
        Q_UNUSED(days)
        return;
    }
    const BirthDays known = birthDays;
    birthDays = worker->run<BirthDays>([known, ids](Session &session) {
        BirthDays days = known;
        const DbResult<void> read = days.read(session, ids);
        Q_UNUSED(read)
        return days;
    });
}

QString AlarmListModel::spokenValue(int row, int column) const
{
    const QVariant shown = value(row, column);
    switch (column) {
    case AlarmTable::Alarm_Date:
    case AlarmTable::Alarm_AlarmDate: {
        // "lundi 15 mars 2027", not "2027-03-15".
        const QDate day = shown.toDate();
        return day.isValid() ? QLocale().toString(day, QLocale::LongFormat)
                             : QStringLiteral("sans date");
    }
    case AlarmTable::Alarm_valid:
        return isFiled(row) ? QStringLiteral("classée") : QStringLiteral("à classer");
    default:
        return shown.toString();
    }
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Each column is headed by its name in the table.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < AlarmTable::ColumnCount)
        return QString::fromLatin1(AlarmTable::columnName(AlarmTable::Column(section)));
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags AlarmListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // The key stays read-only because submit() and readBack() find the alarm in the table by it.
    if (index.isValid() && index.column() != AlarmTable::ID_Primkey)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void AlarmListModel::refuseLater(const QString &explanation)
{
    // Said once the editor has closed: a box inside the editor's commit
    // would take its focus and have it commit again.
    QMetaObject::invokeMethod(
        this, [this, explanation] { emit submitRefused(explanation); }, Qt::QueuedConnection);
}

// Keeps the new value as a pending edit of the row; nothing reaches the server before submit().
// True also when the value is already the one shown.
bool AlarmListModel::setData(const QModelIndex &index, const QVariant &newValue, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rows.size()
        || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = index.row();
    const int column = index.column();

    if (column == AlarmTable::Alarm_Date) {
        const QString refusal = AlarmRows::dayRefusal(newValue);
        if (!refusal.isEmpty()) {
            refuseLater(refusal);
            return false;
        }
    }

    const QVariant current = value(row, column);
    // Nullness is compared as well, because a null text and an empty one can compare equal
    // although they are different values.
    if (newValue == current && newValue.isNull() == current.isNull())
        return true;
    // Back to the stored value, the edit is dropped rather than kept: stored A, changed to B, then
    // to A again leaves nothing to write.
    if (newValue == rows.at(row).values.at(column)
        && newValue.isNull() == rows.at(row).values.at(column).isNull())
        rows[row].edits.remove(column);
    else
        rows[row].edits.insert(column, newValue);
    // Lateness and the filed mark may change the whole row's look.
    emit dataChanged(this->index(row, AlarmTable::ID_Primkey),
                     this->index(row, AlarmTable::ColumnCount - 1));
    return true;
}

void AlarmListModel::readBack(int row)
{
    Row &r = rows[row];
    const DbResult<AlarmRows::Stored> stored =
        AlarmRows::readBack(Session::program(), r.values.at(AlarmTable::ID_Primkey).toLongLong());
    if (!stored) {
        // Written, but not read back: show what was written.
        const bool wasUnfiled = unfiledMark(r.values.at(AlarmTable::Alarm_valid));
        for (auto it = r.edits.cbegin(); it != r.edits.cend(); ++it)
            r.values[it.key()] = it.value();
        unfiledStored += int(unfiledMark(r.values.at(AlarmTable::Alarm_valid))) - int(wasUnfiled);
    } else if (stored->found) {
        unfiledStored += int(unfiledMark(stored->values.at(AlarmTable::Alarm_valid)))
                         - int(unfiledMark(r.values.at(AlarmTable::Alarm_valid)));
        r.values = stored->values;
    } else {
        unfiledStored -= int(unfiledMark(r.values.at(AlarmTable::Alarm_valid)));
        listedKeys.remove(r.values.at(AlarmTable::ID_Primkey).toLongLong());
        beginRemoveRows(QModelIndex(), row, row);
        rows.remove(row);
        endRemoveRows();
        emit submitRefused(AlarmRows::goneRefusal());
        return;
    }
    r.edits.clear();
    emit dataChanged(index(row, AlarmTable::ID_Primkey), index(row, AlarmTable::ColumnCount - 1));
}

bool AlarmListModel::submit()
{
    QList<int> edited;
    for (int row = rows.size() - 1; row >= 0; --row) {
        if (!rows.at(row).edits.isEmpty())
            edited.append(row);
    }
    if (edited.isEmpty())
        return true;

    // A lost session is opened again before the edit is sent, never after:
    // a write is sent once.
    Session &session = Session::program();
    DbResult<void> written = AlarmRows::readyToWrite(session);
    // Rows from the last one, so that a row gone from the table can leave
    // the list without moving the others.
    for (const int row : std::as_const(edited)) {
        const Row &r = rows.at(row);
        if (written)
            written = AlarmRows::write(session, r.values.at(AlarmTable::ID_Primkey).toLongLong(),
                                       r.edits);
        if (written) {
            readBack(row);
            continue;
        }
        // Drop the refused values: the row shows what the table holds.
        rows[row].edits.clear();
        emit dataChanged(index(row, AlarmTable::ID_Primkey),
                         index(row, AlarmTable::ColumnCount - 1));
    }
    if (!written)
        emit submitRefused(AlarmRows::writeRefusal(written.error().text()));
    return written.ok();
}

// unfiledStored needs no correction here: it counts stored marks, and unfiledCount() adds the
// edits on top.
void AlarmListModel::revert()
{
    for (int row = 0; row < rows.size(); ++row) {
        if (!rows.at(row).edits.isEmpty()) {
            rows[row].edits.clear();
            emit dataChanged(index(row, AlarmTable::ID_Primkey),
                             index(row, AlarmTable::ColumnCount - 1));
        }
    }
}

void AlarmListModel::sort(int column, Qt::SortOrder order)
{
    // Edits not written yet belong to rows that are about to be read anew.
    submit();
    // A column outside the table, such as the header's -1 for no indicator, is stored as -1.
    rowOrder.column = column >= 0 && column < AlarmTable::ColumnCount ? column : -1;
    rowOrder.order = order;
    // Starts again from the first page, as the cursor belongs to the previous order. This happens
    // even if submit() failed: it has already reported the refusal and dropped those edits.
    select();
}
