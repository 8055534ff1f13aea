// SPDX-License-Identifier: GPL-3.0-or-later

// The filing's requests of many alarms without a server: which alarms go
// together in one request, where an answer stops, what is sent next after a
// refusal (halves, alarm by alarm, again after a conflict), and the filing
// unit's statements as one declaration makes them for each way of sending.

#include <QSqlError>
#include <QTest>

#include "alarmreader/filingsql.h"
#include "alarmreader/recordstore.h"
#include "alarmreader/requestqueue.h"
#include "shared/servererror.h"

// Feeds the queue, the reading of a stop and the choice after a refusal with made-up alarms,
// errors and claims, and compares what they return. An alarm is a small number, its place; its key
// is 100 + place wherever keys matter to a refusal. The tables of rows drive the grouping, the
// stops and the refusals, while the order of resent groups and the unit's statements are followed
// step by step in one test each. No state passes from one test to another. The enums are declared
// as metatypes at global scope because the tables hold them in columns, which QTest::addColumn and
// QFETCH allow only for known metatypes.
Q_DECLARE_METATYPE(UnitAnswer::Stop)
Q_DECLARE_METATYPE(Refusal::Next)
Q_DECLARE_METATYPE(FilingSql::GroupStep)

namespace {

using FilingSql::GroupStep;
using Next = Refusal::Next;
using Stop = UnitAnswer::Stop;

// Both texts are the same for every error, so a decision that differs between two rows can come
// only from the native code, the last argument.
QSqlError serverError(const char *code)
{
    return QSqlError(QStringLiteral("refus"), QStringLiteral("refus"), QSqlError::StatementError,
                     QLatin1String(code));
}

// The groups a queue of `alarms` gives, each alarm of `bytes[alarm]`
// bytes, within `limit` bytes and `most` alarms a request.
QList<Group> groupsOf(RequestQueue &queue, const QVector<int> &bytes, int most, int limit)
{
    // The loop ends because each request takes at least one alarm: the first one asked about is
    // accepted whatever its size, provided `most` is 1 or more.
    QList<Group> groups;
    while (!queue.isEmpty()) {
        int used = 0;
        // The callback tests and counts at once, so the byte total is right only if an alarm it
        // accepts joins the group and is not asked about twice.
        groups << queue.takeNext(most, [&](int alarm) {
            // With nothing used yet the limit is not looked at. For sizes 2, 20, 2 and limit 9: 2
            // goes in, 20 would make 22 and is put off, then opens the next request alone, and the
            // last 2 would make 22 again and waits for a third.
            if (used > 0 && used + bytes.at(alarm) > limit)
                return false;
            used += bytes.at(alarm);
            return true;
        });
    }
    return groups;
}

// Alarms by place 0..n-1, their keys 100 + place.
RefusedAlarms alarmsWith(const QVector<int> &conflicts, bool cluster)
{
    RefusedAlarms alarms;
    alarms.key = [](int alarm) { return qlonglong(100 + alarm); };
    // The list is captured by value, so the function stays usable after the caller's list is gone.
    // value() gives 0 past the end: an empty list means no conflict yet on any alarm.
    alarms.conflicts = [conflicts](int alarm) { return conflicts.value(alarm); };
    alarms.cluster = cluster;
    return alarms;
}

// The claims of a group as read, every alarm claimed but those listed.
QHash<qlonglong, bool> claims(const Group &group, const Group &unclaimed)
{
    // The keys must follow the same 100 + place rule as alarmsWith(). An unclaimed alarm is
    // present with false, which is not the same as an absent one: absence stands for a missing
    // guard row.
    QHash<qlonglong, bool> flags;
    for (const int alarm : group)
        flags.insert(100 + alarm, !unclaimed.contains(alarm));
    return flags;
}

} // namespace

// Qt Test runs each slot once per row of the slot of the same name ending in _data; the two
// without such a slot run once.
class TestRequestQueue : public QObject
{
    Q_OBJECT

private slots:
    void grouping_data();
    void grouping();
    void againFirst();
    void stopAt_data();
    void stopAt();
    void afterRefusal_data();
    void afterRefusal();
    void unitStatements();
};

void TestRequestQueue::grouping_data()
{
    QTest::addColumn<QVector<int>>("bytes");
    QTest::addColumn<int>("most");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<Group>>("groups");

    // Five bytes in all stay far below 100, so only the count of 2 cuts the groups.
    QTest::newRow("by count") << QVector<int>(5, 1) << 2 << 100 << QList<Group>{{0, 1}, {2, 3}, {4}};
    // 4 + 4 = 8 fits in 9 and a third 4 would make 12, so the second request starts there and ends
    // with 4 + 1 = 5.
    QTest::newRow("by bytes") << QVector<int>{4, 4, 4, 1} << 10 << 9 << QList<Group>{{0, 1}, {2, 3}};
    // An alarm larger than a request still goes, alone.
    QTest::newRow("larger than a request")
        << QVector<int>{2, 20, 2} << 10 << 9 << QList<Group>{{0}, {1}, {2}};
    QTest::newRow("none") << QVector<int>{} << 10 << 9 << QList<Group>{};
}

