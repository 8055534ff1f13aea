// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmrows.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/sqltext.h"

namespace {

const char *const DayFormat = "dd/MM/yyyy";

// The one value of a count.
constexpr int Counted = 0;

// Looks at the type held, not at its validity: an invalid QDate is still a date value, which is
// how dayRefusal tells a bad date from no date at all.
bool isDateValue(const QVariant &value)
{
    return value.userType() == QMetaType::QDate || value.userType() == QMetaType::QDateTime;
}

// The row's columns read by their names, in table order.
AlarmRows::Values valuesOf(const QSqlQuery &query)
{
    // Makes a reader for a single row; readPage keeps one for its whole page instead.
    return AlarmStore::RowReader(query.record()).values(query);
}

} // namespace

namespace AlarmRows {

QDate firstDay()
{
    // Both bounds are themselves accepted: dayRefusal refuses only what lies before this day or
    // after lastDay().
    return QDate(1900, 1, 1);
}

QDate lastDay()
{
    return QDate(2199, 12, 31);
}

QDate dayOf(const QVariant &value)
{
    // The type decides, not what Qt could convert: a number or a null value gives an invalid day.
    // A date with a time loses the time. The text " 2026-03-15 " is read once trimmed, while
    // "15/03/2026" gives an invalid day.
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

DbResult<Page> readPage(Session &session, const AlarmFilter &filter, const AlarmOrder &order,
                        const AlarmPages::Cursor *after, bool countUnfiled)
{
    QString sql = AlarmPages::pageStatement(filter, order, after);
    // The count travels with the first page: one exchange with the server.
    if (countUnfiled)
        sql += QLatin1Char(';') + AlarmPages::unfiledCountStatement(filter);
    Page page;
    // A read may be sent again: on a lost session it is, once, on a new one.
    const DbResult<void> read = session.runRead([&](QSqlError &readError) {
        // This body may run a second time, on a new session: rows kept from a first attempt cut
        // short would be listed twice.
        page.rows.clear();
        QSqlQuery query{session.database()};
        // Must be set before exec(). The rows are read once, in order, so Qt need not keep them
        // for going back.
        query.setForwardOnly(true);
        if (!query.exec(sql)) {
            readError = query.lastError();
            return false;
        }
        page.rows.reserve(AlarmPages::PageSize);
        const AlarmStore::RowReader row(query.record());
        while (query.next())
            page.rows.append(row.values(query));
        // The count is the second result of the request: it is reached only after the page's rows,
        // with nextResult(), then next() for its single row. Without it the whole read fails, even
        // though the rows were received.
        if (countUnfiled) {
            if (!query.nextResult() || !query.next()) {
                readError = query.lastError();
                return false;
            }
            page.unfiled = query.value(Counted).toInt();
        }
        return true;
    });
    if (read)
        return page;
    // The cursor only changes the message here: the log tells a list that did not open from one
    // that could not be continued.
    if (after)
        qCWarning(lcReader, "Lecture de la suite de la liste des alarmes impossible : %s",
                  qUtf8Printable(read.error().text()));
    else
        qCWarning(lcReader, "Lecture de la liste des alarmes impossible : %s",
                  qUtf8Printable(read.error().text()));
    return read.error();
}

DbResult<Rest> readRest(Session &session, const AlarmFilter &filter, const AlarmOrder &order,
                        const AlarmPages::Cursor &after, int listed,
                        const std::function<bool(int, int)> &progress)
{
    // The count only sizes the progress: a list not counted is still read.
    const DbResult<qlonglong> counted = count(session, filter);
    // When the count fails, the total starts at the rows already listed and grows with the
    // reading, through the qMax below.
    const int total = counted ? int(counted.value()) : listed;
    Rest rest;
    AlarmPages::Cursor cursor = after;
    for (;;) {
        const int read = listed + int(rest.rows.size());
        // Alarms may be added after the count: with 250 counted and 260 read, progress is told 260
        // of 260, never more than the total.
        if (progress && !progress(read, qMax(total, read))) {
            // Stopping is not a failure: the caller gets the pages read so far and must look at
            // this flag to know that the list is incomplete.
            rest.stopped = true;
            return rest;
        }
        const DbResult<Page> page = readPage(session, filter, order, &cursor, false);
        if (!page)
            return page.error();
        rest.rows += page->rows;
        // A page that is not full is the last one. When the rows end exactly on a full page, one
        // more read returns an empty page and ends the loop here, before constLast(), which needs
        // at least one row.
        if (page->rows.size() < AlarmPages::PageSize)
            break;
        // The next page starts from the last row received, so the cursor has to be made with the
        // same order as the pages.
        cursor = AlarmPages::cursorAfter(order, page->rows.constLast());
    }
    // The last call gives the same number twice, so that the progress ends full even if the count
    // was wrong or failed. Its answer is ignored, as nothing is left to stop.
    const int read = listed + int(rest.rows.size());
    if (progress)
        progress(read, read);
    return rest;
}

DbResult<qlonglong> countOf(Session &session, const QString &statement)
{
    qlonglong counted = 0;
    const DbResult<void> read = session.runRead([&](QSqlError &readError) {
        QSqlQuery query{session.database()};
        // A statement that returns no row counts as a failure, not as zero.
        if (!query.exec(statement) || !query.next()) {
            readError = query.lastError();
            return false;
        }
        counted = query.value(Counted).toLongLong();
        return true;
    });
    if (!read)
        return read.error();
    return counted;
}

DbResult<qlonglong> count(Session &session, const AlarmFilter &filter)
{
    return countOf(session, AlarmPages::countStatement(filter));
}

DbResult<void> readyToWrite(Session &session)
{
    // Called ahead of write(), which does not reopen a session by itself.
    DbResult<void> ready = session.ensure();
    if (!ready)
        qCWarning(lcReader, "Modification refusée : la base est injoignable (%s)",
                  qUtf8Printable(ready.error().text()));
    return ready;
}

// Goes straight to the database rather than through runRead, which may send a statement again:
// after a lost connection, nobody knows whether the first one was carried out. The number of rows
// changed is not checked, so success does not prove that the alarm still exists; readBack tells.
DbResult<void> write(Session &session, qlonglong key, const QHash<int, QVariant> &edits)
{
    AlarmStore::ColumnValues values;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        values.append({AlarmTable::Column(it.key()), it.value()});
    const QString sql = AlarmStore::updateAlarm(key, values);
    QSqlQuery update{session.database()};
    if (update.exec(sql))
        return {};
    // The statement holds the patient's text: only the error is logged.
    const DbError refused = DbError::from(update.lastError());
    qCWarning(lcReader, "Modification refusée par le serveur (table Alarmes, alarme %lld) : %s",
              key, qUtf8Printable(refused.text()));
    return refused;
}

DbResult<Stored> readBack(Session &session, qlonglong key)
{
    const QString sql = AlarmStore::selectAlarm(key);
    Stored stored;
    const DbResult<void> read = session.runRead([&](QSqlError &readError) {
        QSqlQuery query{session.database()};
        query.setForwardOnly(true);
        if (!query.exec(sql)) {
            readError = query.lastError();
            return false;
        }
        // An alarm that is gone is a successful read with found false and no values; only a
        // statement that fails is an error.
        stored.found = query.next();
        if (stored.found)
            stored.values = valuesOf(query);
        return true;
    });
    if (read)
        return stored;
    qCWarning(lcReader, "Relecture de l'alarme modifiée impossible : %s",
              qUtf8Printable(read.error().text()));
    return read.error();
}

QSqlError listError(const DbError &failure)
{
    // With no explanation, the server's own error is kept whole, with its type and code.
    if (failure.explanation.isEmpty())
        return failure.error;
    return QSqlError(failure.explanation, failure.explanation, QSqlError::ConnectionError);
}

QString dayRefusal(const QVariant &value)
{
    const QDate day = dayOf(value);
    // Two cases are refused: a date value that is no real day, and a day out of range. 31/12/1899
    // is refused and 01/01/1900 accepted. A null value falls in neither case and passes.
    if (!(isDateValue(value) && !day.isValid())
        && !(day.isValid() && (day < firstDay() || day > lastDay())))
        return QString();
    // Without a valid day to show, the sentence reads "La date tapée n'a pas été enregistrée".
    const QString typed = day.isValid() ? day.toString(QLatin1String(DayFormat))
                                        : QStringLiteral("tapée");
    qCWarning(lcReader, "Modification refusée : date hors limites (%s)", qUtf8Printable(typed));
    return QStringLiteral("La date %1 n'a pas été enregistrée : le jour d'une alarme "
                          "doit tomber entre le %2 et le %3. La case montre de "
                          "nouveau ce qui est enregistré.\n\nTapez le jour sous la "
                          "forme jj/mm/aaaa, par exemple 15/03/2026, ou choisissez-"
                          "le dans le calendrier (flèche au bout de la case).")
        .arg(typed, firstDay().toString(QLatin1String(DayFormat)),
             lastDay().toString(QLatin1String(DayFormat)));
}

QString writeRefusal(const QString &failure)
{
    // The text says that the row shows the stored values again, so the row has to be restored
    // before the user reads it.
    return QStringLiteral("La modification n'a pas été enregistrée : le serveur "
                          "l'a refusée. La ligne montre de nouveau ce qui est "
                          "enregistré.\n%1")
        .arg(failure);
}

QString goneRefusal()
{
    // To be shown once the row has left the list, as its last sentence says.
    return QStringLiteral("Cette alarme n'est plus enregistrée : elle a été "
                          "effacée entre-temps, sans doute depuis un autre poste. "
                          "Elle n'est plus dans la liste.");
}

} // namespace AlarmRows
