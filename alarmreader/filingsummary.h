// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGSUMMARY_H
#define ALARMES_FILINGSUMMARY_H

#include <QSqlError>
#include <QStringList>

#include <functional>

// What one walk of the filing did (Filing::fileDue()).
struct FilingSummary
{
    // Rows read by the due-alarm selection.
    int due = 0;
    // Alarms that became an entry in this walk.
    int filed = 0;
    // Alarms already filed when read, or claimed (or deleted) by another
    // reader before this one got to them.
    int skipped = 0;
    // Alarms that could not be filed; they stay unfiled.
    int failed = 0;
    // Alarms whose claim did not take them as they were read, found
    // since: changed by another workstation (patient, text or day; read
    // again and filed as they now are, in filed once filed), postponed
    // past the day, or deleted (both left alone, in skipped).
    int changed = 0;
    int postponed = 0;
    int deleted = 0;
    // Alarms whose transaction was sent whole but whose answer was lost
    // with the session: filed or not, the next close settles it (an
    // alarm filed is then skipped).
    int maybeFiled = 0;
    // The due alarms could not be read at all: nothing was filed.
    bool readFailed = false;
    // The session with the server was lost during the walk; the alarms
    // not sent yet stay unfiled.
    bool sessionLost = false;
    // Patients ("Nom Prénom (identifiant)") of alarms refused because
    // their record entry is larger than the server accepts in one
    // request (max_allowed_packet); counted in failed.
    QStringList tooLarge;
    // The record tables named here do not replicate on the cluster the
    // server belongs to: nothing was filed (every unfiled alarm is
    // counted in failed).
    QStringList notReplicated;
    // The server does not give the body's insert its key (RubriquesBlobs'
    // key is not AUTO_INCREMENT, or the key read back is not the new
    // row's): a header could not name its body, so nothing was filed
    // (every unfiled alarm is counted in failed).
    bool bodyKeyNotAssigned = false;
    // Times a transaction (of a request's alarms, or of one alarm) was
    // rolled back by a conflict with another session (a deadlock, a
    // cluster's abort) and sent again.
    int conflicts = 0;
    // The error that explains the walk: the loss of the session when it
    // happened, else the first failure, as the server or driver gave it.
    QSqlError firstError;

    bool complete() const
    {
        return !readFailed && failed == 0 && maybeFiled == 0 && notReplicated.isEmpty()
               && !bodyKeyNotAssigned;
    }
};

// Called after the selection with (0, total) and after each alarm with
// the number of alarms handled so far.
using FilingProgress = std::function<void(int done, int total)>;

#endif
