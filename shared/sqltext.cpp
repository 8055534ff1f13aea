// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/sqltext.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include "shared/logging.h"
#include "shared/servererror.h"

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
    QString utf8 = QString::fromUtf8(text.toLatin1());
    if (utf8.contains(QChar::ReplacementCharacter) && !text.contains(QChar::ReplacementCharacter))
        return text;
    return utf8;
}

QString errorText(const QSqlError &error)
{
    const QString server = redecoded(error.databaseText().trimmed());
    QString text = server.isEmpty() ? redecoded(error.text().trimmed()) : server;
    // The refusals of the strict mode every session is in, said in French
    // before the server's words.
    if (ServerError::isIncorrectString(error))
        return QStringLiteral("Un caractère ne peut pas être enregistré dans une colonne de la "
                              "base (son jeu de caractères ne le contient pas) : rien n'a été "
                              "écrit. Retirez ce caractère, ou demandez à l'administrateur de "
                              "convertir la colonne.\n")
               + text;
    if (ServerError::isDataTooLong(error))
        return QStringLiteral("Une valeur est plus longue que ce que sa colonne de la base peut "
                              "garder : rien n'a été écrit.\n")
               + text;
    // An opening's own explanation (a connection error) says already what
    // each node answered.
    const QString cluster = error.type() == QSqlError::ConnectionError
                                ? QString()
                                : ServerError::clusterExplanation(error);
    if (!cluster.isEmpty())
        return QStringLiteral("%1 (%2).").arg(cluster, text);
    return text;
}

QString warnFailure(const char *what, const QSqlQuery &query, const QLoggingCategory &category)
{
    QString error = errorText(query.lastError());
    qCWarning(category, "%s : échec de « %s » : %s", what, qUtf8Printable(query.lastQuery()),
              qUtf8Printable(error));
    return error;
}

} // namespace SqlText
