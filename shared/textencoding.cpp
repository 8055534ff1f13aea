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
// Decodes bytes as strict UTF-8, with the local encoding as fallback, and on Qt 5 swaps the locale
// codec while a guard lives. That codec is shared by the whole process, so a guard holds this lock
// from constructor to destructor; a second guard nested in the same thread would block forever.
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
    // A lone C3 at the end counts in remainingChars, not in invalidChars.
    return state.invalidChars == 0 && state.remainingChars == 0;
#endif
}

QString decodeUtf8OrLocal8Bit(const QByteArray &bytes)
{
    QString text;
    if (decodeUtf8(bytes, &text))
        return text;
    return QString::fromLocal8Bit(bytes);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
Utf8WhileOpening::Utf8WhileOpening()
{
    openingLock.lock();
    previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
}

Utf8WhileOpening::~Utf8WhileOpening()
{
    // Restored before unlocking, so that the next guard saves the earlier codec and not UTF-8.
    QTextCodec::setCodecForLocale(previous);
    openingLock.unlock();
}
#endif

} // namespace TextEncoding
