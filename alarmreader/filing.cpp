// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filing.h"
#include "alarmreader/filingsql.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <utility>

#include "shared/fileddocument.h"
#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

// Results of one alarm's unit, one for each statement (FilingSql::UnitStep).
enum BatchResult {
    ResultGuard,
    ResultClaim,
    ResultBody,
    ResultBodyKey,
    ResultHeader,
    ResultCommit,
    ResultGuardDelete,
    BatchResults,
    // A failure outside the units: before the first, or after a commit.
    BeforeAlarms = -1,
    BetweenAlarms = -2
};
static_assert(BatchResults == FilingSql::UnitSteps, "one result for each statement of a unit");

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

    QString patient() const
    {
        return QStringLiteral("%1 %2 (%3)").arg(familyName, firstName, patientId).simplified();
    }
};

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
    // The guard table of the requests of many alarms is there.
    bool guard = false;

    bool allTransactional() const
    {
        return enginesKnown && alarmsTransactional && bodiesTransactional && headersTransactional;
    }
};

enum class Outcome { Filed, AlreadyTaken, Failed, MaybeFiled, KeyNotAssigned };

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
    // (its error is in erreur).
    bool prepareAll(QSqlError *error);

    Outcome file(const DueAlarm &alarm, QSqlError *error);

private:
    bool prepare(QSqlQuery &query, const QString &sql, QSqlError *error);
    void undo(const DueAlarm &alarm, bool claimed, const QVariant &bodyKey,
              const QVariant &headerKey);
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
    if (!prepare(claim, FilingSql::claimAlarm(), error)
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
    bool claimed = false;
    QVariant bodyKey;
    QVariant headerKey;
    const auto fail = [&](const QSqlQuery &query) {
        SqlText::warnFailure("classement", query, lcReader());
        *error = query.lastError();
        undo(alarm, claimed, bodyKey, headerKey);
        return Outcome::Failed;
    };

    claim.bindValue(0, alarm.key);
    if (!claim.exec())
        return fail(claim);
    if (claim.numRowsAffected() != 1) {
        if (!db.rollback())
            qCWarning(lcReader, "classement : annulation impossible : %s",
                      qUtf8Printable(db.lastError().text()));
        return Outcome::AlreadyTaken;
    }
    claimed = true;

    body.bindValue(0, SqlText::text(FiledDocument::document(alarm.text)));
    body.bindValue(1, SqlText::text(alarm.patientId));
    if (!body.exec())
        return fail(body);
    bodyKey = body.lastInsertId();
    if (!bodyKey.isValid()) {
        // Without the body's key the header could not refer to it.
        *error = QSqlError(QStringLiteral("Le serveur n'a pas donné la clé du corps de l'entrée "
                                          "(RubriquesBlobs.RbDate_PrimKey)."),
                           QString(), QSqlError::StatementError);
        qCWarning(lcReader, "classement : %s", qUtf8Printable(error->text()));
        undo(alarm, claimed, bodyKey, headerKey);
        return Outcome::KeyNotAssigned;
    }

    header.bindValue(0, SqlText::text(alarm.patientId));
    header.bindValue(1, SqlText::text(SqlText::today()));
    header.bindValue(2, SqlText::text(bodyKey.toString()));
    if (!header.exec())
        return fail(header);
    headerKey = header.lastInsertId();

    if (!db.commit()) {
        *error = db.lastError();
        qCWarning(lcReader, "classement : validation impossible : %s",
                  qUtf8Printable(error->text()));
        // The commit may have reached the server before the session went.
        if (isSessionLost(*error))
            return Outcome::MaybeFiled;
        undo(alarm, claimed, bodyKey, headerKey);
        return Outcome::Failed;
    }
    return Outcome::Filed;
}

