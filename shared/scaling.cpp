// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/scaling.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QSizePolicy>
#include <QSpacerItem>
#include <QWidget>
#include <QtGlobal>

#include <cmath>

namespace {

// Room left on the screen for the title bar and the frame, which the
// window's size does not count.
const int FrameWidth = 16;
const int FrameHeight = 48;

// A ratio this close to 1 changes nothing.
const qreal Tolerance = 0.01;

int scaledEdge(int edge, qreal factor)
{
    return static_cast<int>(std::lround(edge * factor));
}

QSize availableRoom(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect room = screen->availableGeometry();
    return {room.width() - FrameWidth, room.height() - FrameHeight};
}

QFont shrunk(QFont font, qreal ratio)
{
    if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, scaledEdge(font.pixelSize(), ratio)));
    else
        font.setPointSizeF(QFontInfo(font).pointSizeF() * ratio);
    return font;
}

} // namespace

namespace Scaling {

void enableHighDpi()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0) && defined(Q_OS_WIN)
    // On X11, Qt 5 would scale by the screen's physical DPI when the desktop
    // sets no Xft.dpi (1.04 on a 100-DPI screen); there a larger DPI makes
    // the font larger, which applyTo() follows.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

qreal fontRatio(const QFont &font, const QWidget *widget)
{
    // The pixels of the font as it is drawn, in the units of the widget's
    // geometry: after Qt's own scaling, a 9-point font on a 150 % display
    // is 12 of them, as on a 100 % one.
    qreal pixels = font.pixelSize();
    if (pixels <= 0) {
        const qreal points = font.pointSizeF() > 0 ? font.pointSizeF()
                                                   : QFontInfo(font).pointSizeF();
        pixels = points * widget->logicalDpiY() / 72.0;
    }
    const qreal ratio = pixels / DesignFontPixels;
    return ratio > 1 + Tolerance ? ratio : 1.0;
}

qreal windowFactor(qreal fontRatio, const QSize &design, const QSize &available)
{
    qreal factor = fontRatio;
    if (design.width() > 0 && available.width() > 0)
        factor = qMin(factor, qreal(available.width()) / design.width());
    if (design.height() > 0 && available.height() > 0)
        factor = qMin(factor, qreal(available.height()) / design.height());
    return factor;
}

void applyTo(QWidget *window)
{
    const qreal wanted = fontRatio(window->font(), window);
    const qreal factor = windowFactor(wanted, window->size(), availableRoom(window));
    if (factor == 1.0)
        return;
    if (factor < wanted) {
        // The screen is too small for the window at the user's font: the
        // font shrinks with the room.
        // The widgets whose font the style gives by their class (headers,
        // on some desktops) do not inherit the window's.
        const qreal shrink = factor / wanted;
        window->setFont(shrunk(window->font(), shrink));
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (!child->isWindow() && child->font() != child->parentWidget()->font())
                child->setFont(shrunk(child->font(), shrink));
        }
    }
    const QLayout *layout = window->layout();
    for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || (layout && layout->indexOf(child) >= 0))
            continue;
        const QRect place = child->geometry();
        const int left = scaledEdge(place.left(), factor);
        const int top = scaledEdge(place.top(), factor);
        // Edges, not sizes, are scaled: widgets that touched still touch.
        child->setGeometry(left, top, scaledEdge(place.left() + place.width(), factor) - left,
                           scaledEdge(place.top() + place.height(), factor) - top);
    }
    // The spacers of the containers' layouts are drawn at the design's size
    // too: left as they are, they would push a widget onto its neighbour
    // outside the container.
    for (QLayout *inner : window->findChildren<QLayout *>()) {
        for (int i = 0; i < inner->count(); ++i) {
            QSpacerItem *spacer = inner->itemAt(i)->spacerItem();
            if (!spacer)
                continue;
            const QSize hint = spacer->sizeHint();
            const QSizePolicy policy = spacer->sizePolicy();
            spacer->changeSize(scaledEdge(hint.width(), factor), scaledEdge(hint.height(), factor),
                               policy.horizontalPolicy(), policy.verticalPolicy());
        }
        inner->invalidate();
    }
    // A list's columns start at the style's width, in pixels as well.
    for (QHeaderView *header : window->findChildren<QHeaderView *>()) {
        if (header->orientation() == Qt::Horizontal)
            header->setDefaultSectionSize(scaledEdge(header->defaultSectionSize(), factor));
    }
    window->resize(scaledEdge(window->width(), factor), scaledEdge(window->height(), factor));
}

QSize scaled(const QSize &design, const QWidget *window)
{
    const qreal factor = windowFactor(fontRatio(window->font(), window), design,
                                      availableRoom(window));
    return {scaledEdge(design.width(), factor), scaledEdge(design.height(), factor)};
}

} // namespace Scaling
