// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/fileddocument.h"

namespace {

// Wraps an alarm text in a fixed HTML shell and tells whether the result fits in one database
// request. document() walks the text once and asks startsMarkup or startsEntity whether a '<' or
// '&' may stay as it is. fits() builds that same document to measure it, so any change to the
// shell or the escaping is counted there too.
const char *const DocumentPrefix = "<html><head><meta name=\"qrichtext\" content=\"1\"/></head>"
                                   "<body style=\"font-size:20pt;font-family:Arial\"><p>";
const char *const DocumentSuffix = "</p></body></html>";

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A '<' at `at` opens a tag, a closing tag, a comment or declaration, or a
// processing instruction.
bool startsMarkup(const QString &text, int at)
{
    // A '<' that ends the text has nothing to open, and text.at() must not be called past the end.
    if (at + 1 >= text.size())
        return false;
    const QChar next = text.at(at + 1);
    // isLetter() accepts any Unicode letter, so "<é" is left as markup too, whereas entity names
    // below take ASCII letters only.
    return next.isLetter() || next == QLatin1Char('/') || next == QLatin1Char('!')
           || next == QLatin1Char('?');
}

// An '&' at `at` opens an entity: "&name;", "&#123;" or "&#x1F;".
bool startsEntity(const QString &text, int at)
{
    int i = at + 1;
    const int size = text.size();
    if (i < size && isAsciiLetter(text.at(i))) {
        // The name is not looked up in any list: "&foo;" counts as an entity.
        while (i < size && (isAsciiLetter(text.at(i)) || isAsciiDigit(text.at(i))))
            ++i;
    } else if (i < size && text.at(i) == QLatin1Char('#')) {
        ++i;
        const bool hex = i < size
                         && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'));
        if (hex)
            ++i;
        const int digits = i;
        while (i < size && (hex ? isHexDigit(text.at(i)) : isAsciiDigit(text.at(i))))
            ++i;
        // "&#;" and "&#x;" carry no digits, so their '&' gets escaped.
        if (i == digits)
            return false;
    } else {
        return false;
    }
    // The ';' must follow at once: "&amp" alone or "&a b;" is no entity.
    return i < size && text.at(i) == QLatin1Char(';');
}

} // namespace

namespace FiledDocument {

QString document(const QString &text)
{
    QString body;
    body.reserve(text.size() + text.size() / 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            body += QLatin1String("<br/>");
        else if (c == QLatin1Char('<') && !startsMarkup(text, i))
            body += QLatin1String("&lt;");
        else if (c == QLatin1Char('&') && !startsEntity(text, i))
            body += QLatin1String("&amp;");
        else
            body += c;
    }
    return QLatin1String(DocumentPrefix) + body + QLatin1String(DocumentSuffix);
}

bool fits(const QString &text, qint64 maxAllowedPacket)
{
    if (maxAllowedPacket <= 0)
        return true;
    // The size is taken in UTF-8 bytes, so an "é" counts as 2 bytes and 4 hexadecimal digits. A
    // document of 1000 bytes needs 2 * 1000 + 4096 = 6096. Widening to qint64 before doubling
    // keeps a large text from overflowing int.
    return 2 * qint64(document(text).toUtf8().size()) + RequestOverhead <= maxAllowedPacket;
}

} // namespace FiledDocument
