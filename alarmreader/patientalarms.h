// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_PATIENTALARMS_H
#define ALARMES_PATIENTALARMS_H

#include <QString>

#include "shared/dbresult.h"

class Session;

// The reader's database work on all the alarms of one patient, without any
// window: the patient, not the row, is the unit of deletion. Each failure is
// logged; the caller says it to the user in its own words (Unreachable: the
// server could not be reached, or the session was lost, rather than
// refusing the statement).
namespace PatientAlarms {

// Counts every alarm of the patient: listed, to come and already filed. A
// read, sent once more on a session opened anew when the first was lost.
DbResult<qlonglong> count(Session &session, const QString &fileId);

// Deletes every alarm of the patient; the value is the number of rows
// deleted. A lost session is opened again before the delete is sent, never
// after: a delete that failed is not sent again, and its failure counts as
// refused.
DbResult<qlonglong> remove(Session &session, const QString &fileId);

// What count() and remove() share with the deletion of one alarm by its
// key: `statement` is the whole COUNT(*) or DELETE, its values already
// inert; `what` opens the warning logged on a failure.
DbResult<qlonglong> countWith(Session &session, const QString &statement, const char *what);
DbResult<qlonglong> removeWith(Session &session, const QString &statement, const char *what);

} // namespace PatientAlarms

#endif
