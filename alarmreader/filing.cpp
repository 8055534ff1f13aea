// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filing.h"
#include "alarmreader/filingsql.h"

#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <utility>

#include "alarmreader/recordtables.h"
#include "shared/alarmstore.h"
#include "shared/cluster.h"
#include "shared/connection.h"
#include "shared/fileddocument.h"
#include "shared/logging.h"
#include "shared/lostsession.h"
#include "shared/reconnect.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

// A request of many alarms stays far below the server's limit, so that
// after a failure the alarms sent again are few bytes.
const qint64 BatchBytes = qint64(4) * 1024 * 1024;

struct DueAlarm
{
    qlonglong key = 0;
    QString patientId;
    QString text;
    QString familyName;
    QString firstName;
    // Alarm_valid as read, NULL included, to put back after a failure.
    QVariant mark;
    // Times its transaction was rolled back by a conflict.
    int conflicts = 0;

    static DueAlarm fromRow(const QSqlQuery &row)
    {
        DueAlarm alarm;
        alarm.key = row.value(FilingSql::DueKey).toLongLong();
        alarm.takeValues(row);
        return alarm;
    }

    // The values of a row of the due alarms, the key and the conflicts
    // counted kept.
    void takeValues(const QSqlQuery &row)
    {
        patientId = row.value(FilingSql::DuePatientId).toString();
        text = row.value(FilingSql::DueText).toString();
        // Copied from a named value: GCC 12 misreads the move assignment of
        // Qt 5's QVariant here as an overflow (-Wstringop-overflow).
        const QVariant valid = row.value(FilingSql::DueValid);
        mark = valid;
        familyName = row.value(FilingSql::DueFamilyName).toString();
        firstName = row.value(FilingSql::DueFirstName).toString();
    }

    QString patient() const
    {
        return QStringLiteral("%1 %2 (%3)").arg(familyName, firstName, patientId).simplified();
    }
};

