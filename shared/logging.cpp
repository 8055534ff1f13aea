// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/logging.h"

Q_LOGGING_CATEGORY(lcCore, "alarmes.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEntry, "alarmes.entry", QtInfoMsg)
Q_LOGGING_CATEGORY(lcReader, "alarmes.reader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSetup, "alarmes.setup", QtInfoMsg)
