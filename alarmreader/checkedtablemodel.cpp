// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/checkedtablemodel.h"

#include <QBrush>
#include <QCollator>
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

// The whole list in one statement, the columns in the order of
// AlarmTable::Column; the condition follows " WHERE ".
const char *const SelectAlarms =
    "SELECT ID_Primkey, TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos, "
    "Alarm_valid FROM Alarmes";
// Followed by "column = value" pairs, then the row's key.
const char *const UpdateAlarm = "UPDATE Alarmes SET ";
// Completed with the key as a number. Both the UPDATE and the read-back of a single row end with
// it.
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
    // The time of a date-time is dropped, so that a DATETIME value compares and is written as a
    // plain day.
    switch (value.userType()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::QString:
        // " 2026-03-15 " gives 15 March 2026. "15/03/2026" is not in ISO form and gives an invalid
        // date.
        return QDate::fromString(value.toString().trimmed(), Qt::ISODate);
    default:
        return QDate();
    }
}

// Tells a value of a date type, even an invalid one, from a text. dayOf() alone cannot, since it
// returns an invalid date for both an invalid QDate and a text that is no day.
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
    // This test comes after the one for text, so a null QString has already been written as the
    // empty text.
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
        // A bool goes through here too: true is written as 1 and false as 0.
        return QString::number(value.toLongLong());
    default:
        return SqlText::literal(value.toString());
    }
}

