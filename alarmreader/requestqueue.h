// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_REQUESTQUEUE_H
#define ALARMES_REQUESTQUEUE_H

#include <QHash>
#include <QList>
#include <QSqlError>
#include <QVector>

#include <functional>

#include "alarmreader/filingsql.h"

// The requests of many alarms, one transaction each, without the server:
// which alarms go together, what an answer says, and what is sent next
// after a refusal. Alarms are named by their place in the walk's list.

// One transaction of many alarms.
using Group = QVector<int>;

// Where a group's request stopped, and what it said of each alarm.
struct UnitAnswer
{
    enum class Stop {
        // Every statement was answered.
        None,
        // A statement before the group's transaction was refused.
        BeforeGroup,
        // A statement of the transaction was refused: it is still open.
        InGroup,
        // The check that the group is whole refused: the claim did not take
        // every alarm, or the transaction was rolled back before it.
        NotWhole,
        // The commit was refused.
        AtCommit,
        // After the commit, the outcome could not be read.
        AfterCommit
    };
    Stop stop = Stop::None;
    // With InGroup: the statement refused is the capture of a body's key.
    bool bodyKey = false;
    QSqlError error;
    // Each alarm's claimed flag by its key, read in the transaction after
    // the claim (when claimsRead), and read after the commit (with None):
    // none at all after the commit when the transaction was rolled back
    // before it.
    bool claimsRead = false;
    QHash<qlonglong, bool> claims;
    QHash<qlonglong, bool> outcome;

    // Where a request stops whose statement at `step` was refused with
    // `error`. A refused AutocommitOnStep stops nothing: every alarm of
    // the group is committed.
    static Stop stopAt(FilingSql::GroupStep step, const QSqlError &error);
};

// The alarms still to send in groups: the groups to send again first (the
// halves of a refused group, a group rolled back by a conflict), then the
// rest in order.
class RequestQueue
{
public:
    explicit RequestQueue(const QVector<int> &alarms);

    // Alarms in one request, one transaction, at most.
    static constexpr int AlarmsPerRequest = 100;

    bool isEmpty() const { return again.isEmpty() && head == rest.size(); }
    bool hasGroupAgain() const { return !again.isEmpty(); }
    // The next group: the first one to send again, whole, or as many of
    // the next alarms as take() accepts, `most` at most, in order. take()
    // is offered each alarm in turn and accepts it or ends the group; the
    // group has at least one alarm, whatever take() says of the first.
    Group takeNext(int most, const std::function<bool(int alarm)> &take);
    void sendFirst(const Group &group);
    // The group sent again as two halves, the first half first.
    void sendHalvesFirst(const Group &group);
    // Every alarm not sent yet.
    QVector<int> all() const;
    int size() const { return int(all().size()); }

private:
    QList<Group> again;
    QVector<int> rest;
    int head = 0;
};

// What comes after a group whose transaction was refused and rolled back,
// for a reason that the session survived.
struct Refusal
{
    enum class Next {
        // Nothing of the group is left to send.
        GoOn,
        // The claim took only some: those are sent again (rest).
        SendAgain,
        // Every alarm claimed, then rolled back without an error in the
        // middle of the request: sent again as a conflict.
        ResendRolledBack,
        // A row held past the lock wait timeout: alarm by alarm.
        OneByOne,
        // A conflict within the policy: the group sent again.
        ResendConflict,
        // Sent again in halves, to find the alarm refused.
        SendHalves,
        // One alarm whose body got no key on a cluster node: sent again.
        ResendKey,
        // One alarm whose body got no key: nothing more is filed.
        RefuseKey,
        // One alarm refused: it fails alone.
        Fail
    };
    Next next = Next::GoOn;
    // The alarms that go on (all but those in notTaken).
    Group rest;
    // The alarms that their claim did not take as read: read again at the
    // end of the round.
    Group notTaken;
};

// The alarms of the walk as the refusal reads them: each one's key and the
// times its transaction was rolled back by a conflict already.
struct RefusedAlarms
{
    std::function<qlonglong(int alarm)> key;
    std::function<int(int alarm)> conflicts;
    // The server is a node of a cluster.
    bool cluster = false;
};

// After `answer` refused `group` (any stop but None, BeforeGroup and
// AfterCommit, which the walk settles apart).
Refusal afterRefusal(const Group &group, const UnitAnswer &answer, const RefusedAlarms &alarms);

#endif
