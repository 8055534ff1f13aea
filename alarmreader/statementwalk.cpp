// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/statementwalk.h"

#include "alarmreader/filingread.h"
#include "alarmreader/filingsql.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

// The claim of the alarm as read.
const RecordStore::Statement &claimStatement()
{
    static const RecordStore::Statement statement = {FilingSql::claimUnchanged(),
                                                     RecordStore::claimInputs()};
    return statement;
}

void bind(QSqlQuery &query, const RecordStore::Statement &statement, const RecordStore::Unit &unit)
{
    const QVariantList values = unit.bound(statement);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
}

} // namespace

StatementWalk::StatementWalk(const QSqlDatabase &db, const FilingFacts &server)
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
    if (!prepare(claim, claimStatement().sql, error)
        || !prepare(body, RecordStore::insertBody().sql, error)
        || !prepare(header, RecordStore::insertHeader().sql, error)) {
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
    RecordStore::Unit unit = alarm.unit(SqlText::today());
    bind(claim, claimStatement(), unit);
    if (!claim.exec())
        return fail(claim, alarm, turn, error);
    if (claim.numRowsAffected() != 1) {
        rollBack();
        return Outcome::AlreadyTaken;
    }
    turn.claimed = true;

    bind(body, RecordStore::insertBody(), unit);
    if (!body.exec())
        return fail(body, alarm, turn, error);
    turn.bodyKey = body.lastInsertId();
    if (!turn.bodyKey.isValid())
        return refuseMissingKey(alarm, turn, error);

    unit.bodyKey = turn.bodyKey.toString();
    bind(header, RecordStore::insertHeader(), unit);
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
