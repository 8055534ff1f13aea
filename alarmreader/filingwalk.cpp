// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filingwalk.h"

#include <QDate>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <utility>

#include "alarmreader/filingsql.h"
#include "alarmreader/recordstore.h"
#include "shared/cluster.h"
#include "shared/connection.h"
#include "shared/fileddocument.h"
#include "shared/logging.h"
#include "shared/lostsession.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "shared/sqltext.h"

namespace {

// A request of many alarms stays far below the server's limit, so that
// after a failure the alarms sent again are few bytes.
const qint64 BatchBytes = qint64(4) * 1024 * 1024;

// What rolled a transaction back, for the log: the server's error, or none
// (rolled back in the middle of a request without one).
QString conflictCause(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code.isEmpty() ? QStringLiteral("transaction annulée en cours de demande")
                          : QStringLiteral("erreur %1").arg(code);
}

} // namespace

// Rounds of reading again the alarms changed since they were read.
constexpr int MaxRereads = 3;

FilingWalk::FilingWalk(const QString &connection, Session *session, const FilingProgress &progress,
                       FilingSummary &summary)
    : db(QSqlDatabase::database(connection, false)),
      session(session),
      progress(progress),
      summary(summary)
{
}

void FilingWalk::loseSession(const QSqlError &error)
{
    qCWarning(lcReader, "classement : connexion perdue, les alarmes suivantes restent à classer");
    summary.sessionLost = true;
    summary.firstError = error;
}

bool FilingWalk::read()
{
    alarms.clear();
    server = FilingFacts();
    summary.due = 0;
    summary.skipped = 0;
    QSqlQuery due(db);
    due.setForwardOnly(true);
    if (!due.exec(FilingSql::readingRequest(QDate::currentDate()))) {
        SqlText::warnFailure("classement", due, lcReader());
        summary.firstError = due.lastError();
        return false;
    }
    readDueRows(due);
    readFilingFacts(due);
    return true;
}

void FilingWalk::readDueRows(QSqlQuery &due)
{
    while (due.next()) {
        // The row that counts the due alarms filed already.
        if (due.value(FilingSql::DueValid).toInt() == 1) {
            const int filedBefore = due.value(FilingSql::DueKey).toInt();
            summary.due += filedBefore;
            summary.skipped += filedBefore;
            continue;
        }
        ++summary.due;
        alarms.append(DueAlarm::fromRow(due));
    }
}

