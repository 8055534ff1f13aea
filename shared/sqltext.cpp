// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/sqltext.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include "shared/logging.h"
#include "shared/servererror.h"

namespace SqlText {

// Turns values into SQL text or bound parameters, and database errors into text for the user. A
// statement carries places such as :id; placesOf() finds them, mismatch() compares them with the
// given values, and replaced() writes the result, with literals for filled() or with '?' and a
// list of values for prepare(). Both callers check for a mismatch first, because replaced() relies
// on each place having a value. Errors go through errorText(), which repairs their encoding with
// redecoded() before it adds an explanation.
QVariant text(const QString &value)
{
    // QString() is null and would be bound as NULL; a QString built from "" is empty but not null.
    if (value.isNull())
        return QVariant(QString(QLatin1String("")));
    return QVariant(value);
}

QString literal(const QString &value)
{
    // Hexadecimal digits hold neither quote nor backslash: "é" becomes _utf8mb4 X'c3a9'.
    return QLatin1String("_utf8mb4 X'") + QString::fromLatin1(value.toUtf8().toHex())
           + QLatin1Char('\'');
}

// The text test has to come before isNull(): a QVariant that holds a null QString is itself null
// and would give NULL instead of the empty text.
QString valueLiteral(const QVariant &value)
{
    // A text is never NULL: a null one is the empty text.
    if (value.userType() == QMetaType::QString)
        return literal(value.toString());
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.userType()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        // toDate() drops the time of day of a QDateTime, so only its day reaches the statement.
        return literal(dayText(value.toDate()));
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QString::number(value.toLongLong());
    // A double ends here too: 1.5 is written as the literal of the text "1.5".
    default:
        return literal(value.toString());
    }
}

QString dayText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dayLiteral(const QDate &day)
{
    return QLatin1Char('\'') + dayText(day) + QLatin1Char('\'');
}

QString today()
{
    return dayText(QDate::currentDate());
}

QString likePrefix(const QString &typed, QChar escape)
{
    QString pattern = typed;
    // With '!' as the escape, "a!b" gives "a!!b%". The LIKE that uses the pattern must have the
    // same escape character.
    pattern.replace(escape, QString(2, escape));
    return pattern + QLatin1Char('%');
}

// All three texts go into the statement as they stand, so they must already be SQL. For the
// expression "name", the value "5" and the rest "id > 7", the ascending result is "(name > 5 OR
// (name = 5 AND id > 7))".
QString afterValue(const QString &expression, const QString &value, bool descending,
                   const QString &rest)
{
    if (value.isNull()) {
        // NULL comes first: after it in a descending order only NULLs are.
        return descending
                   ? QStringLiteral("(%1 IS NULL AND %2)").arg(expression, rest)
                   : QStringLiteral("(%1 IS NOT NULL OR (%1 IS NULL AND %2))").arg(expression, rest);
    }
    // In a descending order the NULL rows come last, and "<" is never true for them, so they need
    // their own test or the later pages would lose them.
    return descending
               ? QStringLiteral("(%1 < %2 OR %1 IS NULL OR (%1 = %2 AND %3))")
                     .arg(expression, value, rest)
               : QStringLiteral("(%1 > %2 OR (%1 = %2 AND %3))").arg(expression, value, rest);
}

Named Named::expression(const char *placeName, const QString &sql)
{
    // The value stays an invalid QVariant; replaced() looks at isExpression first and then reads
    // only sql.
    Named named(placeName, QVariant());
    named.sql = sql;
    named.isExpression = true;
    return named;
}

namespace {

// One place of a statement: where it starts, its length with the colon.
struct Place
{
    int at;
    int length;
    QString name;
};

// A digit cannot start a name, so the colon of 10:30 opens no place; neither does the one of ":=".
bool isNameCharacter(QChar c, bool first)
{
    return c == QLatin1Char('_')
           || (c.unicode() < 128 && (first ? c.isLetter() : c.isLetterOrNumber()));
}

// The places outside quoted literals ('...', "...", `...`).
QList<Place> placesOf(const QString &statement)
{
    QList<Place> places;
    // Null outside a literal, else the character that closes it. A doubled quote inside a literal
    // closes it and opens it again at once, so the text after it still counts as quoted.
    QChar quote;
    for (int i = 0; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':') || i + 1 >= statement.size()
            || !isNameCharacter(statement.at(i + 1), true))
            continue;
        // In "a = :id" the colon is at 4 and end stops at 7: the place starts at 4, has length 3
        // and the name "id".
        int end = i + 2;
        while (end < statement.size() && isNameCharacter(statement.at(end), false))
            ++end;
        places.append(Place{i, end - i, statement.mid(i + 1, end - i - 1)});
        // The loop's own ++i then goes on with the character just after the name.
        i = end - 1;
    }
    return places;
}

