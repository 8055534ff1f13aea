// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/logging.h"

#include <QtGlobal>

#include "shared/standardoutput.h"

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
    // Qt would write a redirected stream in the ANSI code page, where a
    // name in Greek or Chinese becomes '?'.
    if (!StandardOutput::available(StandardOutput::Stream::Err))
        return;
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            StandardOutput::write(StandardOutput::Stream::Err,
                                  qFormatLogMessage(type, context, message) + QLatin1Char('\n'));
        });
#endif
}

} // namespace Logging
