// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ROWACTIONS_H
#define ALARMES_ROWACTIONS_H

#include <functional>

class AlarmListModel;
class QTableView;

// The gestures on one alarm of a list of the reader: the Delete key and,
// on a right click on a row, a menu with "Effacer cette alarme" (that alarm
// alone, by its key, after a question) and "Reporter" (+1 jour, the entry's
// quick steps counted from today, or a day chosen on a calendar, on an alarm
// not yet filed, through the same checked edit as a typed day).
namespace RowActions {

// Object names of the Delete key's action and of the menu's sub-menu.
extern const char *const DeleteActionName;
extern const char *const PostponeMenuName;
// Object name of the Shift+F10 action that opens the menu.
extern const char *const MenuActionName;
// Object name of the calendar dialog of "Choisir un jour…".
extern const char *const ChooseDayDialogName;

// Adds both to the view of the model. `changed` runs after a deletion or a
// postponement that may have changed the table, so that the window reads
// its list again.
void install(QTableView *view, AlarmListModel *model, const std::function<void()> &changed);

} // namespace RowActions

#endif
