// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmsetup/setupreport.h"

#include "shared/logging.h"

namespace TableSetup {

// Logs each message as a warning, whatever its level, before handing level, title and text to the
// reporter, if set.
void report(const Reporter &reporter, Notice::Level level, const QString &title, const QString &text)
{
    qCWarning(lcSetup, "%s : %s", qUtf8Printable(title), qUtf8Printable(text));
    if (reporter)
        reporter(Notice{level, title, text});
}

} // namespace TableSetup
