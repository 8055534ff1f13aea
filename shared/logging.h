// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_LOGGING_H
#define ALARMES_LOGGING_H

#include <QLoggingCategory>

// The logging categories of the system, one for the shared database code and
// one for each program, so that an administrator can choose what to see
// (QT_LOGGING_RULES, e.g. "alarmes.reader.info=false") and a test can tell
// the messages apart without reading their French text. Debug messages are
// off unless a rule turns them on; informations, warnings and errors are on.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcEntry)
Q_DECLARE_LOGGING_CATEGORY(lcReader)
Q_DECLARE_LOGGING_CATEGORY(lcSetup)

namespace Logging {

// Called first in main. The programs are windowed programs: on Windows, Qt
// sends their log lines to the debugger only, unless the process has a
// console. When the process was given a standard error of its own (a file,
// a pipe: started from a script or a scheduler) or was started from a
// command prompt, the lines go there, every character kept
// (shared/standardoutput.h: UTF-8 in a file or a pipe, the console's own
// characters on a console), so that the administrator reads why something
// failed. Does nothing elsewhere, where standard error is always written.
void toRedirectedStderr();

} // namespace Logging

#endif
