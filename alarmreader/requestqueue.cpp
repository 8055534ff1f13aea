// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/requestqueue.h"

#include "shared/servererror.h"

namespace {

// The server's error for a NULL in a NOT NULL column: the refusal of the
// check that a group is whole.
const char *const NullRefused = "1048";

using Next = Refusal::Next;

// Each alarm is within the conflict policy.
bool mayResend(const Group &group, const RefusedAlarms &alarms)
{
    for (const int alarm : group) {
        if (!ConflictRetry::withinBudget(alarms.conflicts(alarm)))
            return false;
    }
    return true;
}

// The claimed alarms of a refused group, or every one when the claims are
// those of a transaction rolled back before they were read.
Refusal sortClaims(const Group &group, const UnitAnswer &answer, const RefusedAlarms &alarms)
{
    Refusal refusal;
    Group unclaimed;
    bool rolledBack = !answer.claimsRead;
    for (const int alarm : group) {
        const auto flag = answer.claims.constFind(alarms.key(alarm));
        if (flag == answer.claims.constEnd())
            rolledBack = true;
        else if (flag.value())
            refusal.rest.append(alarm);
        else
            unclaimed.append(alarm);
    }
    if (rolledBack)
        refusal.rest = group;
    else
        refusal.notTaken = unclaimed;
    return refusal;
}

// What the error says of the claimed ones.
Next nextFor(const Group &group, const Group &rest, const UnitAnswer &answer,
             const RefusedAlarms &alarms)
{
    if (rest.isEmpty())
        return Next::GoOn;
    if (answer.stop == UnitAnswer::Stop::NotWhole)
        return rest.size() < group.size() ? Next::SendAgain : Next::ResendRolledBack;
    // Halves would each wait on the held row once more.
    if (ServerError::isLockWaitTimeout(answer.error))
        return Next::OneByOne;
    // A conflict that comes back past the policy is split like a refusal:
    // it may be one alarm's.
    if (ServerError::isConflict(answer.error) && mayResend(rest, alarms))
        return Next::ResendConflict;
    if (rest.size() > 1)
        return Next::SendHalves;
    if (answer.bodyKey) {
        // On a cluster node a transaction aborted in the middle of the
        // request can end so too: only a key that stays missing refuses.
        return alarms.cluster && mayResend(rest, alarms) ? Next::ResendKey : Next::RefuseKey;
    }
    return Next::Fail;
}

} // namespace

UnitAnswer::Stop UnitAnswer::stopAt(FilingSql::GroupStep step, const QSqlError &error)
{
    using FilingSql::GroupStep;
    if (step == GroupStep::AutocommitOnStep)
        return Stop::None;
    if (step < GroupStep::Guard)
        return Stop::BeforeGroup;
    if (step == GroupStep::Whole && error.nativeErrorCode() == QLatin1String(NullRefused))
        return Stop::NotWhole;
    if (step < GroupStep::Commit)
        return Stop::InGroup;
    return step == GroupStep::Commit ? Stop::AtCommit : Stop::AfterCommit;
}

RequestQueue::RequestQueue(const QVector<int> &alarms)
    : rest(alarms)
{
}

Group RequestQueue::takeNext(int most, const std::function<bool(int alarm)> &take)
{
    if (!again.isEmpty())
        return again.takeFirst();
    Group group;
    while (head < rest.size() && group.size() < most) {
        const int alarm = rest.at(head);
        if (!take(alarm) && !group.isEmpty())
            break;
        group.append(alarm);
        ++head;
    }
    return group;
}

void RequestQueue::sendFirst(const Group &group)
{
    again.prepend(group);
}

void RequestQueue::sendHalvesFirst(const Group &group)
{
    const int half = int(group.size()) / 2;
    again.prepend(group.mid(half));
    again.prepend(group.mid(0, half));
}

QVector<int> RequestQueue::all() const
{
    QVector<int> alarms;
    for (const Group &group : again)
        alarms += group;
    for (int place = head; place < rest.size(); ++place)
        alarms.append(rest.at(place));
    return alarms;
}

Refusal afterRefusal(const Group &group, const UnitAnswer &answer, const RefusedAlarms &alarms)
{
    Refusal refusal = sortClaims(group, answer, alarms);
    refusal.next = nextFor(group, refusal.rest, answer, alarms);
    return refusal;
}