void TestRequestQueue::grouping()
{
    QFETCH(QVector<int>, bytes);
    QFETCH(int, most);
    QFETCH(int, limit);
    QFETCH(QList<Group>, groups);
    QVector<int> alarms;
    // The alarms are numbered from 0 because groupsOf() uses each one as an index into the sizes.
    for (int alarm = 0; alarm < bytes.size(); ++alarm)
        alarms << alarm;
    RequestQueue queue(alarms);
    QCOMPARE(groupsOf(queue, bytes, most, limit), groups);
}

// Groups sent again (halves, a group after a conflict) go before the rest,
// whole, whatever their size; the rest keeps its order.
void TestRequestQueue::againFirst()
{
    RequestQueue queue({0, 1, 2, 3, 4, 5, 6, 7});
    const auto any = [](int) { return true; };
    const Group first = queue.takeNext(5, any);
    QCOMPARE(first, Group({0, 1, 2, 3, 4}));
    // Five alarms do not halve evenly: the first half gets two and the second three, as the next
    // two requests show.
    queue.sendHalvesFirst(first);
    // Splitting loses nothing and reorders nothing: the halves stand before 5, 6, 7, which were
    // never taken.
    QCOMPARE(queue.all(), QVector<int>({0, 1, 2, 3, 4, 5, 6, 7}));
    // A maximum of 1 does not cut a group sent again; it bounds only what is taken from the rest.
    QCOMPARE(queue.takeNext(1, any), Group({0, 1}));
    QCOMPARE(queue.takeNext(1, any), Group({2, 3, 4}));
    queue.sendFirst({3});
    // The size counts alarms, not groups: 3 put back, then 5, 6 and 7.
    QCOMPARE(queue.size(), 4);
    // There is room for five, yet the group sent again is not filled up from the rest.
    QCOMPARE(queue.takeNext(5, any), Group({3}));
    QCOMPARE(queue.takeNext(5, any), Group({5, 6, 7}));
    QVERIFY(queue.isEmpty());
}

void TestRequestQueue::stopAt_data()
{
    QTest::addColumn<GroupStep>("step");
    QTest::addColumn<QString>("code");
    QTest::addColumn<Stop>("stop");

    // Without the right to make the guard tables the walk goes alarm by
    // alarm.
    QTest::newRow("guard table") << GroupStep::CreateGuard << "1044" << Stop::BeforeGroup;
    QTest::newRow("autocommit off") << GroupStep::AutocommitOffStep << "2013" << Stop::BeforeGroup;
    QTest::newRow("guard rows") << GroupStep::Guard << "1366" << Stop::InGroup;
    QTest::newRow("claim waited") << GroupStep::Claim << "1205" << Stop::InGroup;
    QTest::newRow("an alarm's body") << GroupStep::Alarms << "1406" << Stop::InGroup;
    // Both the step and the code are needed for NotWhole: the next row has the same step with
    // another code and is an ordinary stop in the group.
    QTest::newRow("not whole") << GroupStep::Whole << "1048" << Stop::NotWhole;
    QTest::newRow("whole, other error") << GroupStep::Whole << "1213" << Stop::InGroup;
    QTest::newRow("headers") << GroupStep::Header << "1213" << Stop::InGroup;
    QTest::newRow("commit") << GroupStep::Commit << "1180" << Stop::AtCommit;
    // The step decides, not the code: 2013 gives BeforeGroup while autocommit is set off,
    // AfterCommit here, and None once autocommit is set back on.
    QTest::newRow("outcome") << GroupStep::Outcome << "2013" << Stop::AfterCommit;
    // Committed: only autocommit stays to set back.
    QTest::newRow("autocommit on") << GroupStep::AutocommitOnStep << "2013" << Stop::None;
}

void TestRequestQueue::stopAt()
{
    QFETCH(GroupStep, step);
    QFETCH(QString, code);
    QFETCH(Stop, stop);
    // The temporary byte array lives until the end of the full expression, and serverError() has
    // copied the code into the error by then.
    QCOMPARE(UnitAnswer::stopAt(step, serverError(code.toLatin1().constData())), stop);
}