bool sameName(const QString &name, const char *other)
{
    return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

// What the reading turn learnt of the tables and the server.
struct ServerFacts
{
    bool enginesKnown = false;
    bool alarmsTransactional = false;
    bool bodiesTransactional = false;
    bool headersTransactional = false;
    // Tables whose engine is not InnoDB, the only one a cluster replicates.
    QStringList notInnoDB;
    // 0 when unknown.
    qint64 maxPacket = 0;
    bool cluster = false;
    // The body's key column is known not to be filled by the server's
    // AUTO_INCREMENT: the last insert id would not be the new body's key.
    bool bodyKeyNotAssigned = false;
    // The session's statements go to binary logs in the STATEMENT format,
    // which would carry the guard table to a replica.
    bool statementLog = false;
    // The filing's session by its number, and the server and its run, so
    // that a session opened after its loss can tell whether it is over.
    qlonglong session = 0;
    QString identity;
    qint64 started = 0;

    bool allTransactional() const
    {
        return enginesKnown && alarmsTransactional && bodiesTransactional && headersTransactional;
    }

    // One row of FilingSql::selectTableEngines().
    void noteEngine(const QSqlQuery &row)
    {
        const QString table = row.value(FilingSql::EngineTable).toString();
        const QString engine = row.value(FilingSql::EngineName).toString();
        const bool transactions = sameName(row.value(FilingSql::EngineTransactions).toString(),
                                           "YES");
        if (!sameName(engine, "InnoDB"))
            notInnoDB << QStringLiteral("%1 (%2)").arg(table, engine);
        if (sameName(table, AlarmStore::tableName()))
            alarmsTransactional = transactions;
        else if (sameName(table, RecordTables::BodyTable))
            bodiesTransactional = transactions;
        else if (sameName(table, RecordTables::HeaderTable))
            headersTransactional = transactions;
    }

    // The row of FilingSql::selectServer().
    void noteSettings(const QSqlQuery &row)
    {
        maxPacket = row.value(FilingSql::ServerMaxPacket).toLongLong();
        cluster = sameName(row.value(FilingSql::ServerClusterOn).toString(), "ON");
        const QVariant bodyKeyExtra = row.value(FilingSql::ServerBodyKeyExtra);
        bodyKeyNotAssigned = !bodyKeyExtra.isNull()
                             && !bodyKeyExtra.toString().contains(QLatin1String("auto_increment"),
                                                                  Qt::CaseInsensitive);
        session = row.value(FilingSql::ServerSession).toLongLong();
        identity = row.value(FilingSql::ServerIdentity).toString();
        started = row.value(FilingSql::ServerStarted).toLongLong();
        statementLog = row.value(FilingSql::ServerLogBin).toInt() == 1
                       && sameName(row.value(FilingSql::ServerBinlogFormat).toString(),
                                   "STATEMENT");
    }
};

enum class Outcome { Filed, AlreadyTaken, Failed, MaybeFiled, KeyNotAssigned };

// What one alarm's turn wrote so far, for its undo.
struct Turn
{
    bool claimed = false;
    QVariant bodyKey;
    QVariant headerKey;
};

// The walk alarm by alarm, for tables of which some do not take part in
// transactions: the prepared statements, kept for the whole walk and bound
// anew for each alarm, and what the tables can undo.
class StatementWalk
{
public:
    StatementWalk(const QSqlDatabase &db, const ServerFacts &server)
        : db(db),
          claim(db),
          body(db),
          header(db)
    {
        if (server.enginesKnown) {
            alarmsTransactional = server.alarmsTransactional;
            bodiesTransactional = server.bodiesTransactional;
            headersTransactional = server.headersTransactional;
        }
    }
    ~StatementWalk();
    StatementWalk(const StatementWalk &) = delete;
    StatementWalk &operator=(const StatementWalk &) = delete;

    // Prepares the statements. False when a statement cannot be prepared
    // (its error is in error).
    bool prepareAll(QSqlError *error);

    Outcome file(const DueAlarm &alarm, QSqlError *error);

private:
    bool prepare(QSqlQuery &query, const QString &sql, QSqlError *error);
    Outcome fail(const QSqlQuery &query, const DueAlarm &alarm, const Turn &turn, QSqlError *error);
    Outcome refuseMissingKey(const DueAlarm &alarm, const Turn &turn, QSqlError *error);
    Outcome commit(const DueAlarm &alarm, const Turn &turn, QSqlError *error);
    void rollBack();
    void undo(const DueAlarm &alarm, const Turn &turn);
    void runRepair(const QString &sql, const QVariantList &values);

    QSqlDatabase db;
    QSqlQuery claim;
    QSqlQuery body;
    QSqlQuery header;
    bool autocommitIsOff = false;
    // Unknown engines count as unable to roll back for the record tables,
    // where removing a row that a rollback has already removed is harmless.
    // Not for Alarmes: putting a claim back after a rollback could undo
    // another reader's claim.
    bool alarmsTransactional = true;
    bool bodiesTransactional = false;
    bool headersTransactional = false;
};

bool StatementWalk::prepare(QSqlQuery &query, const QString &sql, QSqlError *error)
{
    if (query.prepare(sql))
        return true;
    SqlText::warnFailure("classement", query, lcReader());
    *error = query.lastError();
    return false;
}

bool StatementWalk::prepareAll(QSqlError *error)
{
    if (!prepare(claim, FilingSql::claimUnchanged(), error)
        || !prepare(body, FilingSql::insertBody(), error)
        || !prepare(header, FilingSql::insertHeader(), error)) {
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(FilingSql::AutocommitOff))) {
        SqlText::warnFailure("classement", query, lcReader());
        *error = query.lastError();
        return false;
    }
    autocommitIsOff = true;
    return true;
}

