// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_DUE_H
#define ALARMES_DUE_H

#include <QDate>
#include <QString>

// What "due" means, as the SQL conditions on Alarmes that the reader's lists
// and the filing both use (their texts are AlarmStore's). Each caller gives the day it judges on:
// the lists the day their window opened, the filing the day of the click.
namespace Due {

// The condition "not filed", as ranges of Alarm_valid that the index on
// (Alarm_valid, Alarm_Date) serves together with a due day: NULL, the
// values below 1 and above 1 (the column is a TINYINT), each range closed,
// since an open one joins the NULLs and loses the day.
QString unfiled();

// Due on or before the day: "Alarm_Date <= 'yyyy-MM-dd'"; an alarm without a
// day never is.
QString onOrBefore(const QDate &day);

// Due on or before the day and not filed yet: what "fermer" files.
QString unfiledBy(const QDate &day);

} // namespace Due

#endif
