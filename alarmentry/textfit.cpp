// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/textfit.h"

#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>
#include <QtGlobal>

namespace {

// No room that the dialog gives a text holds more characters than this.
const int LongestLaidOut = 2000;

} // namespace

namespace TextFit {

QString beginning(const QString &text, int characters)
{
    if (text.size() <= characters)
        return text;
    int end = qMax(0, characters);
    // A character outside the Basic Multilingual Plane takes two units.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral(" […]");
}

QString inWidth(const QString &text, const QFont &font, int width)
{
    return QFontMetrics(font).elidedText(text.left(LongestLaidOut), Qt::ElideRight, qMax(width, 1));
}

QString inLines(const QString &text, const QString &tail, const QFont &font, int width, int lines)
{
    const QFontMetrics metrics(font);
    const QString body = text.left(LongestLaidOut);
    const QString whole = body + tail;
    width = qMax(width, 1);
    lines = qMax(lines, 1);

    QTextLayout layout(whole, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    bool cut = body.size() < text.size();
    int lastStart = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (shown.size() == lines) {
            cut = true;
            break;
        }
        lastStart = line.textStart();
        shown << whole.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (!cut) {
        for (QString &line : shown) {
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
        }
        return shown.join(QLatin1Char('\n'));
    }
    // The last line takes what is left of the body, cut short, then the tail.
    shown.removeLast();
    for (QString &line : shown) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    }
    const QString rest = body.mid(qMin(lastStart, int(body.size())));
    QString last = metrics.elidedText(rest + QStringLiteral("…"), Qt::ElideRight,
                                      qMax(width - metrics.horizontalAdvance(tail), 1));
    // elidedText keeps a rest that fits: the ellipsis says the text goes on.
    if (!last.endsWith(QStringLiteral("…")))
        last += QStringLiteral("…");
    shown << last + tail;
    return shown.join(QLatin1Char('\n'));
}

} // namespace TextFit