// Ascending comparison of two cells of a column: empty cells first.
int compareCells(int column, const QVariant &a, const QVariant &b, const QCollator &collator)
{
    // NULL and the empty text count as the same emptiness, so they sort together.
    const bool aEmpty = a.isNull() || (a.userType() == QMetaType::QString && a.toString().isEmpty());
    const bool bEmpty = b.isNull() || (b.userType() == QMetaType::QString && b.toString().isEmpty());
    // With only a empty this gives 0 - 1 = -1, so a comes first. With both empty it gives 0, and
    // the sort leaves them in the server's order.
    if (aEmpty || bEmpty)
        return int(bEmpty) - int(aEmpty);
    switch (column) {
    case AlarmTable::ID_Primkey:
    case AlarmTable::Alarm_valid: {
        // Compared rather than subtracted: the difference of two 64-bit values could overflow.
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case AlarmTable::Alarm_Date:
    case AlarmTable::Alarm_AlarmDate: {
        const QDate x = dayOf(a);
        const QDate y = dayOf(b);
        // A cell that holds something other than a day sorts after the empty cells and before the
        // real days.
        if (x.isValid() != y.isValid())
            return x.isValid() ? 1 : -1;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        // Follows the collator set up in sortRows(): case is ignored and digits compare as
        // numbers, so "Lit 2" comes before "lit 10".
        return collator.compare(a.toString(), b.toString());
    }
}

} // namespace

QDate CheckedTableModel::firstDay()
{
    return QDate(1900, 1, 1);
}

QDate CheckedTableModel::lastDay()
{
    return QDate(2199, 12, 31);
}

CheckedTableModel::CheckedTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Takes effect at the next select(); the rows already listed stay as they are.
void CheckedTableModel::setFilter(const QString &sqlCondition)
{
    condition = sqlCondition;
}

// Relies on the query selecting its columns in the order of AlarmTable::Column, as SelectAlarms
// does. The row starts without edits and at position 0; select() gives it its real position.
CheckedTableModel::Row CheckedTableModel::rowFrom(const QSqlQuery &query)
{
    Row row;
    row.values.reserve(AlarmTable::ColumnCount);
    for (int column = 0; column < AlarmTable::ColumnCount; ++column)
        row.values.append(query.value(column));
    return row;
}

// Replaces the whole list, so edits not yet submitted are lost. The rows are gathered aside and
// swapped in within one model reset, so a view does not see a half-read list.
bool CheckedTableModel::select()
{
    QString sql = QLatin1String(SelectAlarms);
    if (!condition.isEmpty())
        sql += QLatin1String(" WHERE ") + condition;

    QVector<Row> fresh;
    QSqlError failure;
    // A read may be sent again: on a lost session it is, once, on a new one.
    const bool ok = runRead(
        [&](QSqlError &readError) {
            // This function may run a second time after a lost session; rows from the first
            // attempt would otherwise be listed twice.
            fresh.clear();
            // An invalid QSqlDatabase makes the query use the default connection. The query is
            // created inside the function so that a second attempt gets the connection as
            // reopened.
            QSqlQuery query{QSqlDatabase()};
            query.setForwardOnly(true);
            if (!query.exec(sql)) {
                readError = query.lastError();
                return false;
            }
            while (query.next()) {
                Row row = rowFrom(query);
                // Numbers the rows 0, 1, 2... as the server returns them. sortRows() goes back to
                // that order by this number, and sort() recognises a row by it after a move.
                row.serverPosition = fresh.size();
                fresh.append(row);
            }
            return true;
        },
        &failure);
    if (!ok) {
        qCWarning(lcReader, "Lecture de la liste des alarmes impossible : %s",
                  qUtf8Printable(SqlText::errorText(failure)));
        fresh.clear();
    }

    beginResetModel();
    rows = fresh;
    // Applies the column and direction last given to sort(), so reading again keeps the order the
    // user chose.
    sortRows(rows);
    read = ok;
    error = ok ? QSqlError() : failure;
    endResetModel();
    return ok;
}

// Takes the values as read, leaving pending edits aside. A patient with several alarms appears
// once per alarm.
QList<QString> CheckedTableModel::patientIds() const
{
    QList<QString> ids;
    ids.reserve(rows.size());
    for (const Row &row : rows)
        ids.append(row.values.at(AlarmTable::Alarm_IDDos).toString());
    return ids;
}

// The cell as the user sees it: the pending edit if there is one, otherwise the value read.
// Display, lateness and the filed mark go through here, so they follow an edit before it is
// submitted.
QVariant CheckedTableModel::value(int row, int column) const
{
    const Row &r = rows.at(row);
    const auto edited = r.edits.constFind(column);
    return edited != r.edits.constEnd() ? edited.value() : r.values.at(column);
}

bool CheckedTableModel::isFiled(int row) const
{
    // Only the integer value 1 counts as filed.
    const QVariant mark = value(row, AlarmTable::Alarm_valid);
    bool isNumber = false;
    // NULL and a text that is no number do not count as filed. The conversion also accepts the
    // text "1", which an editor may hand over.
    return !mark.isNull() && mark.toLongLong(&isNumber) == 1 && isNumber;
}

bool CheckedTableModel::isLate(int row) const
{
    const QDate due = dayOf(value(row, AlarmTable::Alarm_Date));
    // An alarm due today is not late yet: on 15 March, one due on the 14th is late and one due on
    // the 15th is not. An alarm without a valid day is never late.
    return due.isValid() && due < QDate::currentDate() && !isFiled(row);
}

int CheckedTableModel::unfiledCount() const
{
    int count = 0;
    for (int row = 0; row < rows.size(); ++row) {
        if (!isFiled(row))
            ++count;
    }
    return count;
}

bool CheckedTableModel::isDirty() const
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const Row &row) { return !row.edits.isEmpty(); });
}

int CheckedTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : rows.size();
}

int CheckedTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : AlarmTable::ColumnCount;
}

QVariant CheckedTableModel::data(const QModelIndex &index, int role) const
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
        // Leaves the switch for the empty QVariant at the end, with which the view keeps its own
        // default look.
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

QVariant CheckedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Each column is headed by its name in the table.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < AlarmTable::ColumnCount)
        return QString::fromLatin1(AlarmTable::columnName(AlarmTable::Column(section)));
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The key stays read-only. setData() checks this flag, so edits never holds ID_Primkey and
// writeRow() can rely on the key as read.
Qt::ItemFlags CheckedTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() != AlarmTable::ID_Primkey)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void CheckedTableModel::refuseLater(const QString &explanation)
{
    // Said once the editor has closed: a box inside the editor's commit
    // would take its focus and have it commit again.
    QMetaObject::invokeMethod(
        this, [this, explanation] { emit submitRefused(explanation); }, Qt::QueuedConnection);
}