StatementWalk::~StatementWalk()
{
    if (!autocommitIsOff)
        return;
    QSqlQuery query(db);
    if (!query.exec(QLatin1String(FilingSql::AutocommitOn)))
        SqlText::warnFailure("classement", query, lcReader());
}

Outcome StatementWalk::file(const DueAlarm &alarm, QSqlError *error)
{
    // The claim opens the alarm's transaction and locks its row until the
    // commit: another reader's claim of the same row waits, then finds it
    // filed.
    Turn turn;
    claim.bindValue(0, alarm.key);
    claim.bindValue(1, SqlText::text(SqlText::today()));
    claim.bindValue(2, SqlText::text(alarm.patientId));
    claim.bindValue(3, SqlText::text(FilingSql::textDigest(alarm.text)));
    if (!claim.exec())
        return fail(claim, alarm, turn, error);
    if (claim.numRowsAffected() != 1) {
        rollBack();
        return Outcome::AlreadyTaken;
    }
    turn.claimed = true;

    body.bindValue(0, SqlText::text(FiledDocument::document(alarm.text)));
    body.bindValue(1, SqlText::text(alarm.patientId));
    if (!body.exec())
        return fail(body, alarm, turn, error);
    turn.bodyKey = body.lastInsertId();
    if (!turn.bodyKey.isValid())
        return refuseMissingKey(alarm, turn, error);

    header.bindValue(0, SqlText::text(alarm.patientId));
    header.bindValue(1, SqlText::text(SqlText::today()));
    header.bindValue(2, SqlText::text(turn.bodyKey.toString()));
    if (!header.exec())
        return fail(header, alarm, turn, error);
    turn.headerKey = header.lastInsertId();
    return commit(alarm, turn, error);
}

Outcome StatementWalk::fail(const QSqlQuery &query, const DueAlarm &alarm, const Turn &turn,
                            QSqlError *error)
{
    SqlText::warnFailure("classement", query, lcReader());
    *error = query.lastError();
    undo(alarm, turn);
    return Outcome::Failed;
}

// Without the body's key the header could not refer to it.
Outcome StatementWalk::refuseMissingKey(const DueAlarm &alarm, const Turn &turn, QSqlError *error)
{
    *error = QSqlError(QStringLiteral("Le serveur n'a pas donné la clé du corps de l'entrée "
                                      "(RubriquesBlobs.RbDate_PrimKey)."),
                       QString(), QSqlError::StatementError);
    qCWarning(lcReader, "classement : %s", qUtf8Printable(error->text()));
    undo(alarm, turn);
    return Outcome::KeyNotAssigned;
}

Outcome StatementWalk::commit(const DueAlarm &alarm, const Turn &turn, QSqlError *error)
{
    if (db.commit())
        return Outcome::Filed;
    *error = db.lastError();
    qCWarning(lcReader, "classement : validation impossible : %s", qUtf8Printable(error->text()));
    // The commit may have reached the server before the session went.
    if (isSessionLost(*error))
        return Outcome::MaybeFiled;
    undo(alarm, turn);
    return Outcome::Failed;
}

void StatementWalk::rollBack()
{
    if (!db.rollback())
        qCWarning(lcReader, "classement : annulation impossible : %s",
                  qUtf8Printable(db.lastError().text()));
}

// Rolls the turn back, then removes by hand what went into tables that do
// not take part in transactions, so that no half-written entry stays.
void StatementWalk::undo(const DueAlarm &alarm, const Turn &turn)
{
    rollBack();
    if (turn.headerKey.isValid() && !headersTransactional)
        runRepair(FilingSql::deleteHeader(), {turn.headerKey});
    if (turn.bodyKey.isValid() && !bodiesTransactional)
        runRepair(FilingSql::deleteBody(), {turn.bodyKey});
    if (turn.claimed && !alarmsTransactional)
        runRepair(FilingSql::releaseClaim(), {alarm.mark, alarm.key});
    // Ends the transaction that the repairs opened.
    if (!db.commit())
        qCWarning(lcReader, "classement : validation impossible : %s",
                  qUtf8Printable(db.lastError().text()));
}

