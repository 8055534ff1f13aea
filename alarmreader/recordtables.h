// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_RECORDTABLES_H
#define ALARMES_RECORDTABLES_H

#include <QString>
#include <QVector>

#include <functional>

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

// A value of the alarm's unit that a statement takes (RecordStore::Unit).
enum class Input {
    // The alarm's key.
    Key,
    // The day of the filing, as "yyyy-MM-dd".
    Day,
    // The patient's identifier.
    Patient,
    // The digest of the alarm's text as read.
    Digest,
    // The document that the body holds: the alarm's text made an entry.
    Document,
    // The key the server gave the body, as text: the header's reference.
    BodyKey
};

// A column that the filing writes, and what it writes there: SQL text that
// is the same for every entry, or one of the unit's values.
struct Column
{
    Column(const char *name, const char *constant)
        : name(name),
          constant(constant)
    {
    }
    Column(const char *name, Input input)
        : name(name),
          input(input)
    {
    }
    const char *name;
    // Null for a column that takes the unit's value `input`.
    const char *constant = nullptr;
    Input input = Input::Key;
};

// Of the body: its key (given by the server), the document, the patient.
const QVector<Column> &bodyColumns();
// Of the header: its key, the patient, the constants that make it an
// "Alarme" entry, the day, the body's key as text (RbDate_RefBlobs_Primkey).
const QVector<Column> &headerColumns();

// The SQL text that stands for one of the unit's values in a statement: a
// '?' to bind, a literal, a column of another table.
using Expression = std::function<QString(Input)>;

// "INSERT INTO table (names) ": the column names joined by ",".
QString insertInto(const char *table, const QVector<Column> &columns);
// The values of the columns joined by ",": the constants as declared, the
// unit's values as `expression` writes them.
QString values(const QVector<Column> &columns, const Expression &expression);
// The unit's values that the columns take, in their order.
QVector<Input> inputs(const QVector<Column> &columns);

} // namespace RecordTables

#endif
