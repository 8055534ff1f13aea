// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/birthdays.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

#include "shared/logging.h"
#include "shared/sqltext.h"

namespace {

const char *const PatientIndex = "IndexNomPrenom";

// The index's columns that the account may read, in the table's order.
const char *const SelectIndexColumns =
    "SELECT COLUMN_NAME, DATA_TYPE, ORDINAL_POSITION FROM information_schema.COLUMNS "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'IndexNomPrenom' ORDER BY ORDINAL_POSITION";
enum IndexColumn { IndexColumnName, IndexColumnType, IndexColumnPosition };

// The identifier and the birth date of the patients named: %1 the
// identifier's column, %2 the date's, %3 the table, %4 the identifiers as
// literals.
const char *const SelectBirthDays = "SELECT %1, %2 FROM %3 WHERE %1 IN (%4)";
enum DayColumn { DayPatient, DayValue };

// Patients asked in one statement at most.
const int IdsPerStatement = 500;

// The identifier's and the names' places: the date comes after them.
const int NamedColumns = 3;

QString quotedIdentifier(const QString &name)
{
    QString doubled = name;
    doubled.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + doubled + QLatin1Char('`');
}

} // namespace

bool BirthDays::findColumns(Session &session, QSqlError &error)
{
    QSqlQuery query{session.database()};
    query.setForwardOnly(true);
    if (!query.exec(QLatin1String(SelectIndexColumns))) {
        error = query.lastError();
        return false;
    }
    idColumn.clear();
    dayColumn.clear();
    // Without the right to read the index, the account sees none of its
    // columns: no date.
    while (query.next()) {
        const int position = query.value(IndexColumnPosition).toInt();
        const QString name = query.value(IndexColumnName).toString();
        if (position == 1)
            idColumn = quotedIdentifier(name);
        else if (position > NamedColumns && dayColumn.isEmpty()
                 && query.value(IndexColumnType)
                            .toString()
                            .compare(QLatin1String("date"), Qt::CaseInsensitive)
                        == 0)
            dayColumn = quotedIdentifier(name);
    }
    if (idColumn.isEmpty() || dayColumn.isEmpty()) {
        qCInfo(lcReader, "Dates de naissance des patients non lues : l'index des patients n'en a "
                         "pas, ou le compte n'a pas le droit de le lire");
        idColumn.clear();
        dayColumn.clear();
    }
    columnsFound = true;
    generation = session.generation();
    return true;
}

bool BirthDays::readDays(Session &session, const QStringList &ids, QSqlError &error)
{
    QStringList literals;
    literals.reserve(ids.size());
    for (const QString &id : ids)
        literals << SqlText::literal(id);
    QSqlQuery query{session.database()};
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(SelectBirthDays)
                        .arg(idColumn, dayColumn, QLatin1String(PatientIndex),
                             literals.join(QLatin1Char(','))))) {
        error = query.lastError();
        return false;
    }
    while (query.next()) {
        const QDate day = query.value(DayValue).toDate();
        if (day.isValid())
            days.insert(query.value(DayPatient).toString(), day);
    }
    return true;
}

DbResult<void> BirthDays::read(Session &session, const QStringList &patientIds)
{
    QStringList wanted;
    for (const QString &id : patientIds) {
        if (!id.isEmpty() && !asked.contains(id)) {
            asked.insert(id);
            wanted << id;
        }
    }
    if (wanted.isEmpty())
        return {};
    DbResult<void> read = session.runRead([&](QSqlError &error) {
        if ((!columnsFound || generation != session.generation()) && !findColumns(session, error))
            return false;
        for (int from = 0; !dayColumn.isEmpty() && from < wanted.size(); from += IdsPerStatement) {
            if (!readDays(session, wanted.mid(from, IdsPerStatement), error))
                return false;
        }
        return true;
    });
    if (read)
        return read;
    qCWarning(lcReader, "Dates de naissance des patients non lues : %s",
              qUtf8Printable(read.error().text()));
    if (read.kind() == DbFailure::Unreachable) {
        // Asked again at the next read.
        for (const QString &id : std::as_const(wanted))
            asked.remove(id);
        return read;
    }
    // Refused (a right taken back, a column gone): the patients are shown
    // without their dates, and not asked again.
    idColumn.clear();
    dayColumn.clear();
    return {};
}