void StatementWalk::runRepair(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        SqlText::warnFailure("classement (réparation)", query, lcReader());
}

// The server's error for a NULL in a NOT NULL column: the refusal of the
// check that a group is whole.
const char *const NullRefused = "1048";

// What rolled a transaction back, for the log: the server's error, or none
// (rolled back in the middle of a request without one).
QString conflictCause(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code.isEmpty() ? QStringLiteral("transaction annulée en cours de demande")
                          : QStringLiteral("erreur %1").arg(code);
}

// One transaction of many alarms, by their places in the walk's list.
using Group = QVector<int>;

// The alarms still to send in groups, by their place in the walk's list:
// the groups to send again first (the halves of a refused group, a group
// rolled back by a conflict), then the rest in order.
class GroupQueue
{
public:
    explicit GroupQueue(const QVector<int> &alarms)
        : rest(alarms)
    {
    }

    bool isEmpty() const { return again.isEmpty() && head == rest.size(); }
    bool hasGroupAgain() const { return !again.isEmpty(); }
    Group takeGroupAgain() { return again.takeFirst(); }
    void sendFirst(const Group &group) { again.prepend(group); }
    // The rest, from its head on.
    int restSize() const { return int(rest.size()) - head; }
    int restAt(int place) const { return rest.at(head + place); }
    void popRest(int alarms) { head += alarms; }
    // Every alarm not sent yet.
    QVector<int> all() const
    {
        QVector<int> alarms;
        for (const Group &group : again)
            alarms += group;
        for (int place = head; place < rest.size(); ++place)
            alarms.append(rest.at(place));
        return alarms;
    }
    int size() const { return int(all().size()); }

private:
    QList<Group> again;
    QVector<int> rest;
    int head = 0;
};

// Where a group's request stopped, and what it said of each alarm.
struct GroupAnswer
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
};

// One walk: the alarms to file, what is known of the server, the figures.
class FilingWalk
{
public:
    FilingWalk(const QSqlDatabase &db, const Filing::Progress &progress, Filing::Summary &summary)
        : db(db),
          progress(progress),
          summary(summary)
    {
    }

    bool read();
    void file();
    void settleUnknown();

private:
    void advance()
    {
        ++done;
        report(done);
    }
    // The progress moves on, never back: the alarms of a group count as
    // handled as the server answers their statements, before the group is
    // settled.
    void report(int handled)
    {
        if (handled <= reported)
            return;
        reported = handled;
        if (progress)
            progress(handled, summary.due);
    }
    void fail(const QSqlError &error)
    {
        ++summary.failed;
        if (!summary.sessionLost && !summary.firstError.isValid())
            summary.firstError = error;
    }
    void loseSession(const QSqlError &error)
    {
        qCWarning(lcReader,
                  "classement : connexion perdue, les alarmes suivantes restent à classer");
        summary.sessionLost = true;
        summary.firstError = error;
    }
    void readDueRows(QSqlQuery &due);
    void readServerFacts(QSqlQuery &due);
    bool refusesAll();
    void dropTooLarge();
    bool resend(int index, const QSqlError &error);
    bool resendGroup(const Group &group, const QSqlError &error);
    void resendRolledBack(const Group &group, GroupQueue &queue);
    void failAll(const Group &group, const QSqlError &error);
    void fileInGroups(const QVector<int> &order);
    qint64 requestLimit() const;
    Group nextGroup(GroupQueue &queue, QString *sql) const;
    GroupAnswer send(const Group &group, const QString &sql);
    void settle(const Group &group, const GroupAnswer &answer, GroupQueue &queue);
    void restoreAutocommit(const QSqlQuery &batch);
    bool goOn(const Group &group, const GroupAnswer &answer, GroupQueue &queue);
    bool goOnWithClaimed(const Group &group, const GroupAnswer &answer, GroupQueue &queue);
    void loseSessionInGroup(const GroupAnswer &answer, const Group &group, const GroupQueue &queue);
    bool rollBackRequest(const GroupAnswer &answer, const Group &group, const GroupQueue &queue);
    void fileOneByOne(const QVector<int> &order);
    bool count(Outcome outcome, const QSqlError &error, int index, int after);
    QVector<int> readAgain(bool last);
    void refuseUnassignedKey(int unfiled);
    bool reopen();
    bool lostSessionIsOver();