// Rolls the turn back, then removes by hand what went into tables that do
// not take part in transactions, so that no half-written entry stays.
void StatementWalk::undo(const DueAlarm &alarm, bool claimed, const QVariant &bodyKey,
                         const QVariant &headerKey)
{
    if (!db.rollback())
        qCWarning(lcReader, "classement : annulation impossible : %s",
                  qUtf8Printable(db.lastError().text()));
    if (headerKey.isValid() && !headersTransactional)
        runRepair(FilingSql::deleteHeader(), {headerKey});
    if (bodyKey.isValid() && !bodiesTransactional)
        runRepair(FilingSql::deleteBody(), {bodyKey});
    if (claimed && !alarmsTransactional)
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

private:
    void advance()
    {
        ++done;
        if (progress)
            progress(done, summary.due);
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
    void fileInRequests();
    void fileOneByOne();
    void refuseUnassignedKey(int unfiled);

    QSqlDatabase db;
    const Filing::Progress &progress;
    Filing::Summary &summary;
    QVector<DueAlarm> alarms;
    ServerFacts server;
    int done = 0;
};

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
    while (due.next()) {
        // The row that counts the due alarms filed already.
        if (due.value(FilingSql::DueValid).toInt() == 1) {
            const int filedBefore = due.value(FilingSql::DueKey).toInt();
            summary.due += filedBefore;
            summary.skipped += filedBefore;
            continue;
        }
        ++summary.due;
        DueAlarm alarm;
        alarm.key = due.value(FilingSql::DueKey).toLongLong();
        alarm.patientId = due.value(FilingSql::DuePatientId).toString();
        alarm.text = due.value(FilingSql::DueText).toString();
        alarm.mark = due.value(FilingSql::DueValid);
        alarm.familyName = due.value(FilingSql::DueFamilyName).toString();
        alarm.firstName = due.value(FilingSql::DueFirstName).toString();
        alarms.append(alarm);
    }
    // What follows only chooses the way of filing: without it, the alarms
    // are filed one by one, the way that suits every table.
    if (!due.nextResult()) {
        qCWarning(lcReader, "classement : moteurs des tables inconnus : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
        return true;
    }
    server.enginesKnown = true;
    while (due.next()) {
        const QString table = due.value(0).toString();
        const QString engine = due.value(1).toString();
        const bool transactions =
            due.value(2).toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
        if (engine.compare(QLatin1String("InnoDB"), Qt::CaseInsensitive) != 0)
            server.notInnoDB << QStringLiteral("%1 (%2)").arg(table, engine);
        if (table.compare(QLatin1String("Alarmes"), Qt::CaseInsensitive) == 0)
            server.alarmsTransactional = transactions;
        else if (table.compare(QLatin1String("RubriquesBlobs"), Qt::CaseInsensitive) == 0)
            server.bodiesTransactional = transactions;
        else if (table.compare(QLatin1String("RubriquesHead"), Qt::CaseInsensitive) == 0)
            server.headersTransactional = transactions;
    }
    if (!due.nextResult() || !due.next()) {
        qCWarning(lcReader, "classement : réglages du serveur inconnus : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
        server.enginesKnown = false;
        return true;
    }
    server.maxPacket = due.value(0).toLongLong();
    server.cluster = due.value(1).toString().compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    server.bodyKeyNotAssigned =
        !due.value(2).isNull()
        && !due.value(2).toString().contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
    // Without the guard table (an account without the right to create
    // temporary tables) the alarms go one by one.
    server.guard = due.nextResult();
    if (!server.guard)
        qCWarning(lcReader,
                  "classement : table de garde impossible, alarmes classées une à une : %s",
                  qUtf8Printable(SqlText::errorText(due.lastError())));
    return true;
}

void FilingWalk::file()
{
    if (progress)
        progress(0, summary.due);
    done = summary.skipped;
    if (done > 0 && progress)
        progress(done, summary.due);
    if (alarms.isEmpty())
        return;

    // A cluster replicates only InnoDB tables: an entry written into another
    // engine would stay on this node, and another reader's claim elsewhere
    // would not see this one's.
    if (server.cluster && !server.notInnoDB.isEmpty()) {
        summary.notReplicated = server.notInnoDB;
        summary.failed += alarms.size();
        qCWarning(lcReader,
                  "classement : serveur en grappe et tables non InnoDB (%s) : rien n'est classé",
                  qUtf8Printable(server.notInnoDB.join(QLatin1String(", "))));
        return;
    }
    // A header refers to its body by the key that the server gave the body's
    // insert: a key filled otherwise (a trigger, a default) would make the
    // header name another entry, or none.
    if (server.bodyKeyNotAssigned) {
        refuseUnassignedKey(0);
        return;
    }

    // An entry larger than the server takes would make it drop the session,
    // and the walk with it: such an alarm is refused on its own.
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

    if (server.allTransactional() && server.guard)
        fileInRequests();
    else
        fileOneByOne();
}

void FilingWalk::refuseUnassignedKey(int unfiled)
{
    summary.bodyKeyNotAssigned = true;
    summary.failed += unfiled > 0 ? unfiled : alarms.size();
    qCWarning(lcReader, "classement : la clé RbDate_PrimKey de RubriquesBlobs n'est pas "
                        "attribuée par le serveur (AUTO_INCREMENT) : rien n'est classé");
}

void FilingWalk::fileInRequests()
{
    const qint64 limit = qMin(BatchBytes, server.maxPacket > 0
                                              ? server.maxPacket - FiledDocument::RequestOverhead
                                              : BatchBytes);
    // The alarms still to send, by their place in alarms; an alarm whose
    // unit was rolled back goes to the end again.
    QVector<int> queue;
    queue.reserve(alarms.size());
    for (int i = 0; i < alarms.size(); ++i)
        queue.append(i);
    int head = 0;
    const auto resend = [&](int index, const QSqlError &error) {
        DueAlarm &alarm = alarms[index];
        if (alarm.conflicts >= ConflictRetry::MaxResends)
            return false;
        ++alarm.conflicts;
        ++summary.conflicts;
        const QString code = error.nativeErrorCode();
        qCWarning(lcReader, "classement : alarme n° %lld envoyée de nouveau après un conflit (%s)",
                  alarm.key,
                  qUtf8Printable(code.isEmpty() ? QStringLiteral("transaction annulée en cours "
                                                                 "de demande")
                                                : QStringLiteral("erreur %1").arg(code)));
        return true;
    };
    while (head < queue.size()) {
        // The units of the next alarms, as many as one request takes.
        QString request;
        int count = 0;
        const QString day = SqlText::today();
        while (head + count < queue.size() && count < Filing::AlarmsPerRequest) {
            const DueAlarm &alarm = alarms.at(queue.at(head + count));
            const QString one = FilingSql::unit(alarm.key, alarm.patientId, alarm.text, day);
            if (count > 0 && qint64(request.size() + one.size()) > limit)
                break;
            request += one;
            ++count;
        }

        // The guard table emptied, autocommit off, then the results of each
        // alarm's statements in turn, then autocommit on; a failing
        // statement gives the last result of the request.
        request = FilingSql::request(request);
        int completed = 0;
        QSqlError error;
        // The statement that failed, in its alarm's unit; BeforeAlarms or
        // BetweenAlarms outside any.
        int failedAt = BeforeAlarms;
        {
            QSqlQuery batch(db);
            bool ok = batch.exec(request) && batch.nextResult();
            for (; ok && completed < count; ++completed) {
                int claimedRows = 0;
                int guardsDeleted = 0;
                for (int result = 0; ok && result < BatchResults; ++result) {
                    ok = batch.nextResult();
                    if (!ok)
                        failedAt = result;
                    else if (result == ResultClaim)
                        claimedRows = batch.numRowsAffected();
                    else if (result == ResultGuardDelete)
                        guardsDeleted = batch.numRowsAffected();
                }
                const int index = queue.at(head + completed);
                if (!ok && failedAt == ResultGuardDelete) {
                    // Refused after the commit: the unit is done, and the
                    // failure comes between two alarms.
                    failedAt = BetweenAlarms;
                    guardsDeleted = 1;
                } else if (!ok) {
                    break;
                }
                if (guardsDeleted != 1) {
                    // Rolled back in the middle of the request: its later
                    // statements found no guard row and wrote nothing, and
                    // its commit committed nothing.
                    const QSqlError rolledBack(
                        QStringLiteral("Transaction de l'alarme annulée par le serveur (conflit "
                                       "avec une autre session)."),
                        QString(), QSqlError::TransactionError);
                    if (resend(index, rolledBack)) {
                        queue.append(index);
                    } else {
                        fail(rolledBack);
                        advance();
                    }
                    continue;
                }
                if (claimedRows > 0)
                    ++summary.filed;
                else
                    ++summary.skipped;
                advance();
                if (!ok) {
                    ++completed;
                    break;
                }
            }
            if (!ok) {
                error = batch.lastError();
            } else if (!batch.nextResult()) {
                // Every alarm of the request is committed; only autocommit
                // could not be set back.
                qCWarning(lcReader, "classement : autocommit non rétabli : %s",
                          qUtf8Printable(SqlText::errorText(batch.lastError())));
                QSqlQuery restore(db);
                if (!restore.exec(QLatin1String(FilingSql::AutocommitOn)))
                    SqlText::warnFailure("classement", restore, lcReader());
            }
        }
        if (completed == count && failedAt != BetweenAlarms) {
            head += count;
            continue;
        }
        if (failedAt == BetweenAlarms) {
            qCWarning(lcReader, "classement : échec après une validation : %s",
                      qUtf8Printable(SqlText::errorText(error)));
            const int notSent = queue.size() - head - count;
            if (isSessionLost(error)) {
                loseSession(error);
                if (ServerError::isClientError(error))
                    summary.maybeFiled += count - completed;
                else
                    summary.failed += count - completed;
                summary.failed += notSent;
                return;
            }
            QSqlQuery rollbackQuery(db);
            if (!rollbackQuery.exec(FilingSql::rollbackRequest())) {
                SqlText::warnFailure("classement", rollbackQuery, lcReader());
                if (isSessionLost(rollbackQuery.lastError()))
                    loseSession(rollbackQuery.lastError());
                summary.failed += queue.size() - head - completed;
                return;
            }
            head += completed;
            continue;
        }

        const int failingIndex = queue.at(head + completed);
        const DueAlarm &failing = alarms.at(failingIndex);
        qCWarning(lcReader, "classement : échec de l'alarme n° %lld : %s", failing.key,
                  qUtf8Printable(SqlText::errorText(error)));
        // Alarms of the queue that this request did not carry.
        const int notSent = queue.size() - head - count;
        if (isSessionLost(error)) {
            loseSession(error);
            if (ServerError::isClientError(error)) {
                // Sent whole, the units of this request may have been
                // committed before the answers were lost.
                summary.maybeFiled += count - completed;
            } else {
                // The server said why it stopped: nothing after the failing
                // statement ran, and only a commit refused so may have been
                // done.
                const bool onCommit = failedAt == ResultCommit;
                summary.maybeFiled += onCommit ? 1 : 0;
                summary.failed += count - completed - (onCommit ? 1 : 0);
            }
            summary.failed += notSent;
            return;
        }
        QSqlQuery rollbackQuery(db);
        if (!rollbackQuery.exec(FilingSql::rollbackRequest())) {
            SqlText::warnFailure("classement", rollbackQuery, lcReader());
            // Without a rollback nothing more can be sent in safety; a
            // session that is gone has rolled the transaction back.
            fail(error);
            if (isSessionLost(rollbackQuery.lastError()))
                loseSession(rollbackQuery.lastError());
            summary.failed += queue.size() - head - completed - 1;
            return;
        }
        if (failedAt == BeforeAlarms) {
            // Refused before the first alarm (the guard table is gone):
            // the rest goes one by one.
            qCWarning(lcReader, "classement : table de garde inutilisable, alarmes classées une "
                                "à une");
            QVector<DueAlarm> rest;
            for (int i = head; i < queue.size(); ++i)
                rest.append(alarms.at(queue.at(i)));
            alarms = rest;
            fileOneByOne();
            return;
        }
        head += completed;
        if (failedAt == ResultBodyKey) {
            // The body's insert gave no key: no header could name its body.
            // On a cluster node a transaction aborted in the middle of the
            // request can end so too: that alarm is sent again, and only a
            // key that stays missing refuses the filing.
            if (server.cluster && resend(failingIndex, error))
                continue;
            refuseUnassignedKey(queue.size() - head);
            return;
        }
        if (ServerError::isConflict(error) && resend(failingIndex, error))
            continue;
        fail(error);
        advance();
        ++head;
    }
}

void FilingWalk::fileOneByOne()
{
    StatementWalk statementWalk(db, server);
    QSqlError prepareError;
    if (!statementWalk.prepareAll(&prepareError)) {
        for (int i = 0; i < alarms.size(); ++i)
            fail(prepareError);
        return;
    }
    for (int i = 0; i < alarms.size(); ++i) {
        QSqlError error;
        Outcome outcome = statementWalk.file(alarms.at(i), &error);
        while (outcome == Outcome::Failed
               && ConflictRetry::mayResend(error, alarms.at(i).conflicts)) {
            ++alarms[i].conflicts;
            ++summary.conflicts;
            qCWarning(lcReader,
                      "classement : alarme n° %lld envoyée de nouveau après un conflit (erreur %s)",
                      alarms.at(i).key, qUtf8Printable(error.nativeErrorCode()));
            outcome = statementWalk.file(alarms.at(i), &error);
        }
        switch (outcome) {
        case Outcome::Filed:
            ++summary.filed;
            break;
        case Outcome::AlreadyTaken:
            ++summary.skipped;
            break;
        case Outcome::MaybeFiled:
            ++summary.maybeFiled;
            loseSession(error);
            break;
        case Outcome::Failed:
            fail(error);
            if (isSessionLost(error))
                loseSession(error);
            break;
        case Outcome::KeyNotAssigned:
            // Every later alarm would meet the same: none is sent.
            refuseUnassignedKey(alarms.size() - i);
            return;
        }
        // Once the session is lost the remaining alarms stay unfiled for the
        // next close, without sending (and logging) one failed statement each.
        if (summary.sessionLost) {
            summary.failed += alarms.size() - i - 1;
            return;
        }
        advance();
    }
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
    return summary;
}
