#ifndef ALARMES_SQLTEXT_H
#define ALARMES_SQLTEXT_H

#include <QString>
#include <QVariant>

class QSqlQuery;
class QSqlError;

namespace SqlText {

// A text value to bind: never NULL, an empty or null string is bound as
// the empty text.
QVariant text(const QString &value);

// The date of the local clock as the database gets it, "yyyy-MM-dd".
QString today();

// Logs a failed statement for the administrator (the statement's text,
// never its bound values) and returns the server's error text.
QString warnFailure(const char *what, const QSqlQuery &query);

} // namespace SqlText

#endif