    QSqlDatabase db;
    const Filing::Progress &progress;
    Filing::Summary &summary;
    QVector<DueAlarm> alarms;
    ServerFacts server;
    int done = 0;
    // The last figure given to the progress callback.
    int reported = 0;
    // Alarms whose unit went whole to a session lost before its answer:
    // counted in maybeFiled until a new session reads their marks.
    QVector<qlonglong> unknown;
    // Alarms that their claim did not take as read, by their place in the
    // list: filed by another reader, postponed, deleted or changed since;
    // read again to tell.
    QVector<int> notTaken;
};

// Rounds of reading again the alarms changed since they were read.
constexpr int MaxRereads = 3;

bool FilingWalk::read()
{
    alarms.clear();
    server = ServerFacts();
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
    readServerFacts(due);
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
void FilingWalk::readServerFacts(QSqlQuery &due)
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
    server.noteSettings(due);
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
        if (isSessionLost(rows.lastError()))
            loseSession(rows.lastError());
        return again;
    }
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
    // The rows not found were deleted.
    for (int i = 0; i < placeOf.size(); ++i) {
        ++summary.skipped;
        ++summary.deleted;
        advance();
    }
    return again;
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
void FilingWalk::resendRolledBack(const Group &group, GroupQueue &queue)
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
    GroupQueue queue(order);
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
Group FilingWalk::nextGroup(GroupQueue &queue, QString *sql) const
{
    QStringList rows;
    QString statements;
    const auto take = [&](const DueAlarm &alarm) {
        rows << FilingSql::guardRow(alarm.key, alarm.patientId, alarm.text);
        statements += FilingSql::alarmStatements(alarm.key, alarm.patientId, alarm.text);
    };
    Group group;
    if (queue.hasGroupAgain()) {
        group = queue.takeGroupAgain();
        for (const int index : std::as_const(group))
            take(alarms.at(index));
    } else {
        const qint64 limit = requestLimit();
        qint64 bytes = 0;
        while (group.size() < queue.restSize() && group.size() < Filing::AlarmsPerRequest) {
            const int index = queue.restAt(int(group.size()));
            const DueAlarm &alarm = alarms.at(index);
            const QString row = FilingSql::guardRow(alarm.key, alarm.patientId, alarm.text);
            const QString one = FilingSql::alarmStatements(alarm.key, alarm.patientId, alarm.text);
            if (!group.isEmpty() && bytes + row.size() + one.size() > limit)
                break;
            bytes += row.size() + one.size();
            rows << row;
            statements += one;
            group.append(index);
        }
        queue.popRest(int(group.size()));
    }
    *sql = FilingSql::groupRequest(rows, statements, SqlText::today());
    return group;
}

