// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/recordstore.h"

#include <QCryptographicHash>

#include "shared/fileddocument.h"
#include "shared/sqltext.h"

namespace RecordStore {

namespace {

QString placeholder(Input)
{
    return QStringLiteral("?");
}

// The SQL and the input list come from the same columns, so the nth "?" belongs to the nth input.
// bound() and written() both pair them by position alone.
Statement valuesInsert(const char *table, const QVector<RecordTables::Column> &columns)
{
    return {RecordTables::insertInto(table, columns) + QLatin1String("VALUES (")
                + RecordTables::values(columns, placeholder) + QLatin1Char(')'),
            RecordTables::inputs(columns)};
}

} // namespace

// The digest and the document are worked out from the text at each call, so they follow the unit's
// current text.
QString Unit::value(Input input) const
{
    switch (input) {
    case Input::Key:
        return QString::number(key);
    case Input::Day:
        return day;
    case Input::Patient:
        return patientId;
    case Input::Digest:
        return digest(text);
    case Input::Document:
        return FiledDocument::document(text);
    case Input::BodyKey:
        return bodyKey;
    }
    return QString();
}

// The key goes in bare, as a number: 42 is written 42. Every other input goes through
// SqlText::literal().
QString Unit::literal(Input input) const
{
    return input == Input::Key ? value(input) : SqlText::literal(value(input));
}

// The values follow the order of statement.inputs, one per input, as positional binding needs; an
// input listed twice is given twice.
QVariantList Unit::bound(const Statement &statement) const
{
    QVariantList values;
    for (const Input input : statement.inputs)
        values << (input == Input::Key ? QVariant(key) : SqlText::text(value(input)));
    return values;
}

const QVector<Input> &asReadInputs()
{
    static const QVector<Input> inputs = {Input::Day, Input::Patient, Input::Digest};
    return inputs;
}

const QVector<Input> &claimInputs()
{
    // The order is Key, Day, Patient, Digest: a statement using this list must have its
    // placeholders in that order.
    static const QVector<Input> inputs = QVector<Input>{Input::Key} + asReadInputs();
    return inputs;
}

const Statement &insertBody()
{
    static const Statement statement = valuesInsert(RecordTables::BodyTable,
                                                    RecordTables::bodyColumns());
    return statement;
}

const Statement &insertHeader()
{
    static const Statement statement = valuesInsert(RecordTables::HeaderTable,
                                                    RecordTables::headerColumns());
    return statement;
}

// Gives 32 lowercase hexadecimal digits, even for an empty text. The hash is taken over the UTF-8
// bytes, so a digest compared with it must use the same encoding and letter case.
QString digest(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString written(const Statement &statement, const RecordTables::Expression &expression)
{
    QString text;
    int used = 0;
    for (const QChar c : statement.sql) {
        // With the inputs Key and Day, "(?, ?)" becomes the expression for Key, then the one for
        // Day. Only the statement's own characters are scanned, so a "?" inside a substituted
        // value stays as it is. Once the inputs are used up, further "?" are copied unchanged.
        if (c == QLatin1Char('?') && used < statement.inputs.size())
            text += expression(statement.inputs.at(used++));
        else
            text += c;
    }
    return text;
}

} // namespace RecordStore
