// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmlistmodel.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <utility>

#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/sqltext.h"

namespace {

// Followed by "column = value" pairs, then the row's key.
const char *const UpdateAlarm = "UPDATE Alarmes SET ";
const char *const WhereKey = " WHERE ID_Primkey = ";

// Late alarms: bold on a warm background, with dark text whatever the
// palette; filed ones greyed.
const QColor LateBackground(0xff, 0xd9, 0xa8);
const QColor LateText(0x20, 0x20, 0x20);
const QColor FiledText(0x8c, 0x8c, 0x8c);

const char *const DayFormat = "dd/MM/yyyy";

// The day a value given for a date cell stands for: a date from the editor,
// or a text in the form "yyyy-MM-dd". Invalid when it is neither.
QDate dayOf(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::QString:
        return QDate::fromString(value.toString().trimmed(), Qt::ISODate);
    default:
        return QDate();
    }
}

bool isDateValue(const QVariant &value)
{
    return value.userType() == QMetaType::QDate || value.userType() == QMetaType::QDateTime;
}

// A value as it goes into the UPDATE: text as a literal no character can
// end, dates in the form the table takes, numbers as numbers.
QString sqlValue(const QVariant &value)
{
    // A text is never NULL: an emptied cell holds the empty text.
    if (value.userType() == QMetaType::QString)
        return SqlText::literal(value.toString());
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.userType()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return SqlText::literal(dayOf(value).toString(QStringLiteral("yyyy-MM-dd")));
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QString::number(value.toLongLong());
    default:
        return SqlText::literal(value.toString());
    }
}

} // namespace

QDate AlarmListModel::firstDay()
{
    return QDate(1900, 1, 1);
}

QDate AlarmListModel::lastDay()
{
    return QDate(2199, 12, 31);
}

AlarmListModel::AlarmListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void AlarmListModel::setFilter(const AlarmFilter &filter)
{
    rowFilter = filter;
}

AlarmListModel::Row AlarmListModel::rowFrom(const QSqlQuery &query)
{
    Row row;
    row.values.reserve(AlarmTable::ColumnCount);
    for (int column = 0; column < AlarmTable::ColumnCount; ++column)
        row.values.append(query.value(column));
    return row;
}

bool AlarmListModel::readPage(bool first, QVector<Row> &page, int *unfiled,
                                 QSqlError *failure) const
{
    QString sql = AlarmPages::pageStatement(rowFilter, rowOrder, first ? nullptr : &cursor);
    // The count travels with the first page: one exchange with the server.
    if (unfiled)
        sql += QLatin1Char(';') + AlarmPages::unfiledCountStatement(rowFilter);
    // A read may be sent again: on a lost session it is, once, on a new one.
    return runRead(
        [&](QSqlError &readError) {
            page.clear();
            QSqlQuery query{QSqlDatabase()};
            query.setForwardOnly(true);
            if (!query.exec(sql)) {
                readError = query.lastError();
                return false;
            }
            page.reserve(AlarmPages::PageSize);
            while (query.next())
                page.append(rowFrom(query));
            if (unfiled) {
                if (!query.nextResult() || !query.next()) {
                    readError = query.lastError();
                    return false;
                }
                *unfiled = query.value(0).toInt();
            }
            return true;
        },
        failure);
}

bool AlarmListModel::select()
{
    QVector<Row> fresh;
    QSqlError failure;
    int unfiled = 0;
    const bool ok = readPage(true, fresh, countsUnfiled ? &unfiled : nullptr, &failure);
    if (!ok) {
        qCWarning(lcReader, "Lecture de la liste des alarmes impossible : %s",
                  qUtf8Printable(SqlText::errorText(failure)));
        fresh.clear();
    }

    beginResetModel();
    rows = fresh;
    listedKeys.clear();
    for (const Row &row : std::as_const(rows))
        listedKeys.insert(row.values.at(AlarmTable::ID_Primkey).toLongLong());
    atEnd = !ok || rows.size() < AlarmPages::PageSize;
    if (!rows.isEmpty())
        cursor = AlarmPages::cursorAfter(rowOrder, rows.constLast().values);
    unfiledStored = ok ? unfiled : 0;
    read = ok;
    error = ok ? QSqlError() : failure;
    endResetModel();
    return ok;
}