// Sends the group's request and reads its answers, until the first
// statement refused (a refused statement gives the request's last result).
GroupAnswer FilingWalk::send(const Group &group, const QString &sql)
{
    using FilingSql::GroupStep;
    using Stop = GroupAnswer::Stop;
    GroupAnswer answer;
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
            if (step == GroupStep::AutocommitOnStep) {
                restoreAutocommit(batch);
                return answer;
            }
            // Without the guard table (an account without the right to
            // create temporary tables) the alarms go one by one.
            answer.error = batch.lastError();
            answer.stop = step < GroupStep::Guard ? Stop::BeforeGroup
                          : step == GroupStep::Whole
                                  && answer.error.nativeErrorCode() == QLatin1String(NullRefused)
                              ? Stop::NotWhole
                          : step < GroupStep::Commit  ? Stop::InGroup
                          : step == GroupStep::Commit ? Stop::AtCommit
                                                      : Stop::AfterCommit;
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
void FilingWalk::settle(const Group &group, const GroupAnswer &answer, GroupQueue &queue)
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
bool FilingWalk::goOn(const Group &group, const GroupAnswer &answer, GroupQueue &queue)
{
    using Stop = GroupAnswer::Stop;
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
bool FilingWalk::goOnWithClaimed(const Group &group, const GroupAnswer &answer, GroupQueue &queue)
{
    Group claimed;
    Group unclaimed;
    bool rolledBack = !answer.claimsRead;
    for (const int index : group) {
        const auto flag = answer.claims.constFind(alarms.at(index).key);
        if (flag == answer.claims.constEnd())
            rolledBack = true;
        else if (flag.value())
            claimed.append(index);
        else
            unclaimed.append(index);
    }
    // Without every guard row the claims are those of a transaction
    // rolled back before they were read: they tell nothing.
    const Group rest = rolledBack ? group : claimed;
    if (!rolledBack)
        notTaken += unclaimed;
    if (rest.isEmpty())
        return true;
    if (answer.stop == GroupAnswer::Stop::NotWhole) {
        if (rest.size() < group.size()) {
            qCInfo(lcReader,
                   "classement : %d alarmes sur %d prises par un autre lecteur ou changées, les "
                   "autres envoyées de nouveau",
                   int(unclaimed.size()), int(group.size()));
            queue.sendFirst(rest);
            return true;
        }
        // Every alarm was claimed, and the guard rows are gone since: the
        // transaction was rolled back by the server in the middle of the
        // request.
        resendRolledBack(rest, queue);
        return true;
    }
    // A row held by another session past the lock wait timeout: the group
    // goes alarm by alarm, so that only that alarm waits once more (halves
    // would each wait).
    if (ServerError::isLockWaitTimeout(answer.error)) {
        fileOneByOne(rest);
        if (summary.sessionLost || summary.bodyKeyNotAssigned) {
            summary.failed += queue.size();
            return false;
        }
        return true;
    }
    // Sent again, its claims find filed what the other session filed. A
    // conflict that comes back past the policy is split like a refusal: it
    // may be one alarm's.
    if (ServerError::isConflict(answer.error) && resendGroup(rest, answer.error)) {
        queue.sendFirst(rest);
        return true;
    }
    if (rest.size() > 1) {
        const int half = int(rest.size()) / 2;
        queue.sendFirst(rest.mid(half));
        queue.sendFirst(rest.mid(0, half));
        return true;
    }
    if (answer.bodyKey) {
        // The body's insert gave no key: no header could name its body. On a
        // cluster node a transaction aborted in the middle of the request
        // can end so too: the alarm is sent again, and only a key that stays
        // missing refuses the filing.
        if (server.cluster && resend(rest.first(), answer.error)) {
            queue.sendFirst(rest);
            return true;
        }
        refuseUnassignedKey(1 + queue.size());
        return false;
    }
    fail(answer.error);
    advance();
    return true;
}

// The session went during the group's request: the alarms not sent stay
// unfiled.
void FilingWalk::loseSessionInGroup(const GroupAnswer &answer, const Group &group,
                                    const GroupQueue &queue)
{
    using Stop = GroupAnswer::Stop;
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
bool FilingWalk::rollBackRequest(const GroupAnswer &answer, const Group &group,
                                 const GroupQueue &queue)
{
    QSqlQuery rollback(db);
    if (rollback.exec(FilingSql::rollbackRequest()))
        return true;
    SqlText::warnFailure("classement", rollback, lcReader());
    if (answer.stop == GroupAnswer::Stop::AfterCommit) {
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
    if (db.connectionName() == QLatin1String(QSqlDatabase::defaultConnection)) {
        opened = reopenConnection(&error);
    } else {
        db.close();
        opened = openSession(db, &error) == SessionOpening::Opened;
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
    QString why;
    if (LostSession::waitUntilOver(db, mark, Cluster::patience(db), &why))
        return true;
    qCWarning(lcReader, "classement : issue inconnue des alarmes envoyées : %s",
              qUtf8Printable(why));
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

} // namespace

Filing::Filing(const QString &connectionName)
    : connection(connectionName)
{
}

Filing::Summary Filing::fileDue(const Progress &progress)
{
    Summary summary;
    // The connection as it is: a connection that failed to open is not
    // opened again here.
    if (!QSqlDatabase::database(connection, false).isValid()) {
        // A query on an unknown connection would fall back to the default one.
        summary.readFailed = true;
        summary.firstError = QSqlError(QStringLiteral("Connexion « %1 » inconnue.").arg(connection),
                                       QString(), QSqlError::ConnectionError);
        qCWarning(lcReader, "classement : %s", qUtf8Printable(summary.firstError.text()));
        return summary;
    }

    // The due alarms are read whole before anything is written, so that the
    // statements of the walk run on the same connection. On the programs'
    // own connection a session lost since the last action is opened again
    // and the reading sent once more: it writes nothing.
    FilingWalk walk(QSqlDatabase::database(connection, false), progress, summary);
    const auto readOnce = [&](QSqlError &error) {
        if (walk.read())
            return true;
        error = summary.firstError;
        return false;
    };
    QSqlError readError;
    const bool readOk = connection == QLatin1String(QSqlDatabase::defaultConnection)
                            ? runRead(readOnce, &readError)
                            : readOnce(readError);
    if (!readOk) {
        summary.readFailed = true;
        summary.firstError = readError;
        summary.sessionLost = isUnreachable(readError);
        return summary;
    }
    walk.file();
    walk.settleUnknown();
    if (connection == QLatin1String(QSqlDatabase::defaultConnection))
        resumeAfterLoss(summary, progress);
    return summary;
}

void Filing::resumeAfterLoss(Summary &summary, const Progress &progress) const
{
    // A session lost in the walk (its node stopping, killed or cut off) is
    // opened again, on the next listed node where need be, and the walk
    // starts over from a new reading: each alarm's unit claims it first, so
    // the alarms filed before the loss, those whose commit went unanswered
    // included, are read as filed and none is filed twice. When no node can
    // be had within the connect timeout, the summary of the loss stands, with the reason.
    QElapsedTimer clock;
    clock.start();
    for (int lost = 1; summary.sessionLost && mayGoOnAfterLoss(clock, lost); ++lost) {
        // The first time, the session that settled the unknown outcomes
        // may serve already.
        QString reason;
        if (!(lost == 1 ? ensureConnection(&reason) : reopenConnection(&reason))) {
            // What the servers answered now says more than the lost link.
            if (!reason.isEmpty())
                summary.firstError = QSqlError(reason, reason, QSqlError::ConnectionError);
            return;
        }
        qCInfo(lcReader, "classement : session ouverte à nouveau, le classement reprend");
        Summary again;
        FilingWalk walk(QSqlDatabase::database(connection, false), progress, again);
        if (!walk.read()) {
            // Lost again before the reading: the next turn tries once more.
            if (isSessionLost(again.firstError))
                continue;
            again.readFailed = true;
            summary = again;
            return;
        }
        walk.file();
        walk.settleUnknown();
        // A walk that filed alarms before it lost its session too starts
        // the time it may take to find another anew.
        if (again.filed > 0) {
            clock.restart();
            lost = 0;
        }
        // The alarms the earlier walks filed are read as filed already.
        again.skipped = qMax(0, again.skipped - summary.filed);
        again.filed += summary.filed;
        again.conflicts += summary.conflicts;
        summary = again;
    }
}
