// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_SHARED_ACCESSIBLETABLE_H
#define ALARMES_SHARED_ACCESSIBLETABLE_H

// The tables of the windows as a screen reader is given them. Qt's own
// accessible table exposes every column of the model, the hidden ones
// too, and a calendar's hidden header as "1", "2"... Ours exposes what
// the window shows: the shown columns in the order they are shown, a
// header only when it is shown; in a calendar, the weekdays by their
// names and each day as its date in words.
//
// A child keeps the number Qt's table gives it ((row + 1) x (columns + 1)
// + column + 1, the headers first), because the view numbers its focus
// and selection events so; a hidden column's or a hidden header's number
// has no child (nullptr). The table interface (rows, columns, cells,
// headers, selection) counts the shown columns only.
namespace AccessibleTable {

// Every QTableView of the program (a calendar's days too) gets this
// interface from then on; called before the first window is built, more
// than once is harmless.
void install();

} // namespace AccessibleTable

#endif
