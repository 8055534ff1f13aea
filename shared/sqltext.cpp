#include "sqltext.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

namespace SqlText {

QVariant text(const QString &value)
{
    if (value.isNull())
        return QVariant(QString(QLatin1String("")));
    return QVariant(value);
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QString warnFailure(const char *what, const QSqlQuery &query)
{
    const QString error = query.lastError().text();
    qWarning("%s : échec de « %s » : %s", what, qUtf8Printable(query.lastQuery()),
             qUtf8Printable(error));
    return error;
}

} // namespace SqlText
