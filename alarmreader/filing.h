// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILING_H
#define ALARMES_FILING_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include "alarmreader/filingsummary.h"
#include "alarmreader/requestqueue.h"

class Session;

// Files the alarms whose day has come into the patients' records: each due
// alarm not yet filed becomes one body row in RubriquesBlobs and one header
// row in RubriquesHead, and its own row of Alarmes is marked filed.
//
// The alarms of one request (up to AlarmsPerRequest) are filed in one
// transaction that first claims their rows, so that readers closing at the
// same time on other machines (or on other nodes of a cluster) file every
// alarm exactly once. The claim takes an alarm only as it was read (still
// due, same patient, same text), so that what is filed is the alarm as it
// stands at its claim: one changed since the reading is read again and
// filed as it now is. A refused statement rolls the whole transaction back,
// and its alarms are sent again in halves, down to the alarm alone, so
// that the others are filed and only the refused one stays unfiled for the
// next close; nothing half-written stays behind. A transaction rolled back
// for a conflict with another session (a deadlock, or a cluster's
// certification) is tried again a few times, claims first.
//
// Each request is one indivisible transaction on the server: its
// statements depend on guard rows of the session, never on the client
// reading their answers, so that a client, a link or a server that dies in
// the middle of a request leaves its alarms filed whole or not at all; the
// walk costs a few exchanges with the server whatever the number of alarms,
// on one server and on a cluster node alike. When a table cannot take part
// in a transaction, when binary logs in the STATEMENT format would carry
// the temporary tables to a replica, or when the session may not create
// them, each alarm is sent statement by statement in a transaction of its
// own, so that what a failed turn wrote can be removed.
//
// Works on one connection, the program's session unless a name or another
// session is given, and needs no window. The progress callback is called while a request may be in
// flight on that connection: it must send nothing on it (the reader's window accepts no action
// while it files).
class Filing
{
public:
    // What one walk did.
    using Summary = FilingSummary;

    // Called after the selection with (0, total) and after each alarm with
    // the number of alarms handled so far.
    using Progress = FilingProgress;

    // On the program's session.
    Filing();
    // On the connection as it is; the program's session's is the program's
    // session.
    explicit Filing(const QString &connectionName);
    // On the session's connection, opened first when it is not open, and
    // opened again after a loss (a worker's session: shared/dbworker.h).
    explicit Filing(Session &session);

    // Files every due, unfiled alarm. "Due" is judged on the local date of
    // the call; each header is dated with the local date of its own turn. On
    // the programs' own (default) connection, a session lost in the walk is
    // opened again (on another node of a cluster) and the walk goes on from
    // a new reading of the due alarms, as Session::mayGoOnAfterLoss()
    // allows.
    Summary fileDue(const Progress &progress = Progress());

    // Alarms in one request, one transaction, at most. A transaction rolled
    // back by a conflict with another session is sent again as
    // ConflictRetry allows (shared/servererror.h), each of its alarms
    // counting the times; past that it is split like a refused one.
    static constexpr int AlarmsPerRequest = RequestQueue::AlarmsPerRequest;

private:
    void resumeAfterLoss(Summary &summary, const Progress &progress) const;

    QString connection;
    // The session that reopens the connection; none for a connection used
    // as it is.
    Session *session = nullptr;
};

#endif
