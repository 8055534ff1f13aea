// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SETUPREPORT_H
#define ALARMES_SETUPREPORT_H

#include <QString>

#include "shared/notice.h"

namespace TableSetup {

// A message for the administrator: on standard error always, and to the
// reporter, which shows it in a box when there is a display.
void report(const Reporter &reporter, Notice::Level level, const QString &title,
            const QString &text);

} // namespace TableSetup

#endif
