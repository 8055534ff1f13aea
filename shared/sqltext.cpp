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

QString literal(const QString &value)
{
    return QLatin1String("_utf8mb4 X'") + QString::fromLatin1(value.toUtf8().toHex())
        + QLatin1Char('\'');
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

QString redecoded(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return text;
    }
    const QString utf8 = QString::fromUtf8(text.toLatin1());
    if (utf8.contains(QChar::ReplacementCharacter) && !text.contains(QChar::ReplacementCharacter))
        return text;
    return utf8;
}

QString errorText(const QSqlError &error)
{
    const QString server = redecoded(error.databaseText().trimmed());
    return server.isEmpty() ? redecoded(error.text().trimmed()) : server;
}

QString warnFailure(const char *what, const QSqlQuery &query)
{
    const QString error = errorText(query.lastError());
    qWarning("%s : échec de « %s » : %s", what, qUtf8Printable(query.lastQuery()),
             qUtf8Printable(error));
    return error;
}

} // namespace SqlText
