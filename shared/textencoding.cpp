// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/textencoding.h"

#include <QMutex>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

namespace {

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Decodes the bytes of a text, trying strict UTF-8 before Windows-1252, and for Qt 5 switches the
// locale codec while a guard object lives. That codec is shared by the whole process, so this lock
// is held for the guard's entire life.
QMutex openingLock;
#endif

} // namespace

namespace TextEncoding {

bool decodeUtf8(const QByteArray &bytes, QString *text)
{
    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder(content);
    return !decoder.hasError();
#else
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    *text = codec->toUnicode(content.constData(), content.size(), &state);
    // remainingChars counts the bytes of a sequence cut off at the end, such as a lone C3.
    return state.invalidChars == 0 && state.remainingChars == 0;
#endif
}

QString decodeWindows1252(const QByteArray &bytes)
{
    // Bytes 0x80 to 0x9F; the others are those of Latin-1.
    static const char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020,
                                      0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
                                      0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D,
                                      0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
                                      0x0153, 0x009D, 0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        // char may be signed; without the cast, byte 0x80 would be negative and miss the table
        // instead of taking High[0].
        const auto b = static_cast<unsigned char>(byte);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(High[b - 0x80]) : QChar(b);
    }
    return text;
}

QString decodeUtf8OrWindows1252(const QByteArray &bytes)
{
    QString text;
    // On failure the partly decoded text is dropped and the original bytes are read again.
    if (decodeUtf8(bytes, &text))
        return text;
    return decodeWindows1252(bytes);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Utf8WhileOpening::Utf8WhileOpening()
{
    // Locked before the codec is read: otherwise a second thread could save UTF-8 as the earlier
    // codec. The mutex is not recursive, so one thread must not nest two guards.
    openingLock.lock();
    previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

Utf8WhileOpening::~Utf8WhileOpening()
{
    // Restored before the unlock, so the next guard saves the right codec.
    QTextCodec::setCodecForLocale(previous);
    openingLock.unlock();
}
#endif

} // namespace TextEncoding
