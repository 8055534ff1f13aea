// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SQLTEXT_H
#define ALARMES_SQLTEXT_H

#include <QString>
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

// The date of the local clock as the database gets it, "yyyy-MM-dd".
QString today();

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