// Why the values do not fit the places; empty when each place has one
// value and each value a place.
QString mismatch(const QList<Place> &places, const NamedValues &values)
{
    QStringList problems;
    for (const Place &place : places) {
        const bool given = std::any_of(values.cbegin(), values.cend(),
                                       [&](const Named &v) { return v.name == place.name; });
        // A place written twice without a value is reported once.
        if (!given && !problems.contains(QLatin1String("sans valeur : ") + place.name))
            problems << QLatin1String("sans valeur : ") + place.name;
    }
    for (const Named &value : values) {
        const bool placed = std::any_of(places.cbegin(), places.cend(),
                                        [&](const Place &p) { return p.name == value.name; });
        if (!placed)
            problems << QLatin1String("sans place : ") + value.name;
    }
    return problems.join(QLatin1String(", "));
}

// The pointer leads into the caller's list and holds only as long as that list is unchanged. The
// first value wins when several have the same name.
const Named *valueNamed(const NamedValues &values, const QString &name)
{
    for (const Named &value : values) {
        if (value.name == name)
            return &value;
    }
    return nullptr;
}

// The statement with its places replaced: by the value's SQL (literal or
// expression), or, for the values to bind, by '?', the values in *bound in
// the order of their places.
QString replaced(const QString &statement, const QList<Place> &places, const NamedValues &values,
                 QVariantList *bound)
{
    // The result is built apart from the statement, so the offsets in places stay right, and a
    // ":x" inside an inserted value is never taken for a place.
    QString text;
    int from = 0;
    for (const Place &place : places) {
        const Named *value = valueNamed(values, place.name);
        text += statement.mid(from, place.at - from);
        if (value->isExpression) {
            text += value->sql;
        } else if (bound) {
            // A place written twice gives two '?' and appends its value twice, which keeps both
            // counts equal.
            text += QLatin1Char('?');
            bound->append(value->value);
        } else {
            text += valueLiteral(value->value);
        }
        from = place.at + place.length;
    }
    return text + statement.mid(from);
}

// The result is false in all cases, so that prepare() can return it directly. The logged statement
// still has its place names, not the values.
bool refuse(const QString &statement, const QString &reason, QString *refusal)
{
    qCCritical(lcCore, "Instruction SQL mal remplie (%s) : %s", qUtf8Printable(reason),
               qUtf8Printable(statement));
    if (refusal)
        *refusal = reason;
    return false;
}

} // namespace

QStringList placeNames(const QString &statement)
{
    QStringList names;
    for (const Place &place : placesOf(statement))
        names << place.name;
    return names;
}

QString filled(const QString &statement, const NamedValues &values, QString *refusal)
{
    const QList<Place> places = placesOf(statement);
    const QString wrong = mismatch(places, values);
    if (!wrong.isEmpty()) {
        refuse(statement, wrong, refusal);
        return QString();
    }
    return replaced(statement, places, values, nullptr);
}

bool prepare(QSqlQuery &query, const QString &statement, const NamedValues &values, QString *refusal)
{
    const QList<Place> places = placesOf(statement);
    const QString wrong = mismatch(places, values);
    if (!wrong.isEmpty())
        return refuse(statement, wrong, refusal);
    QVariantList bound;
    // The query is touched only once the values fit. A refusal by the driver goes to *refusal but
    // is not logged here.
    if (!query.prepare(replaced(statement, places, values, &bound))) {
        if (refusal)
            *refusal = errorText(query.lastError());
        return false;
    }
    // Binding is by position, so the order in which replaced() filled the list must be kept.
    for (const QVariant &value : bound)
        query.addBindValue(value);
    return true;
}

QString redecoded(const QString &text)
{
    // A character above 0xFF cannot come from bytes read as Latin-1: the text was decoded
    // correctly already, and toLatin1() would lose that character.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return text;
    }
    // "Ã©" goes back to the bytes C3 A9, which are "é" in UTF-8. A real Latin-1 "é" is the lone
    // byte E9, which is not valid UTF-8, so the text is returned unchanged.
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
    // Both texts are given to one arg() call, so a "%1" in the server's words is not replaced in
    // turn.
    if (!cluster.isEmpty())
        return QStringLiteral("%1 (%2).").arg(cluster, text);
    return text;
}

QString warnFailure(const char *what, const QSqlQuery &query, const QLoggingCategory &category)
{
    QString error = errorText(query.lastError());
    // After prepare(), lastQuery() still shows '?' where the values were bound.
    qCWarning(category, "%s : échec de « %s » : %s", what, qUtf8Printable(query.lastQuery()),
              qUtf8Printable(error));
    return error;
}

} // namespace SqlText