// Keeps the new value in the row's edits without contacting the server; submit() writes it later.
// Returns true as well when the value changes nothing, and false when the cell cannot be edited or
// the day is refused.
bool CheckedTableModel::setData(const QModelIndex &index, const QVariant &newValue, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rows.size()
        || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = index.row();
    const int column = index.column();

    if (column == AlarmTable::Alarm_Date) {
        const QDate day = dayOf(newValue);
        // Refuses a date value that is invalid, and a day outside the range. Both bounds are
        // accepted: 01/01/1900 passes, 31/12/1899 does not.
        if ((isDateValue(newValue) && !day.isValid())
            || (day.isValid() && (day < firstDay() || day > lastDay()))) {
            // With no day to print, the word fills the same place in the sentence: "La date tapée
            // n'a pas été enregistrée".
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
    // Nullness is compared as well, because a null value can compare equal to an empty text or a
    // zero, and replacing one by the other is a real change.
    if (newValue == current && newValue.isNull() == current.isNull())
        return true;
    // Going back to the value read cancels the edit. A mark changed from 0 to 1 and then to 0
    // again leaves the row clean, and submit() sends nothing for it.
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

// Writes the edited columns alone, so changes made elsewhere to the row's other columns are not
// overwritten. The row must have at least one edit, or the SET list would be empty; submit() sees
// to that. Marking alarm 42 as filed sends "UPDATE Alarmes SET Alarm_valid = 1 WHERE ID_Primkey =
// 42".
bool CheckedTableModel::writeRow(int row, QString *failure)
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
    // Success means that the server accepted the statement, even if no row has this key any more.
    // readBack() finds out whether the row still exists.
    if (update.exec(sql))
        return true;
    // The statement holds the patient's text: only the error is logged.
    *failure = SqlText::errorText(update.lastError());
    qCWarning(lcReader, "Modification refusée par le serveur (table Alarmes, alarme %lld) : %s",
              r.values.at(AlarmTable::ID_Primkey).toLongLong(), qUtf8Printable(*failure));
    return false;
}

// Reads the row again after a successful write, since the server may store a value in another form
// than the one sent. Ends in one of three ways: the row takes the stored values, keeps those
// written if the reading fails, or leaves the list if it is gone.
void CheckedTableModel::readBack(int row)
{
    // The list's own condition is left out: a row that no longer meets it after the edit, such as
    // one just filed, stays listed until the next select().
    const QString sql = QLatin1String(SelectAlarms) + QLatin1String(WhereKey)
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
        for (auto it = r.edits.cbegin(); it != r.edits.cend(); ++it)
            r.values[it.key()] = it.value();
    } else if (found) {
        // Replaces the values alone: serverPosition must survive, since fresh carries 0. The row
        // is not sorted again either, so it does not jump away after an edit.
        r.values = fresh.values;
    } else {
        // r refers to the element being removed, so this branch returns without using it again.
        beginRemoveRows(QModelIndex(), row, row);
        rows.remove(row);
        endRemoveRows();
        emit submitRefused(QStringLiteral("Cette alarme n'est plus enregistrée : elle a été "
                                          "effacée entre-temps, sans doute depuis un autre poste. "
                                          "Elle n'est plus dans la liste."));
        return;
    }
    // Cleared after the loop above, which needs the edits when the reading failed.
    r.edits.clear();
    emit dataChanged(index(row, AlarmTable::ID_Primkey), index(row, AlarmTable::ColumnCount - 1));
}

// Writes the edited rows one statement at a time, without a common transaction. Rows written
// before a refusal stay written; the refused row and those after it lose their edits.
bool CheckedTableModel::submit()
{
    QList<int> edited;
    // Collected from the bottom up. With rows 7 and 3 edited, removing row 7 in readBack() leaves
    // row 3 at its index; the other way round, row 7 would have become row 6.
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
        // Stops the writing: ok is tested before writeRow(), so the remaining edited rows are not
        // sent, and failure keeps the first error for the message.
        ok = false;
        // Drop the refused values: the row shows what the table holds.
        rows[row].edits.clear();
        emit dataChanged(index(row, AlarmTable::ID_Primkey),
                         index(row, AlarmTable::ColumnCount - 1));
    }
    // Emitted once, after every row has been put back, so a slot that opens a box finds the list
    // already showing the stored values.
    if (!ok) {
        emit submitRefused(QStringLiteral("La modification n'a pas été enregistrée : le serveur "
                                          "l'a refusée. La ligne montre de nouveau ce qui est "
                                          "enregistré.\n%1")
                               .arg(failure));
    }
    return ok;
}

