// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/recordtables.h"

#include <QStringList>

namespace RecordTables {

// Declares each column beside what is written there, so that one list yields both halves of an
// insert: insertInto() writes the names, values() the matching SQL, and inputs() tells what to
// bind. All three follow the declared order, which keeps names, values and bound inputs aligned.
const char *const BodyTable = "RubriquesBlobs";
const char *const HeaderTable = "RubriquesHead";
const char *const KeyColumn = "RbDate_PrimKey";

const QVector<Column> &bodyColumns()
{
    // An explicit NULL makes the server assign the AUTO_INCREMENT key.
    static const QVector<Column> columns = {
        {KeyColumn, "NULL"},
        {"RbDate_DataRub", Input::Document},
        {"RbDate_IDDos", Input::Patient},
    };
    return columns;
}

const QVector<Column> &headerColumns()
{
    // With '?' for each input, values() gives
    // NULL,?,20030000,'Alarme',NULL,?,'admin','admin',0,0,? and inputs() gives Patient, Day,
    // BodyKey.
    static const QVector<Column> columns = {
        {KeyColumn, "NULL"},
        {"RbDate_IDDos", Input::Patient},
        {"RbDate_TypeRub", "20030000"},
        {"RbDate_NomDate", "'Alarme'"},
        {"RbDate_SubTypeRub", "NULL"},
        {"RbDate_Date", Input::Day},
        {"RbDate_CreateUser", "'admin'"},
        {"RbDate_CreateSignUser", "'admin'"},
        {"RbDate_Duree", "0"},
        {"RbDate_Ref_NumDoss", "0"},
        {"RbDate_RefBlobs_Primkey", Input::BodyKey},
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

QString values(const QVector<Column> &columns, const Expression &expression)
{
    QStringList values;
    // Constants go in verbatim, so a text constant must carry its own SQL quotes.
    for (const Column &column : columns)
        values << (column.constant ? QString::fromLatin1(column.constant)
                                   : expression(column.input));
    return values.join(QLatin1Char(','));
}

QVector<Input> inputs(const QVector<Column> &columns)
{
    QVector<Input> inputs;
    for (const Column &column : columns) {
        // A constant takes no '?': listing it would shift the later values to wrong placeholders.
        if (!column.constant)
            inputs.append(column.input);
    }
    return inputs;
}

} // namespace RecordTables
