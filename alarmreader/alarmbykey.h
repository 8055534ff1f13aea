// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMBYKEY_H
#define ALARMES_ALARMBYKEY_H

#include <QtGlobal>

#include "alarmreader/patientalarms.h"

class Session;

// The reader's database work on one alarm, named by its key (ID_Primkey),
// without any window: an alarm without a patient identifier, or one the
// user wants done with, goes alone. Each failure is logged; the caller says
// it to the user in its own words.
namespace AlarmByKey {

// Whether the alarm is still stored: 1 or 0. A read, sent once
// more on a session opened anew when the first was lost.
DbResult<qlonglong> count(Session &session, qlonglong key);

// Deletes that alarm and no other; the value is the number of rows deleted
// (0 when another desk deleted it meanwhile). A lost session is opened
// again before the delete is sent, never after.
DbResult<qlonglong> remove(Session &session, qlonglong key);

} // namespace AlarmByKey

#endif
