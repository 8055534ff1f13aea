// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_TEXTENCODING_H
#define ALARMES_TEXTENCODING_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QTextCodec;

namespace TextEncoding {

// Decodes bytes as UTF-8, strictly: false when they are not valid UTF-8.
// A leading byte-order mark is not part of the text.
bool decodeUtf8(const QByteArray &bytes, QString *text);

// Decodes bytes as Windows-1252, the code page in which Windows editors in
// Western Europe save a text. Every byte gives a character: the five bytes
// that the code page leaves undefined give the control character of the
// same number, as Windows itself reads them, never a replacement character.
QString decodeWindows1252(const QByteArray &bytes);

// A text file as its author saved it: UTF-8 when the bytes are valid UTF-8
// (with or without a byte-order mark), else Windows-1252, on every system:
// a file that is not UTF-8 comes from a Windows editor (Notepad's "ANSI"),
// wherever it is read.
QString decodeUtf8OrWindows1252(const QByteArray &bytes);

// For the time it lives, makes UTF-8 the system's 8-bit encoding of Qt 5
// (QTextCodec::codecForLocale) and restores the earlier one after. Qt 5's
// MySQL driver converts the user name and password with that encoding when
// it opens a connection, and keeps it for every text of the session unless
// the client library names a character set that Qt knows: the MariaDB
// client libraries from 10.6 on name the session's "utf8mb3", which Qt 5
// does not know, and give a version older than the one from which the
// driver asks for utf8mb4 itself. On Windows every text then went through
// code page 1252 ("André" read as "AndrÃ©", accented passwords refused).
// With the guard around the opening, the connection's texts are UTF-8 on
// every system. Openings in several threads take their turn. Does nothing
// with Qt 6, whose driver always speaks UTF-8.
class Utf8WhileOpening
{
public:
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    Utf8WhileOpening();
    ~Utf8WhileOpening();
#else
    Utf8WhileOpening() = default;
    ~Utf8WhileOpening() = default;
#endif
    Utf8WhileOpening(const Utf8WhileOpening &) = delete;
    Utf8WhileOpening &operator=(const Utf8WhileOpening &) = delete;

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
private:
    QTextCodec *previous = nullptr;
#endif
};

} // namespace TextEncoding

#endif
