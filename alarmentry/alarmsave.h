// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_ALARMSAVE_H
#define ALARMES_ALARMSAVE_H

#include <QDate>
#include <QList>
#include <QString>

#include "shared/lostsession.h"
#include "shared/session.h"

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

// Stores new alarms on a session (the program's by default), one plain
// insert each.
// Before the insert it reads the server's largest request, which also shows
// the session alive (a lost one is opened again). An insert rolled back for
// a conflict with another session is sent again at once (ConflictRetry). An
// insert whose answer was lost with the session is remembered: storing the
// same alarm again first looks whether it is stored already, and never
// stores it twice: it waits first until the lost session can store nothing
// more (LostSession), and says that the outcome is still unknown when that
// cannot be known. A session lost under the insert is opened again at once
// (on another node of a cluster) and the save goes on there: the insert is
// sent again when the server refused it unrun, looked for first when its
// outcome is unknown. Shows nothing: the caller says the result.
class AlarmSave
{
public:
    explicit AlarmSave(Session &onSession = Session::program())
        : session(onSession)
    {
    }

    enum class Outcome {
        // One new row.
        Stored,
        // The alarm whose last answer was lost is stored already: nothing sent.
        AlreadyStored,
        // Not stored, for the reason in the message; nothing was sent, or the
        // server refused the insert.
        Refused,
        // The server could not be reached: nothing was sent.
        Unreachable,
        // The insert was sent and its answer lost with the session: stored or
        // not, the server alone knows.
        MaybeStored,
    };

    struct Result
    {
        Outcome outcome = Outcome::Refused;
        // The alarm as the table keeps it (the names cut to their columns).
        NewAlarm alarm;
        // For a failure, what the user is told (French).
        QString message;
        // The server's text of the failure, empty when the server said
        // nothing.
        QString serverText;

        bool stored() const
        {
            return outcome == Outcome::Stored || outcome == Outcome::AlreadyStored;
        }
    };

    // A text of nothing but white space is not saved.
    static bool isEmptyText(const QString &text);
    // What the user is told of such a text.
    static QString emptyTextMessage();

    // Stores the alarm given, or says why not.
    Result store(const NewAlarm &given);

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
        qint64 packetLimit = 0;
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
    // session; false, with the result said, when that cannot be known.
    bool settleLost(const LostSession::Mark &mark, Result &result) const;
    bool checkServer(const SentAlarm &sent, bool outcomeUnknown, ServerCheck &check,
                     Result &result) const;
    // Sends the insert; true when the session was lost under it, so that
    // the save may go on on a new one.
    bool insert(const QString &statement, const Unknown &sent, Result &result);

    Session &session;
    QList<Unknown> unknownOutcomes;
};

#endif
