// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/recordtables.h"

#include <QStringList>

namespace RecordTables {

// Keeps the columns of the two record tables as ordered lists and turns a list into the pieces of
// an INSERT. insertInto() and values() walk the list in the same order, so names and values pair
// up by position only when both get the same list. Reordering a list also reorders its '?' marks,
// and the caller's bindings with them.
const char *const BodyTable = "RubriquesBlobs";
const char *const HeaderTable = "RubriquesHead";
const char *const KeyColumn = "RbDate_PrimKey";

const QVector<Column> &bodyColumns()
{
    static const QVector<Column> columns = {
        {KeyColumn, "NULL"},
        {"RbDate_DataRub", "?"},
        {"RbDate_IDDos", "?"},
    };
    return columns;
}

const QVector<Column> &headerColumns()
{
    static const QVector<Column> columns = {
        {KeyColumn, "NULL"},
        {"RbDate_IDDos", "?"},
        {"RbDate_TypeRub", "20030000"},
        {"RbDate_NomDate", "'Alarme'"},
        {"RbDate_SubTypeRub", "NULL"},
        {"RbDate_Date", "?"},
        {"RbDate_CreateUser", "'admin'"},
        {"RbDate_CreateSignUser", "'admin'"},
        {"RbDate_Duree", "0"},
        {"RbDate_Ref_NumDoss", "0"},
        {"RbDate_RefBlobs_Primkey", "?", true},
    };
    return columns;
}

QString insertInto(const char *table, const QVector<Column> &columns)
{
    QStringList names;
    for (const Column &column : columns)
        names << QLatin1String(column.name);
    return QStringLiteral("INSERT INTO %1 (%2) ")
        .arg(QLatin1String(table), names.join(QLatin1Char(',')));
}

QString values(const QVector<Column> &columns, const char *bodyKey)
{
    QStringList values;
    // For bodyColumns() this gives "NULL,?,?". For headerColumns(), a bodyKey replaces the last
    // '?', leaving two to bind instead of three: the patient, then the day.
    for (const Column &column : columns)
        values << QLatin1String(column.bodyKey && bodyKey ? bodyKey : column.value);
    return values.join(QLatin1Char(','));
}

} // namespace RecordTables
