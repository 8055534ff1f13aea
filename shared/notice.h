// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_NOTICE_H
#define ALARMES_NOTICE_H

#include <QString>

#include <functional>

// A message for the user that code without windows hands to its caller,
// which decides how to show it (a message box, standard error).
struct Notice
{
    enum Level { Warning, Critical };
    Level level = Critical;
    QString title;
    QString text;
};

// Takes each notice as it arises (shows it, keeps it).
using Reporter = std::function<void(const Notice &)>;

#endif