bool AlarmListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && read && !atEnd;
}

void AlarmListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QVector<Row> page;
    QSqlError failure;
    if (!readPage(false, page, nullptr, &failure)) {
        // Keep what is listed; the view stops asking for more until the
        // list is read again.
        qCWarning(lcReader, "Lecture de la suite de la liste des alarmes impossible : %s",
                  qUtf8Printable(SqlText::errorText(failure)));
        error = failure;
        atEnd = true;
        return;
    }
    atEnd = page.size() < AlarmPages::PageSize;
    if (page.isEmpty())
        return;
    cursor = AlarmPages::cursorAfter(rowOrder, page.constLast().values);
    QVector<Row> fresh;
    fresh.reserve(page.size());
    for (const Row &row : std::as_const(page)) {
        const qlonglong key = row.values.at(AlarmTable::ID_Primkey).toLongLong();
        if (listedKeys.contains(key))
            continue;
        listedKeys.insert(key);
        fresh.append(row);
    }
    if (fresh.isEmpty())
        return;
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + fresh.size() - 1);
    rows += fresh;
    endInsertRows();
}

bool AlarmListModel::fetchAll(const std::function<bool(int, int)> &progress)
{
    if (!read)
        return false;
    int total = rows.size();
    if (canFetchMore()) {
        QSqlError failure;
        const QString sql = AlarmPages::countStatement(rowFilter);
        runRead(
            [&](QSqlError &readError) {
                QSqlQuery query{QSqlDatabase()};
                if (!query.exec(sql) || !query.next()) {
                    readError = query.lastError();
                    return false;
                }
                total = query.value(0).toInt();
                return true;
            },
            &failure);
    }
    while (canFetchMore()) {
        if (progress && !progress(rows.size(), qMax(total, rows.size())))
            return false;
        fetchMore();
    }
    if (progress)
        progress(rows.size(), rows.size());
    // A page that could not be read stops the list short.
    return !error.isValid();
}

QList<QString> AlarmListModel::patientIds() const
{
    QList<QString> ids;
    ids.reserve(rows.size());
    for (const Row &row : rows)
        ids.append(row.values.at(AlarmTable::Alarm_IDDos).toString());
    return ids;
}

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

bool AlarmListModel::isLate(int row) const
{
    const QDate due = dayOf(value(row, AlarmTable::Alarm_Date));
    return due.isValid() && due < QDate::currentDate() && !isFiled(row);
}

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
        if (edited != row.edits.constEnd())
            count += int(unfiledMark(edited.value()))
                     - int(unfiledMark(row.values.at(AlarmTable::Alarm_valid)));
    }
    return count;
}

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
    case Qt::ToolTipRole:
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

