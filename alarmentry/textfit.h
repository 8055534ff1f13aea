// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TEXTFIT_H
#define ALARMES_TEXTFIT_H

#include <QString>

class QFont;

// Fitting a text into the little room a widget of the dialog has for it.
namespace TextFit {

// The text word-wrapped into lines of `width` pixels in `font`, at most
// `lines` of them, joined by line feeds. When it needs more, the last line
// is cut short with an ellipsis; `tail` always ends the result whole (a
// closing quote, for instance). Only the text's first few thousand
// characters are laid out, so a text of megabytes costs no more than a
// short one.
QString inLines(const QString &text, const QString &tail, const QFont &font, int width, int lines);

// The text on one line of `width` pixels, cut short with an ellipsis when
// it does not fit.
QString inWidth(const QString &text, const QFont &font, int width);

// The beginning of a long text: at most `characters` of it, never half a
// character, followed by " […]" when something was left out.
QString beginning(const QString &text, int characters);

} // namespace TextFit

#endif
