// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SQLTEXT_H
#define ALARMES_SQLTEXT_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "shared/logging.h"

class QSqlQuery;
class QSqlError;

namespace SqlText {

// A text value to bind: never NULL, an empty or null string is bound as
// the empty text.
QVariant text(const QString &value);

// The text as a literal of a plain statement: "_utf8mb4 X'...'" with the
// hexadecimal digits of its UTF-8 bytes, so that no character of it can end
// the literal or change the statement, whatever the server's SQL mode
// (backslashes and quotes included). A null text gives the empty text.
QString literal(const QString &value);

// A value as a literal of a plain statement: a text (a null one too) as
// literal(), NULL for another null value, a day as literal() of its
// dayText(), an integer as its digits, anything else as literal() of its
// text.
QString valueLiteral(const QVariant &value);

// A day as the database takes it, "yyyy-MM-dd".
QString dayText(const QDate &day);
// The same as a plain quoted literal, "'yyyy-MM-dd'": the program's own
// digits only, which the server compares with a date column as a day.
QString dayLiteral(const QDate &day);

// The date of the local clock as the database gets it, dayText() of today.
QString today();

// The LIKE pattern of the names that start with the typed text: the
// wildcards '%' and '_' keep their meaning, the escape character is doubled
// so that it stands for itself, and '%' ends the pattern.
QString likePrefix(const QString &typed, QChar escape);

// Keyset paging: the rows after the one whose sort expression is `value`
// (the SQL of a literal; a null QString for NULL, which sorts first) in
// the order of `expression`, `rest` being the condition on the rest of the
// key among the rows of the same value: "(e > v OR (e = v AND rest))",
// with NULL and a descending order written so that the server's index on
// the expression serves them.
QString afterValue(const QString &expression, const QString &value, bool descending,
                   const QString &rest);

// One named value of a statement, for a place ":name" in its text.
struct Named
{
    // The value, made inert: valueLiteral() where it is written into the
    // text, a bound value where the statement is prepared.
    Named(const char *placeName, const QVariant &placeValue)
        : name(QLatin1String(placeName)),
          value(placeValue)
    {
    }
    // SQL of the program's own (a column, a qualified column), written as
    // it stands; never an outside value.
    static Named expression(const char *placeName, const QString &sql);

    QString name;
    QVariant value;
    QString sql;
    bool isExpression = false;
};
using NamedValues = QList<Named>;

// The places of a statement, ":name" outside its quoted literals, in order
// (a place written twice is named twice).
QStringList placeNames(const QString &statement);

// The statement with each place replaced by its value: a literal no
// character can end, or the expression given. A place without a value, or
// a value without a place, is a fault of the program: the result is then
// empty (a statement the server refuses, so nothing runs), the reason in
// *refusal and in the core's log.
QString filled(const QString &statement, const NamedValues &values, QString *refusal = nullptr);

// Prepares the statement on the query and binds each value to its place
// (expressions are written into the text first). False, with the reason,
// on the same faults as filled(), or when the driver refused to prepare.
bool prepare(QSqlQuery &query, const QString &statement, const NamedValues &values,
             QString *refusal = nullptr);

// The MySQL driver reads the server's messages as Latin-1 while the server
// sends them in UTF-8, so accents come out garbled; this decodes such a text
// again when it is valid UTF-8.
QString redecoded(const QString &text);

// What to show the user of an error: the server's own words when it gave
// some, else the driver's, readably decoded; a value refused because its
// column cannot hold it exactly (strict mode) is said in French first.
QString errorText(const QSqlError &error);

// Logs a failed statement for the administrator (the statement's text,
// never its bound values) in the given category, the program's own where a
// program ran it, and returns errorText() of its error.
QString warnFailure(const char *what, const QSqlQuery &query,
                    const QLoggingCategory &category = lcCore());

} // namespace SqlText

#endif
