// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SCALING_H
#define ALARMES_SCALING_H

#include <QSize>

class QFont;
class QWidget;

// The windows place their widgets at fixed positions, drawn at 96 DPI for
// a 9-point font. Two things keep their texts whole elsewhere:
// - the display's scale (125 %, 150 %, 200 %...): Qt's own high-DPI
//   scaling, which draws the whole window larger; Qt 6 does it by itself,
//   Qt 5 on Windows once enableHighDpi() has run (Qt 5 on X11 draws a
//   larger font instead, which the next point follows);
// - the user's font, larger than the design font at the same scale (a
//   14-point desktop font, QT_FONT_DPI): applyTo() grows the fixed geometry
//   by the fonts' ratio.
// A window that would then be larger than its screen is made to fit it,
// with its font reduced in the same ratio, so that its texts still fit
// their widgets.
namespace Scaling {

// The design font's size in pixels at 96 DPI (9 points).
constexpr qreal DesignFontPixels = 12.0;

// Qt's high-DPI scaling at the display's exact ratio (150 % stays 1.5,
// not rounded to 2), for Qt 5 on Windows too. Call before the application
// object exists.
void enableHighDpi();

// How much larger than the design font the font is, in the device
// independent pixels of the widget's screen: 1 for the design font or a
// smaller one.
qreal fontRatio(const QFont &font, const QWidget *widget);

// The factor applyTo() gives a window of the design size: the font's
// ratio, made smaller where the window would not fit in available (the
// screen's room, without the title bar and frame).
qreal windowFactor(qreal fontRatio, const QSize &design, const QSize &available);

// Scales the window's widgets that sit at fixed places (its direct
// children outside any layout), the spacers of their layouts and its own
// size, as windowFactor() says
// for its font and its screen. Call once, right after setupUi().
void applyTo(QWidget *window);

// A size drawn at the design font (a dialog's first size), for the window's
// font and its screen.
QSize scaled(const QSize &design, const QWidget *window);

} // namespace Scaling

#endif