void TestRequestQueue::afterRefusal_data()
{
    QTest::addColumn<Group>("group");
    // Held as an int, so the rows below must stream int(Stop::...): Qt Test checks each value
    // against the type of its column, in the order the columns were added.
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("code");
    // With claimsRead, every alarm claimed but those in unclaimed, and no
    // guard row for those in missing.
    QTest::addColumn<bool>("claimsRead");
    QTest::addColumn<Group>("unclaimed");
    QTest::addColumn<Group>("missing");
    QTest::addColumn<bool>("bodyKey");
    QTest::addColumn<QVector<int>>("conflicts");
    QTest::addColumn<bool>("cluster");
    QTest::addColumn<Next>("next");
    QTest::addColumn<Group>("rest");
    QTest::addColumn<Group>("notTaken");

    const Group four = {0, 1, 2, 3};
    const int inGroup = int(Stop::InGroup);
    const int notWhole = int(Stop::NotWhole);
    const QVector<int> none;
    QTest::newRow("refused, split in halves")
        << four << inGroup << "1406" << true << Group() << Group() << false << none << false
        << Next::SendHalves << four << Group();
    QTest::newRow("one alarm refused fails alone")
        << Group{2} << inGroup << "1406" << true << Group() << Group() << false << none << false
        << Next::Fail << Group{2} << Group();
    QTest::newRow("lock wait: alarm by alarm")
        << four << inGroup << "1205" << true << Group() << Group() << false << none << false
        << Next::OneByOne << four << Group();
    QTest::newRow("lock wait before the claims were read")
        << four << inGroup << "1205" << false << Group() << Group() << false << none << false
        << Next::OneByOne << four << Group();
    // Alarms 0 and 1 have met three conflicts each and the others none; that is still within the
    // policy, so the group goes back undivided.
    QTest::newRow("conflict: sent again whole")
        << four << inGroup << "1213" << true << Group() << Group() << false << QVector<int>{3, 3}
        << false << Next::ResendConflict << four << Group();
    // One alarm at the maximum is enough to stop resending the whole group, even though the other
    // three have no conflict behind them.
    QTest::newRow("conflict past the policy: halves")
        << four << inGroup << "1213" << true << Group() << Group() << false
        << QVector<int>{0, ConflictRetry::MaxResends} << false << Next::SendHalves << four
        << Group();
    // The conflicts are looked up by the alarm's place, not by its position in the group: alarm 1
    // reads the second entry. A single alarm cannot be halved, so it fails.
    QTest::newRow("conflict on one past the policy: fails")
        << Group{1} << inGroup << "1213" << true << Group() << Group() << false
        << QVector<int>{0, ConflictRetry::MaxResends} << false << Next::Fail << Group{1} << Group();
    // The group is parted by the claims: 1 and 3 were not claimed and are reported as not taken, 0
    // and 2 go again without them.
    QTest::newRow("not whole: the claimed ones again")
        << four << notWhole << "1048" << true << Group{1, 3} << Group() << false << none << false
        << Next::SendAgain << Group{0, 2} << Group{1, 3};
    QTest::newRow("not whole: none claimed")
        << four << notWhole << "1048" << true << four << Group() << false << none << false
        << Next::GoOn << Group() << four;
    // The claims name no alarm to leave out, so they cannot explain why the group was not whole;
    // all four are sent again.
    QTest::newRow("not whole: all claimed, rolled back since")
        << four << notWhole << "1048" << true << Group() << Group() << false << none << false
        << Next::ResendRolledBack << four << Group();
    // A missing guard row: the claims are a rolled back transaction's and
    // tell nothing, so none counts as not taken.
    QTest::newRow("guard rows missing")
        << four << notWhole << "1048" << true << Group{1} << Group{2} << false << none << false
        << Next::ResendRolledBack << four << Group();
    QTest::newRow("claims unread, refused: halves")
        << four << inGroup << "1406" << false << Group() << Group() << false << none << false
        << Next::SendHalves << four << Group();
    QTest::newRow("body without key")
        << Group{0} << inGroup << "1048" << true << Group() << Group() << true << none << false
        << Next::RefuseKey << Group{0} << Group();
    // Only the cluster flag differs from the row before, and it turns the refusal into another
    // try; the next row shows that such tries are bounded by the same maximum as conflicts.
    QTest::newRow("body without key on a cluster node")
        << Group{0} << inGroup << "1048" << true << Group() << Group() << true << none << true
        << Next::ResendKey << Group{0} << Group();
    QTest::newRow("body without key on a cluster node, again and again")
        << Group{0} << inGroup << "1048" << true << Group() << Group() << true
        << QVector<int>{ConflictRetry::MaxResends} << true << Next::RefuseKey << Group{0}
        << Group();
}

