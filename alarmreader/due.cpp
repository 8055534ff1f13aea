// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarmreader/due.h"

namespace {

// Followed by the day as "yyyy-MM-dd" and a closing quote.
const char *const DueBy = "Alarm_Date <= '";

} // namespace

namespace Due {

const char *const Unfiled =
    "(Alarm_valid IS NULL OR Alarm_valid BETWEEN -128 AND 0 OR Alarm_valid BETWEEN 2 AND 127)";

QString onOrBefore(const QDate &day)
{
    return QLatin1String(DueBy) + day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

QString unfiledBy(const QDate &day)
{
    return onOrBefore(day) + QLatin1String(" AND ") + QLatin1String(Unfiled);
}

} // namespace Due
