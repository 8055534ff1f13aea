// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_STATEMENTWALK_H
#define ALARMES_STATEMENTWALK_H

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

#include "alarmreader/recordstore.h"

struct DueAlarm;
struct FilingFacts;

// What became of one alarm's transaction.
enum class Outcome { Filed, AlreadyTaken, Failed, MaybeFiled, KeyNotAssigned };

// The walk alarm by alarm, for tables of which some do not take part in
// transactions: the unit's prepared statements (RecordStore), kept for the
// whole walk and bound anew for each alarm, and what the tables can undo.
class StatementWalk
{
public:
    StatementWalk(const QSqlDatabase &db, const FilingFacts &server);
    ~StatementWalk();
    StatementWalk(const StatementWalk &) = delete;
    StatementWalk &operator=(const StatementWalk &) = delete;

    // Prepares the statements. False when a statement cannot be prepared
    // (its error is in error).
    bool prepareAll(QSqlError *error);

    Outcome file(const DueAlarm &alarm, QSqlError *error);

private:
    // What one alarm's turn wrote so far, for its undo.
    struct Turn
    {
        bool claimed = false;
        QVariant bodyKey;
        QVariant headerKey;
    };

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

#endif