bool AlarmListModel::setData(const QModelIndex &index, const QVariant &newValue, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rows.size()
        || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = index.row();
    const int column = index.column();

    if (column == AlarmTable::Alarm_Date) {
        const QDate day = dayOf(newValue);
        if ((isDateValue(newValue) && !day.isValid())
            || (day.isValid() && (day < firstDay() || day > lastDay()))) {
            const QString typed = day.isValid() ? day.toString(QLatin1String(DayFormat))
                                                : QStringLiteral("tapée");
            qCWarning(lcReader, "Modification refusée : date hors limites (%s)",
                      qUtf8Printable(typed));
            refuseLater(QStringLiteral("La date %1 n'a pas été enregistrée : le jour d'une alarme "
                                       "doit tomber entre le %2 et le %3. La case montre de "
                                       "nouveau ce qui est enregistré.\n\nTapez le jour sous la "
                                       "forme jj/mm/aaaa, par exemple 15/03/2026, ou choisissez-"
                                       "le dans le calendrier (flèche au bout de la case).")
                            .arg(typed, firstDay().toString(QLatin1String(DayFormat)),
                                 lastDay().toString(QLatin1String(DayFormat))));
            return false;
        }
    }

    const QVariant current = value(row, column);
    if (newValue == current && newValue.isNull() == current.isNull())
        return true;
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

bool AlarmListModel::writeRow(int row, QString *failure)
{
    const Row &r = rows.at(row);
    QStringList assignments;
    for (auto it = r.edits.cbegin(); it != r.edits.cend(); ++it)
        assignments << QLatin1String(AlarmTable::columnName(AlarmTable::Column(it.key())))
                           + QLatin1String(" = ") + sqlValue(it.value());
    const QString sql = QLatin1String(UpdateAlarm) + assignments.join(QLatin1String(", "))
                        + QLatin1String(WhereKey)
                        + QString::number(r.values.at(AlarmTable::ID_Primkey).toLongLong());
    QSqlQuery update{QSqlDatabase()};
    if (update.exec(sql))
        return true;
    // The statement holds the patient's text: only the error is logged.
    *failure = SqlText::errorText(update.lastError());
    qCWarning(lcReader, "Modification refusée par le serveur (table Alarmes, alarme %lld) : %s",
              r.values.at(AlarmTable::ID_Primkey).toLongLong(), qUtf8Printable(*failure));
    return false;
}

void AlarmListModel::readBack(int row)
{
    const QString sql = QLatin1String(AlarmPages::SelectAlarms) + QLatin1String(WhereKey)
                        + QString::number(
                            rows.at(row).values.at(AlarmTable::ID_Primkey).toLongLong());
    bool found = false;
    Row fresh;
    QSqlError failure;
    const bool ok = runRead(
        [&](QSqlError &readError) {
            QSqlQuery query{QSqlDatabase()};
            query.setForwardOnly(true);
            if (!query.exec(sql)) {
                readError = query.lastError();
                return false;
            }
            found = query.next();
            if (found)
                fresh = rowFrom(query);
            return true;
        },
        &failure);
    Row &r = rows[row];
    if (!ok) {
        // Written, but not read back: show what was written.
        qCWarning(lcReader, "Relecture de l'alarme modifiée impossible : %s",
                  qUtf8Printable(SqlText::errorText(failure)));
        const bool wasUnfiled = unfiledMark(r.values.at(AlarmTable::Alarm_valid));
        for (auto it = r.edits.cbegin(); it != r.edits.cend(); ++it)
            r.values[it.key()] = it.value();
        unfiledStored += int(unfiledMark(r.values.at(AlarmTable::Alarm_valid))) - int(wasUnfiled);
    } else if (found) {
        unfiledStored += int(unfiledMark(fresh.values.at(AlarmTable::Alarm_valid)))
                         - int(unfiledMark(r.values.at(AlarmTable::Alarm_valid)));
        r.values = fresh.values;
    } else {
        unfiledStored -= int(unfiledMark(r.values.at(AlarmTable::Alarm_valid)));
        listedKeys.remove(r.values.at(AlarmTable::ID_Primkey).toLongLong());
        beginRemoveRows(QModelIndex(), row, row);
        rows.remove(row);
        endRemoveRows();
        emit submitRefused(QStringLiteral("Cette alarme n'est plus enregistrée : elle a été "
                                          "effacée entre-temps, sans doute depuis un autre poste. "
                                          "Elle n'est plus dans la liste."));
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
    QString failure;
    bool ok = ensureConnection(&failure);
    if (!ok)
        qCWarning(lcReader, "Modification refusée : la base est injoignable (%s)",
                  qUtf8Printable(failure));
    // Rows from the last one, so that a row gone from the table can leave
    // the list without moving the others.
    for (const int row : std::as_const(edited)) {
        if (ok && writeRow(row, &failure)) {
            readBack(row);
            continue;
        }
        ok = false;
        // Drop the refused values: the row shows what the table holds.
        rows[row].edits.clear();
        emit dataChanged(index(row, AlarmTable::ID_Primkey),
                         index(row, AlarmTable::ColumnCount - 1));
    }
    if (!ok) {
        emit submitRefused(QStringLiteral("La modification n'a pas été enregistrée : le serveur "
                                          "l'a refusée. La ligne montre de nouveau ce qui est "
                                          "enregistré.\n%1")
                               .arg(failure));
    }
    return ok;
}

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
    rowOrder.column = column >= 0 && column < AlarmTable::ColumnCount ? column : -1;
    rowOrder.order = order;
    select();
}
