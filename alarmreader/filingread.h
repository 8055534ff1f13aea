// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGREAD_H
#define ALARMES_FILINGREAD_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include "alarmreader/recordstore.h"
#include "shared/serverfacts.h"

class QSqlQuery;

// What the filing's reading turn learnt: each due alarm as read, and what
// the tables and the server allow.

// One due alarm as read (a row of FilingSql::selectDue()).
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

    static DueAlarm fromRow(const QSqlQuery &row);
    // The values of a row of the due alarms, the key and the conflicts
    // counted kept.
    void takeValues(const QSqlQuery &row);
    // "Nom Prénom (identifiant)".
    QString patient() const;
    // Its filing unit on the day ("yyyy-MM-dd"), the body's key not known.
    RecordStore::Unit unit(const QString &day) const;
};

// What the reading turn learnt of the tables and the server.
struct FilingFacts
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
    void noteEngine(const QSqlQuery &row);
    // The row of FilingSql::selectSession(), then the session's facts when
    // they are this session's (same number, same server run): false when
    // they are not, or unknown, and the server's settings stay unknown.
    bool noteSession(const QSqlQuery &row, const ServerFacts &facts);
};

#endif
