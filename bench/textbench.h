// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_TEXTBENCH_H
#define ALARMES_BENCH_TEXTBENCH_H

#include <QVector>

// The entry dialog with long texts, in the program's session:
// opening it with a predefined text of megabytes, and typing into a long
// text. Each beside the same with ordinary texts.
struct TextFigures
{
    // From building the dialog until it shows, with the preview of its first
    // text: an ordinary alertes.ini, and one whose first line is huge.
    double openOrdinaryMs = 0;
    double openHugeMs = 0;
    int hugeCharacters = 0;
    // One keystroke at the end of the text, until the dialog is idle again
    // (the preview's own refresh, after the pause, apart).
    QVector<double> keyShortMs;
    QVector<double> keyLongMs;
    int longCharacters = 0;
    // The reference: the same keystrokes into a bare line edit holding the
    // same long text, which is what the toolkit itself costs.
    QVector<double> keyBareMs;
};

namespace TextBench {

TextFigures measure(int hugeCharacters, int longCharacters);

} // namespace TextBench

#endif
