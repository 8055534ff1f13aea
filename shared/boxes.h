// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BOXES_H
#define ALARMES_BOXES_H

#include <QString>

#include "shared/connection.h"
#include "shared/notice.h"

class QWidget;
class Session;

// The one place of the shared code that shows windows: the message boxes by
// which the programs tell the user what the database code (shared/, which
// links no widgets) reported.
namespace Boxes {

// Shows the notice in a message box over parent (OK alone, no default
// button) when the program has windows (a QApplication); returns false,
// showing nothing, without one (a program run without a display), where no
// one would be there to close a box.
bool show(const Notice &notice, QWidget *parent = nullptr);

} // namespace Boxes

// Opens the session from the settings (by default the program's, from the
// settings file). On failure shows one critical box titled "Erreur
// ouverture de base" with the reason (the settings file's fault, or the
// opening's explanation) and returns false; the failed connection stays
// registered. Settings that cannot be used register no connection. Without
// a QApplication (a program run without a display) the reason goes to
// standard error only.
bool CreateConnection();
bool CreateConnection(const ConnectionSettings &settings);
bool CreateConnection(Session &session);
bool CreateConnection(Session &session, const ConnectionSettings &settings);

#endif
