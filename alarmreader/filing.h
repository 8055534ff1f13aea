// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILING_H
#define ALARMES_FILING_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <functional>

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
// Works on one connection, the default one unless a name is given, and needs
// no window. The progress callback is called while a request may be in flight on
// that connection: it must send nothing on it (the reader's window accepts no
// action while it files).
class Filing
{
public:
    // What one walk did.
    struct Summary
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
    using Progress = std::function<void(int done, int total)>;

    explicit Filing(const QString &connectionName = QLatin1String(QSqlDatabase::defaultConnection));

    // Files every due, unfiled alarm. "Due" is judged on the local date of
    // the call; each header is dated with the local date of its own turn. On
    // the programs' own (default) connection, a session lost in the walk is
    // opened again (on another node of a cluster) and the walk goes on from
    // a new reading of the due alarms, as mayGoOnAfterLoss() allows
    // (shared/reconnect.h).
    Summary fileDue(const Progress &progress = Progress());

    // Alarms in one request, one transaction, at most. A transaction rolled
    // back by a conflict with another session is sent again as
    // ConflictRetry allows (shared/servererror.h), each of its alarms
    // counting the times; past that it is split like a refused one.
    static constexpr int AlarmsPerRequest = 100;

private:
    void resumeAfterLoss(Summary &summary, const Progress &progress) const;

    QString connection;
};

#endif
