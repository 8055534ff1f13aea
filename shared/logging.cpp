// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/logging.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Defines the log categories with information as their lowest default level, and on Windows steers
// Qt's log lines to standard error when the process has a usable one.
Q_LOGGING_CATEGORY(lcCore, "alarmes.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEntry, "alarmes.entry", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReader, "alarmes.reader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSetup, "alarmes.setup", QtInfoMsg)

namespace Logging {

void toRedirectedStderr()
{
#ifdef Q_OS_WIN
    const HANDLE stderrHandle = GetStdHandle(STD_ERROR_HANDLE);
    if (stderrHandle == nullptr || stderrHandle == INVALID_HANDLE_VALUE)
        return;
    const DWORD type = GetFileType(stderrHandle);
    // A handle of unknown type leaves Qt's default output unchanged.
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR)
        qputenv("QT_FORCE_STDERR_LOGGING", "1");
#endif
}

} // namespace Logging
