// SPDX-License-Identifier: GPL-3.0-or-later
#include "alarmreader/due.h"

#include "shared/alarmstore.h"

namespace Due {

QString unfiled()
{
    return AlarmStore::unfiled();
}

QString onOrBefore(const QDate &day)
{
    return AlarmStore::dueOnOrBefore(day);
}

QString unfiledBy(const QDate &day)
{
    // No parentheses are added here: AND binds tighter than OR, so each condition must already be
    // a single operand.
    return onOrBefore(day) + QLatin1String(" AND ") + unfiled();
}

} // namespace Due
