// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_RECORDSTORE_H
#define ALARMES_RECORDSTORE_H

#include <QString>
#include <QVariant>
#include <QVector>

#include "alarmreader/recordtables.h"

// The filing unit, declared once: what one alarm becomes in the patient's
// record (a body in RubriquesBlobs, a header in RubriquesHead naming it) and
// the claim of its row of Alarmes, each statement with the unit's values it
// takes, in the order of its '?'. The one-by-one walk binds these values to
// the prepared statements, the requests of many alarms write them as
// literals or as columns of the guard table, and the benchmark's plain C
// client sends the same statements with the same values.
namespace RecordStore {

using RecordTables::Input;

// One statement of the unit: its SQL text, with a '?' for each of its
// inputs, in order.
struct Statement
{
    QString sql;
    QVector<Input> inputs;
};

// The values of one alarm's unit, as text.
struct Unit
{
    qlonglong key = 0;
    // "yyyy-MM-dd".
    QString day;
    QString patientId;
    // The alarm's text as read.
    QString text;
    // Known once the body is written.
    QString bodyKey;

    // One of the values: the key in decimal, the digest and the document
    // made from the text.
    QString value(Input input) const;
    // The value as an SQL literal that no text can change, the key as a
    // number.
    QString literal(Input input) const;
    // The values of the statement's '?', in order, to bind: the key as a
    // number, the others as text.
    QVariantList bound(const Statement &statement) const;
};

// The inputs of the condition that takes an alarm only as it was read: the
// day it is due by, its patient, the digest of its text.
const QVector<Input> &asReadInputs();
// The inputs of the claim of the alarm as read: its key, then asReadInputs().
const QVector<Input> &claimInputs();

// The body's and the header's inserts, a '?' for each input.
const Statement &insertBody();
const Statement &insertHeader();

// The digest of a text that the claim compares with the row's: MD5 of its
// UTF-8, in lower-case hexadecimal.
QString digest(const QString &text);

// The statement's text with each '?' replaced, in order, by the expression
// of its input: the statements have no other '?'.
QString written(const Statement &statement, const RecordTables::Expression &expression);

} // namespace RecordStore

#endif