void TestRequestQueue::afterRefusal()
{
    QFETCH(Group, group);
    QFETCH(int, stop);
    QFETCH(QString, code);
    QFETCH(bool, claimsRead);
    QFETCH(Group, unclaimed);
    QFETCH(Group, missing);
    QFETCH(bool, bodyKey);
    QFETCH(QVector<int>, conflicts);
    QFETCH(bool, cluster);
    QFETCH(Next, next);
    QFETCH(Group, rest);
    QFETCH(Group, notTaken);

    UnitAnswer answer;
    answer.stop = Stop(stop);
    answer.error = serverError(code.toLatin1().constData());
    answer.bodyKey = bodyKey;
    answer.claimsRead = claimsRead;
    // Unread claims stay empty. The missing rows are removed after the claims are filled in, since
    // claims() makes an entry for every alarm of the group.
    if (claimsRead) {
        answer.claims = claims(group, unclaimed);
        for (const int alarm : missing)
            answer.claims.remove(100 + alarm);
    }
    // The leading :: is needed: inside the class the plain name finds this test slot, which hides
    // the function under test.
    const Refusal refusal = ::afterRefusal(group, answer, alarmsWith(conflicts, cluster));
    QCOMPARE(refusal.next, next);
    QCOMPARE(refusal.rest, rest);
    QCOMPARE(refusal.notTaken, notTaken);
}

// The one declaration gives each way of sending the same unit: the
// statements to bind (one by one, the C client), their values in the order
// of their '?', and the literals of a request of many alarms.
void TestRequestQueue::unitStatements()
{
    using RecordTables::Input;
    RecordStore::Unit unit;
    unit.key = 42;
    unit.day = QStringLiteral("2027-01-04");
    unit.patientId = QStringLiteral("P-1");
    // The quote and the question mark are there on purpose: one has to be escaped in a literal,
    // the other must not be taken for a placeholder.
    unit.text = QStringLiteral("l'alarme ?");
    unit.bodyKey = QStringLiteral("7");

    const RecordStore::Statement &body = RecordStore::insertBody();
    const RecordStore::Statement &header = RecordStore::insertHeader();
    QCOMPARE(body.inputs, QVector<Input>({Input::Document, Input::Patient}));
    QCOMPARE(header.inputs, QVector<Input>({Input::Patient, Input::Day, Input::BodyKey}));
    // A statement and its inputs must change together: one '?' more or less would shift or lose
    // the values bound by position.
    QCOMPARE(int(body.sql.count(QLatin1Char('?'))), int(body.inputs.size()));
    QCOMPARE(int(header.sql.count(QLatin1Char('?'))), int(header.inputs.size()));
    QVERIFY(header.sql.startsWith(QLatin1String("INSERT INTO RubriquesHead (RbDate_PrimKey,")));

    const QVariantList bound = unit.bound(header);
    QCOMPARE(bound.size(), 3);
    QCOMPARE(bound.at(0).toString(), unit.patientId);
    QCOMPARE(bound.at(1).toString(), unit.day);
    QCOMPARE(bound.at(2).toString(), unit.bodyKey);
    const QVariantList claim = unit.bound({FilingSql::claimUnchanged(), RecordStore::claimInputs()});
    QCOMPARE(claim.size(), 4);
    QCOMPARE(claim.at(0).toLongLong(), 42);
    QCOMPARE(claim.at(3).toString(), RecordStore::digest(unit.text));
    // The known MD5 of "abc" in lower-case hexadecimal pins the algorithm and the spelling of the
    // digest, which the claim compares as text.
    QCOMPARE(RecordStore::digest(QStringLiteral("abc")),
             QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(int(FilingSql::claimUnchanged().count(QLatin1Char('?'))),
             int(RecordStore::claimInputs().size()));

    // Written as literals, a '?' inside a value stays a '?'.
    const QString written = FilingSql::alarmStatements(unit);
    QVERIFY(written.startsWith(
        RecordStore::written(body, [&unit](Input input) { return unit.literal(input); })));
    // The alarm's text holds a '?' of its own, so looking for any '?' would prove nothing; this
    // looks for one left in the place of the first value.
    QVERIFY(!written.contains(QLatin1String("VALUES (NULL,?")));
    QVERIFY(written.contains(QLatin1String("(42, NULLIF(LAST_INSERT_ID(), 0))")));
    // LAST_INSERT_ID(0) sets the session's value to 0. If no key is generated after it, the NULLIF
    // checked above turns that 0 into NULL, so a key left from an earlier insert is not mistaken
    // for this alarm's.
    QCOMPARE(FilingSql::guardRow(unit),
             QStringLiteral("(42,%1,%2,LAST_INSERT_ID(0))")
                 .arg(unit.literal(Input::Patient), unit.literal(Input::Digest)));
}

// Needs no display: the guiless main makes a QCoreApplication only.
QTEST_GUILESS_MAIN(TestRequestQueue)
#include "tst_requestqueue.moc"
