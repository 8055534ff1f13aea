// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_RECORDTABLES_H
#define ALARMES_RECORDTABLES_H

#include <QString>
#include <QVector>

// The host application's record tables as the filing writes them: each
// entry is a body row in RubriquesBlobs and a header row in RubriquesHead
// that names the body by its key. Only the columns declared here are
// written; the rest of the tables belongs to the host. The filing's
// statements take their column lists and values from these declarations.
namespace RecordTables {

extern const char *const BodyTable;
extern const char *const HeaderTable;
// The key of both tables, given by the server on insert (AUTO_INCREMENT).
extern const char *const KeyColumn;

// A column that the filing writes, and the value it writes there: SQL text,
// a '?' taking the place of one of the alarm's values.
struct Column
{
    const char *name;
    const char *value;
    // The header's reference to its body: the body's key, as text.
    bool bodyKey = false;
};

// Of the body: its key (given by the server), the document, the patient.
const QVector<Column> &bodyColumns();
// Of the header: its key, the patient, the constants that make it an
// "Alarme" entry, the day, the body's key as text (RbDate_RefBlobs_Primkey).
const QVector<Column> &headerColumns();

// "INSERT INTO table (names) ": the column names joined by ",".
QString insertInto(const char *table, const QVector<Column> &columns);
// The values of the columns joined by ",", the body's key written as
// bodyKey when one is given.
QString values(const QVector<Column> &columns, const char *bodyKey = nullptr);

} // namespace RecordTables

#endif