// Drops the pending edits without asking the server: the values last read are still in the row.
void CheckedTableModel::revert()
{
    for (int row = 0; row < rows.size(); ++row) {
        if (!rows.at(row).edits.isEmpty()) {
            rows[row].edits.clear();
            emit dataChanged(index(row, AlarmTable::ID_Primkey),
                             index(row, AlarmTable::ColumnCount - 1));
        }
    }
}

void CheckedTableModel::sortRows(QVector<Row> &list) const
{
    // Any column outside the table, -1 included, means the server's order. Positions differ from
    // row to row, so a plain sort is enough.
    if (sortColumn < 0 || sortColumn >= AlarmTable::ColumnCount) {
        std::sort(list.begin(), list.end(),
                  [](const Row &a, const Row &b) { return a.serverPosition < b.serverPosition; });
        return;
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    const int column = sortColumn;
    const bool descending = sortOrder == Qt::DescendingOrder;
    // Sorts by what the cell shows, pending edit included, as value() does. value() itself takes a
    // row number in rows, which is of no use while the list is being reordered.
    auto cell = [column](const Row &row) {
        const auto edited = row.edits.constFind(column);
        return edited != row.edits.constEnd() ? edited.value() : row.values.at(column);
    };
    // Equal cells keep the server's order, in both directions.
    std::stable_sort(list.begin(), list.end(), [&](const Row &a, const Row &b) {
        const int c = compareCells(column, cell(a), cell(b), collator);
        // Descending order swaps the test instead of reversing the sorted list, which would also
        // reverse equal cells. Equal cells give false both ways, as a sort comparison must.
        return descending ? c > 0 : c < 0;
    });
}

// Remembers the order for later calls of select(), then moves the rows and redirects the
// persistent indexes. Pending edits travel with their row.
void CheckedTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;

    // Must come before any row moves: views store what they want kept as persistent indexes in
    // answer to this signal, and the list of them is taken just below.
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(),
                                QAbstractItemModel::VerticalSortHint);
    // The view's current row and selection follow their alarm.
    const QModelIndexList before = persistentIndexList();
    QVector<int> positions;
    positions.reserve(before.size());
    // Notes which alarm each index points at, while the row numbers are still the old ones.
    for (const QModelIndex &index : before)
        positions.append(rows.at(index.row()).serverPosition);

    sortRows(rows);

    // Rebuilt from the sorted rows. Positions stay unique even after readBack() has removed a row,
    // which merely leaves a gap in the numbering.
    QHash<int, int> rowOfPosition;
    for (int row = 0; row < rows.size(); ++row)
        rowOfPosition.insert(rows.at(row).serverPosition, row);
    QModelIndexList after;
    after.reserve(before.size());
    // For example, an index on row 0 whose alarm has position 5 moves to row 3 if that alarm is
    // now there. The column is unchanged, and after keeps the order of before, as
    // changePersistentIndexList() pairs them by place.
    for (int i = 0; i < before.size(); ++i)
        after.append(index(rowOfPosition.value(positions.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
}