// What follows the due rows only chooses the way of filing: without it, the
// alarms are filed one by one, the way that suits every table.
void FilingWalk::readFilingFacts(QSqlQuery &due)
{
    if (!due.nextResult()) {
        qCWarning(lcReader, "classement : moteurs des tables inconnus : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
        return;
    }
    server.enginesKnown = true;
    while (due.next())
        server.noteEngine(due);
    if (!due.nextResult() || !due.next()) {
        qCWarning(lcReader, "classement : réglages du serveur inconnus : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
        server.enginesKnown = false;
        return;
    }
    // The facts of the session as it is now: a reading sent again after a
    // loss runs on a session opened anew, whose facts are its own.
    const ServerFacts facts = session ? session->facts() : openedFacts(db.connectionName());
    if (!server.noteSession(due, facts)) {
        qCWarning(lcReader,
                  "classement : réglages du serveur inconnus (session %lld non "
                  "décrite à son ouverture)",
                  server.session);
        server.enginesKnown = false;
        return;
    }
    if (server.statementLog)
        qCInfo(lcReader, "classement : journal binaire au format STATEMENT, alarmes classées "
                         "une à une, sans table de garde");
}

void FilingWalk::file()
{
    if (progress)
        progress(0, summary.due);
    done = summary.skipped;
    reported = done;
    if (done > 0 && progress)
        progress(done, summary.due);
    if (alarms.isEmpty() || refusesAll())
        return;
    dropTooLarge();
    const bool inRequests = server.allTransactional() && !server.statementLog;
    QVector<int> order;
    order.reserve(alarms.size());
    for (int i = 0; i < alarms.size(); ++i)
        order.append(i);
    for (int round = 0; !order.isEmpty(); ++round) {
        if (inRequests)
            fileInGroups(order);
        else
            fileOneByOne(order);
        order = readAgain(round == MaxRereads);
    }
    if (summary.changed + summary.postponed + summary.deleted > 0)
        qCInfo(lcReader,
               "classement : %d alarmes changées depuis la lecture (classées telles qu'elles "
               "sont), %d reportées, %d effacées entre-temps (laissées)",
               summary.changed, summary.postponed, summary.deleted);
}

// Reads again the alarms that their claim did not take: each is counted
// skipped when another reader filed it, or it is deleted or no longer due
// (postponed), or else taken as it now is, to be filed again (the places
// returned), except in the last round, where it counts as failed.
QVector<int> FilingWalk::readAgain(bool last)
{
    QVector<int> again;
    if (notTaken.isEmpty())
        return again;
    const QVector<int> places = notTaken;
    notTaken.clear();
    if (summary.sessionLost || summary.bodyKeyNotAssigned) {
        // Nothing can tell what became of them: they may be left unfiled.
        summary.failed += int(places.size());
        return again;
    }
    QVector<qlonglong> keys;
    QHash<qlonglong, int> placeOf;
    for (const int place : places) {
        keys.append(alarms.at(place).key);
        placeOf.insert(alarms.at(place).key, place);
    }
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.exec(FilingSql::selectAgain(keys, QDate::currentDate()))) {
        SqlText::warnFailure("classement (relecture)", rows, lcReader());
        for (int i = 0; i < places.size(); ++i) {
            fail(rows.lastError());
            advance();
        }
        // A node cut off from its cluster answers a read of rows that its
        // stalled writes hold with a lock wait timeout: a loss like a gone
        // session, so that the walk goes on from another node.
        if (isSessionLost(rows.lastError())
            || (server.cluster && ServerError::isLockWaitTimeout(rows.lastError())))
            loseSession(rows.lastError());
        return again;
    }
    sortAgain(rows, placeOf, last, again);
    // The rows not found were deleted.
    for (int i = 0; i < placeOf.size(); ++i) {
        ++summary.skipped;
        ++summary.deleted;
        advance();
    }
    return again;
}

// Counts each alarm read again by readAgain(), taking out of placeOf the
// ones found; those to file again go into again.
void FilingWalk::sortAgain(QSqlQuery &rows, QHash<qlonglong, int> &placeOf, bool last,
                           QVector<int> &again)
{
    const QSqlError changedError(QStringLiteral("Alarme modifiée par un autre poste pendant le "
                                                "classement."),
                                 QString(), QSqlError::TransactionError);
    while (rows.next()) {
        const int place = placeOf.take(rows.value(FilingSql::DueKey).toLongLong());
        DueAlarm &alarm = alarms[place];
        if (rows.value(FilingSql::DueValid).toInt() == 1) {
            ++summary.skipped;
        } else if (rows.value(FilingSql::AgainDue).toInt() != 1) {
            ++summary.skipped;
            ++summary.postponed;
        } else if (last) {
            qCWarning(lcReader, "classement : alarme n° %lld modifiée sans cesse, laissée",
                      alarm.key);
            fail(changedError);
        } else {
            alarm.takeValues(rows);
            ++summary.changed;
            if (FiledDocument::fits(alarm.text, server.maxPacket)) {
                again.append(place);
                continue;
            }
            summary.tooLarge << alarm.patient();
            ++summary.failed;
        }
        advance();
    }
}

// What the server's facts forbid for every alarm.
bool FilingWalk::refusesAll()
{
    // A cluster replicates only InnoDB tables: an entry written into another
    // engine would stay on this node, and another reader's claim elsewhere
    // would not see this one's.
    if (server.cluster && !server.notInnoDB.isEmpty()) {
        summary.notReplicated = server.notInnoDB;
        summary.failed += alarms.size();
        qCWarning(lcReader,
                  "classement : serveur en grappe et tables non InnoDB (%s) : rien n'est classé",
                  qUtf8Printable(server.notInnoDB.join(QLatin1String(", "))));
        return true;
    }
    // A header refers to its body by the key that the server gave the body's
    // insert: a key filled otherwise (a trigger, a default) would make the
    // header name another entry, or none.
    if (server.bodyKeyNotAssigned) {
        refuseUnassignedKey(0);
        return true;
    }
    return false;
}

// An entry larger than the server takes would make it drop the session,
// and the walk with it: such an alarm is refused on its own.
void FilingWalk::dropTooLarge()
{
    QVector<DueAlarm> acceptable;
    for (const DueAlarm &alarm : std::as_const(alarms)) {
        if (FiledDocument::fits(alarm.text, server.maxPacket)) {
            acceptable.append(alarm);
            continue;
        }
        summary.tooLarge << alarm.patient();
        qCWarning(lcReader,
                  "classement : alarme n° %lld trop grande pour le serveur (max_allowed_packet "
                  "= %lld octets)",
                  alarm.key, server.maxPacket);
        // Named apart in the box: the server's first error stays that of a
        // statement it refused.
        ++summary.failed;
        advance();
    }
    alarms = acceptable;
}

void FilingWalk::refuseUnassignedKey(int unfiled)
{
    summary.bodyKeyNotAssigned = true;
    summary.failed += unfiled > 0 ? unfiled : alarms.size();
    qCWarning(lcReader, "classement : la clé RbDate_PrimKey de RubriquesBlobs n'est pas "
                        "attribuée par le serveur (AUTO_INCREMENT) : rien n'est classé");
}

// Counts the alarm's transaction as rolled back by a conflict, to be sent
// again, unless it was sent again as often as the conflict policy allows.
bool FilingWalk::resend(int index, const QSqlError &error)
{
    DueAlarm &alarm = alarms[index];
    if (!ConflictRetry::withinBudget(alarm.conflicts))
        return false;
    ++alarm.conflicts;
    ++summary.conflicts;
    qCWarning(lcReader, "classement : alarme n° %lld envoyée de nouveau après un conflit (%s)",
              alarm.key, qUtf8Printable(conflictCause(error)));
    return true;
}

// The same for a group: sent again whole while each of its alarms is
// within the policy.
bool FilingWalk::resendGroup(const Group &group, const QSqlError &error)
{
    for (const int index : group) {
        if (!ConflictRetry::withinBudget(alarms.at(index).conflicts))
            return false;
    }
    for (const int index : group)
        ++alarms[index].conflicts;
    ++summary.conflicts;
    qCWarning(lcReader,
              "classement : transaction de %d alarmes (n° %lld à %lld) envoyée de nouveau après "
              "un conflit (%s)",
              int(group.size()), alarms.at(group.first()).key, alarms.at(group.last()).key,
              qUtf8Printable(conflictCause(error)));
    return true;
}

// A group whose transaction the server rolled back without an error (a
// cluster's abort in the middle of the request) is sent again as a
// conflict.
void FilingWalk::resendRolledBack(const Group &group, RequestQueue &queue)
{
    const QSqlError rolledBack(QStringLiteral("Transaction des alarmes annulée par le serveur "
                                              "(conflit avec une autre session)."),
                               QString(), QSqlError::TransactionError);
    if (resendGroup(group, rolledBack))
        queue.sendFirst(group);
    else
        failAll(group, rolledBack);
}

void FilingWalk::failAll(const Group &group, const QSqlError &error)
{
    for (int i = 0; i < group.size(); ++i) {
        fail(error);
        advance();
    }
}

void FilingWalk::fileInGroups(const QVector<int> &order)
{
    RequestQueue queue(order);
    while (!queue.isEmpty()) {
        QString sql;
        const Group group = nextGroup(queue, &sql);
        if (!goOn(group, send(group, sql), queue))
            return;
    }
}

qint64 FilingWalk::requestLimit() const
{
    return qMin(BatchBytes, server.maxPacket > 0 ? server.maxPacket - FiledDocument::RequestOverhead
                                                 : BatchBytes);
}

// The next group to send and its request: a group to send again, or as
// many of the next alarms as one request takes.
Group FilingWalk::nextGroup(RequestQueue &queue, QString *sql) const
{
    const QString day = SqlText::today();
    QStringList rows;
    QString statements;
    const qint64 limit = requestLimit();
    qint64 bytes = 0;
    const bool again = queue.hasGroupAgain();
    Group group = queue.takeNext(RequestQueue::AlarmsPerRequest, [&](int index) {
        const RecordStore::Unit unit = alarms.at(index).unit(day);
        const QString row = FilingSql::guardRow(unit);
        const QString one = FilingSql::alarmStatements(unit);
        if (!rows.isEmpty() && bytes + row.size() + one.size() > limit)
            return false;
        bytes += row.size() + one.size();
        rows << row;
        statements += one;
        return true;
    });
    if (again) {
        for (const int index : std::as_const(group)) {
            const RecordStore::Unit unit = alarms.at(index).unit(day);
            rows << FilingSql::guardRow(unit);
            statements += FilingSql::alarmStatements(unit);
        }
    }
    *sql = FilingSql::groupRequest(rows, statements, day);
    return group;
}

// Sends the group's request and reads its answers, until the first
// statement refused (a refused statement gives the request's last result).
UnitAnswer FilingWalk::send(const Group &group, const QString &sql)
{
    using FilingSql::GroupStep;
    UnitAnswer answer;
    QSqlQuery batch(db);
    batch.setForwardOnly(true);
    const int results = FilingSql::ResultsBeforeAlarms
                        + int(group.size()) * FilingSql::ResultsPerAlarm
                        + FilingSql::ResultsAfterAlarms;
    for (int result = 0; result < results; ++result) {
        const bool answered = result == 0 ? batch.exec(sql) : batch.nextResult();
        bool bodyKey = false;
        const GroupStep step = FilingSql::groupStep(result, int(group.size()), &bodyKey);
        if (!answered) {
            answer.error = batch.lastError();
            answer.stop = UnitAnswer::stopAt(step, answer.error);
            if (step == GroupStep::AutocommitOnStep)
                restoreAutocommit(batch);
            answer.bodyKey = bodyKey;
            return answer;
        }
        if (bodyKey)
            report(done + 1
                   + (result - FilingSql::ResultsBeforeAlarms) / FilingSql::ResultsPerAlarm);
        if (step == GroupStep::Claims || step == GroupStep::Outcome) {
            QHash<qlonglong, bool> &flags = step == GroupStep::Claims ? answer.claims
                                                                      : answer.outcome;
            answer.claimsRead = true;
            while (batch.next()) {
                flags.insert(batch.value(FilingSql::OutcomeKey).toLongLong(),
                             batch.value(FilingSql::OutcomeClaimed).toInt() == 1);
            }
        }
    }
    return answer;
}

// Counts the alarms of a group answered to its end, or sends it again when
// its transaction was rolled back before the commit.
void FilingWalk::settle(const Group &group, const UnitAnswer &answer, RequestQueue &queue)
{
    if (answer.outcome.isEmpty()) {
        resendRolledBack(group, queue);
        return;
    }
    for (const int index : group) {
        if (answer.outcome.value(alarms.at(index).key)) {
            ++summary.filed;
            advance();
        } else {
            notTaken.append(index);
        }
    }
}

// Every alarm of the group is committed; only autocommit could not be set
// back.
void FilingWalk::restoreAutocommit(const QSqlQuery &batch)
{
    qCWarning(lcReader, "classement : autocommit non rétabli : %s",
              qUtf8Printable(SqlText::errorText(batch.lastError())));
    QSqlQuery restore(db);
    if (!restore.exec(QLatin1String(FilingSql::AutocommitOn)))
        SqlText::warnFailure("classement", restore, lcReader());
}

// After the group's answers: true when the walk goes on with the next
// group. A refused group was rolled back whole: sent again after a
// conflict, else split in halves and sent again, so that the alarms around
// a refused one are filed and only that one fails.
bool FilingWalk::goOn(const Group &group, const UnitAnswer &answer, RequestQueue &queue)
{
    using Stop = UnitAnswer::Stop;
    if (answer.stop == Stop::None) {
        settle(group, answer, queue);
        return true;
    }
    if (answer.stop != Stop::NotWhole) {
        qCWarning(lcReader,
                  "classement : échec de la transaction de %d alarmes (n° %lld à %lld) : %s",
                  int(group.size()), alarms.at(group.first()).key, alarms.at(group.last()).key,
                  qUtf8Printable(SqlText::errorText(answer.error)));
    }
    if (isSessionLost(answer.error)) {
        loseSessionInGroup(answer, group, queue);
        return false;
    }
    if (!rollBackRequest(answer, group, queue))
        return false;
    if (answer.stop == Stop::BeforeGroup) {
        qCWarning(lcReader, "classement : table de garde inutilisable, alarmes classées une à une");
        fileOneByOne(group + queue.all());
        return false;
    }
    if (answer.stop == Stop::AfterCommit) {
        // Committed, but the claims were not read: read again, filed ones
        // are found filed.
        notTaken += group;
        return true;
    }
    return goOnWithClaimed(group, answer, queue);
}

// After a group's transaction was refused and rolled back: the alarms its
// claim did not take are read again at the end of the round (filed by
// another reader, or changed since); the others are sent again.
bool FilingWalk::goOnWithClaimed(const Group &group, const UnitAnswer &answer, RequestQueue &queue)
{
    using Next = Refusal::Next;
    RefusedAlarms refused;
    refused.key = [this](int index) { return alarms.at(index).key; };
    refused.conflicts = [this](int index) { return alarms.at(index).conflicts; };
    refused.cluster = server.cluster;
    const Refusal refusal = afterRefusal(group, answer, refused);
    notTaken += refusal.notTaken;
    const Group &rest = refusal.rest;
    switch (refusal.next) {
    case Next::GoOn:
        return true;
    case Next::SendAgain:
        qCInfo(lcReader,
               "classement : %d alarmes sur %d prises par un autre lecteur ou changées, les "
               "autres envoyées de nouveau",
               int(refusal.notTaken.size()), int(group.size()));
        queue.sendFirst(rest);
        return true;
    case Next::ResendRolledBack:
        resendRolledBack(rest, queue);
        return true;
    case Next::OneByOne:
        fileOneByOne(rest);
        if (summary.sessionLost || summary.bodyKeyNotAssigned) {
            summary.failed += queue.size();
            return false;
        }
        return true;
    case Next::ResendConflict:
        // Sent again, its claims find filed what the other session filed.
        resendGroup(rest, answer.error);
        queue.sendFirst(rest);
        return true;
    case Next::SendHalves:
        queue.sendHalvesFirst(rest);
        return true;
    case Next::ResendKey:
        resend(rest.first(), answer.error);
        queue.sendFirst(rest);
        return true;
    case Next::RefuseKey:
        // The body's insert gave no key: no header could name its body.
        refuseUnassignedKey(1 + queue.size());
        return false;
    case Next::Fail:
        break;
    }
    fail(answer.error);
    advance();
    return true;
}

// The session went during the group's request: the alarms not sent stay
// unfiled.
void FilingWalk::loseSessionInGroup(const UnitAnswer &answer, const Group &group,
                                    const RequestQueue &queue)
{
    using Stop = UnitAnswer::Stop;
    loseSession(answer.error);
    // Sent whole, the group may have been committed before the answers were
    // lost. A server that said why it stopped ran nothing after the failing
    // statement: only a refused commit may have been done, and one answered
    // was.
    if (ServerError::isClientError(answer.error) || answer.stop == Stop::AtCommit
        || answer.stop == Stop::AfterCommit) {
        summary.maybeFiled += int(group.size());
        for (const int index : group)
            unknown.append(alarms.at(index).key);
    } else {
        summary.failed += int(group.size());
    }
    summary.failed += queue.size();
}

// Ends the failed group's transaction. Without a rollback nothing more can
// be sent in safety (a session that is gone has rolled the transaction
// back): false, and the alarms not settled stay unfiled.
bool FilingWalk::rollBackRequest(const UnitAnswer &answer, const Group &group,
                                 const RequestQueue &queue)
{
    QSqlQuery rollback(db);
    if (rollback.exec(FilingSql::rollbackRequest()))
        return true;
    SqlText::warnFailure("classement", rollback, lcReader());
    if (answer.stop == UnitAnswer::Stop::AfterCommit) {
        summary.maybeFiled += int(group.size());
        for (const int index : group)
            unknown.append(alarms.at(index).key);
    } else {
        // The group fails with its own error.
        fail(answer.error);
        summary.failed += int(group.size()) - 1;
    }
    if (isSessionLost(rollback.lastError()))
        loseSession(rollback.lastError());
    summary.failed += queue.size();
    return false;
}

void FilingWalk::fileOneByOne(const QVector<int> &order)
{
    StatementWalk statementWalk(db, server);
    QSqlError prepareError;
    if (!statementWalk.prepareAll(&prepareError)) {
        for (int i = 0; i < order.size(); ++i)
            fail(prepareError);
        // Nothing was sent: a session lost before the statements could be
        // prepared is opened again and the walk goes on from a new reading.
        if (isSessionLost(prepareError))
            loseSession(prepareError);
        return;
    }
    for (int place = 0; place < order.size(); ++place) {
        const int i = order.at(place);
        QSqlError error;
        Outcome outcome = statementWalk.file(alarms.at(i), &error);
        while (outcome == Outcome::Failed && ServerError::isConflict(error) && resend(i, error))
            outcome = statementWalk.file(alarms.at(i), &error);
        if (!count(outcome, error, i, int(order.size()) - place - 1))
            return;
        if (outcome != Outcome::AlreadyTaken)
            advance();
    }
}

// Counts the outcome of the alarm at this place of the list, `after` alarms
// to go; false when the walk stops there.
bool FilingWalk::count(Outcome outcome, const QSqlError &error, int index, int after)
{
    switch (outcome) {
    case Outcome::Filed:
        ++summary.filed;
        break;
    case Outcome::AlreadyTaken:
        notTaken.append(index);
        break;
    case Outcome::MaybeFiled:
        ++summary.maybeFiled;
        unknown.append(alarms.at(index).key);
        loseSession(error);
        break;
    case Outcome::Failed:
        fail(error);
        if (isSessionLost(error))
            loseSession(error);
        break;
    case Outcome::KeyNotAssigned:
        // Every later alarm would meet the same: none is sent.
        refuseUnassignedKey(after + 1);
        return false;
    }
    // Once the session is lost the remaining alarms stay unfiled for the
    // next close, without sending (and logging) one failed statement each.
    if (summary.sessionLost) {
        summary.failed += after;
        return false;
    }
    return true;
}

// Opens the walk's connection again, the programs' own as they reopen it.
bool FilingWalk::reopen()
{
    QString error;
    bool opened = false;
    if (session) {
        const DbResult<void> reopened = session->reopen();
        opened = reopened.ok();
        if (!opened)
            error = reopened.error().text();
    } else {
        db.close();
        const DbResult<ServerFacts> reopened = openSession(db);
        opened = reopened.ok();
        error = reopened.error().text();
    }
    if (!opened)
        qCWarning(lcReader, "classement : pas de nouvelle session pour relire les marques : %s",
                  qUtf8Printable(error));
    return opened;
}

// True when the lost session has ended on the server, so that its
// transactions are committed or rolled back for good: the server was
// restarted since, or it no longer lists the session, or it ends it now
// (the account may end its own sessions). False on another server (a
// cluster's other node, whose view of that session is none) or when the
// server does not say within the connect timeout.
bool FilingWalk::lostSessionIsOver()
{
    LostSession::Mark mark;
    mark.session = server.session;
    mark.server = server.identity;
    mark.started = server.started;
    const DbResult<void> over = LostSession::waitUntilOver(db, mark, Cluster::patience(db));
    if (over)
        return true;
    qCWarning(lcReader, "classement : issue inconnue des alarmes envoyées : %s",
              qUtf8Printable(over.error().text()));
    return false;
}

// Alarms whose unit was sent whole to a session lost before it answered:
// once that session is over, their marks say whether the unit was
// committed (the mark and the entry are of one transaction). They count
// then as filed or as left unfiled; maybe filed stays only where nothing
// can tell.
void FilingWalk::settleUnknown()
{
    if (unknown.isEmpty() || !server.allTransactional() || server.session == 0 || !reopen())
        return;
    if (!lostSessionIsOver())
        return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(FilingSql::selectFiledKeys(unknown))) {
        SqlText::warnFailure("classement (relecture des marques)", query, lcReader());
        return;
    }
    int filed = 0;
    while (query.next())
        ++filed;
    summary.maybeFiled -= int(unknown.size());
    summary.filed += filed;
    summary.failed += int(unknown.size()) - filed;
    qCInfo(lcReader, "classement : sur %d alarmes à l'issue inconnue, %d classées, %d à classer",
           int(unknown.size()), filed, int(unknown.size()) - filed);
    unknown.clear();
}
