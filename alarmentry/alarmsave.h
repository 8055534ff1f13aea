// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMSAVE_H
#define ALARMES_ALARMSAVE_H

#include <QDate>
#include <QList>
#include <QString>

#include "shared/dbresult.h"
#include "shared/lostsession.h"

class Session;

// One alarm to store in Alarmes: the text, the day it falls due, the day it
// is entered, and the patient it names.
struct NewAlarm
{
    QString text;
    QDate dueOn;
    QDate enteredOn;
    QString familyName;
    QString firstName;
    QString patientId;
};

// Stores new alarms on the session it is given, one plain insert each.
// Before the insert it reads the session's mark (LostSession), which also
// shows the session alive (a lost one is opened again); the largest request
// the server takes is the session's (Session::facts()), fixed for the
// session's life. An insert rolled back for a conflict with another session
// is sent again at once (ConflictRetry). An insert whose answer was lost
// with the session is remembered: storing the same alarm again first looks
// whether it is stored already, and never stores it twice: it waits first
// until the lost session can store nothing more (LostSession), and says
// that the outcome is still unknown when that cannot be known. A session
// lost under the insert is opened again at once (on another node of a
// cluster) and the save goes on there: the insert is sent again when the
// server refused it unrun, looked for first when its outcome is unknown.
// Shows nothing: the caller words the result. One store at a time: the
// window runs it in its worker's thread and waits for it.
class AlarmSave
{
public:
    // What a store did: a failure is a DbError whose kind outcomeOf() reads.
    enum class Outcome {
        // One new row.
        Stored,
        // The alarm whose last answer was lost is stored already: nothing sent.
        AlreadyStored,
        // Not stored, for the reason in the explanation (Refused, TooLarge),
        // or the server's words: nothing was sent, or the server refused
        // the insert (Refused, Conflict, LockTimeout).
        Refused,
        // The server could not be reached: nothing was sent (Unreachable).
        Unreachable,
        // The insert was sent and its answer lost with the session: stored or
        // not, the server alone knows (OutcomeUnknown).
        MaybeStored,
    };

    // A stored alarm, as the table keeps it (the names cut to their
    // columns); already: found stored from an earlier save whose answer was
    // lost.
    struct Stored
    {
        NewAlarm alarm;
        bool already = false;
    };
    // For Unreachable and OutcomeUnknown, the error's explanation is what
    // the servers said (the insert's or the read's error, then why no new
    // session could be had); for a refusal found before anything is sent,
    // the reason in French.
    using Result = DbResult<Stored>;

    static Outcome outcomeOf(const Result &result);

    // A text of nothing but white space is not saved.
    static bool isEmptyText(const QString &text);
    // What the user is told of such a text.
    static QString emptyTextMessage();

    // Stores the alarm given on the session, or says why not.
    Result store(Session &session, const NewAlarm &given);

private:
    // The values that tell one alarm from another for the check after a
    // lost answer.
    struct SentAlarm
    {
        QString patientId, dueOn, enteredOn, text;
        bool operator==(const SentAlarm &other) const
        {
            return patientId == other.patientId && dueOn == other.dueOn
                   && enteredOn == other.enteredOn && text == other.text;
        }
    };
    // What the read before the insert found.
    struct ServerCheck
    {
        bool alreadyStored = false;
        // The session that the insert will go to.
        LostSession::Mark mark;
    };
    // An alarm whose insert was sent but got no answer, and the session it
    // went to.
    struct Unknown
    {
        SentAlarm sent;
        LostSession::Mark mark;
    };

    static SentAlarm sentForm(const NewAlarm &alarm);
    static QString insertStatement(const NewAlarm &alarm);
    // The place of the alarm in unknownOutcomes; -1 when not there.
    int unknownIndex(const SentAlarm &sent) const;
    // Waits until nothing can store the insert that went to the marked
    // session; fails (Unreachable, OutcomeUnknown, the servers' words in
    // the explanation) when that cannot be known.
    static DbResult<void> settleLost(Session &session, const LostSession::Mark &mark,
                                     const QString &serverText);
    static DbResult<ServerCheck> checkServer(Session &session, const SentAlarm &sent,
                                             bool outcomeUnknown);
    // Sends the insert: stored, or the failure; lost, when the session was
    // lost under it, so that the save may go on on a new one.
    DbResult<void> insert(Session &session, const QString &statement, const Unknown &sent,
                          bool &lost);

    QList<Unknown> unknownOutcomes;
};

#endif
