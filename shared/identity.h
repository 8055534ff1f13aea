// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_IDENTITY_H
#define ALARMES_IDENTITY_H

#include <QString>

// How a program shows itself on the desktop: its icon on its windows and
// boxes, and the name of its desktop file, which lets the desktop match
// its windows to its menu entry (and, on Wayland, is its application id).
namespace Identity {

// The desktop file's name without ".desktop": "<prefix>.alarmentry".
QString desktopFileName(const QString &program);

// Call once the application object exists, before any window: program is
// "alarmentry" or "alarmreader"; "alarmsetup", which has no menu entry,
// gets the reader's icon for its boxes and no desktop file name.
void apply(const QString &program);

} // namespace Identity

#endif
