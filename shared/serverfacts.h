// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SERVERFACTS_H
#define ALARMES_SERVERFACTS_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a session learnt of its server when it was opened, in the request
// that prepared it (prepareSession): no room reads these by a statement of
// its own. They hold for the whole session (a session's packet limit and
// binary log format are fixed when it starts); a reopened session reads
// them anew. What changes under a running session (a cluster's membership,
// a row's state) is read with the statement that needs it.
struct ServerFacts
{
    // False when the server could not tell (another driver, or the read
    // failed): the other members then keep their defaults, and each room
    // falls back to its safe way.
    bool known = false;

    // @@version: "10.11.6-MariaDB-0+deb12u1-log".
    QString version;
    // The largest request this session may send, in bytes; 0 when unknown.
    qint64 maxPacket = 0;
    // The session's statements are written to a binary log, and in which
    // format ("ROW", "MIXED", "STATEMENT").
    bool logBin = false;
    QString binlogFormat;
    // The session's SQL mode once prepared (strict on every table).
    QString sqlMode;

    // CONNECTION_ID(), the server as host, port and data folder, and the
    // second it started (within a second or two): a session opened after a
    // loss tells by them whether the lost one ran on the same server run.
    qlonglong sessionId = 0;
    QString serverIdentity;
    qint64 started = 0;

    // A Galera cluster node (wsrep_on), and, on one, the node as the opening
    // found it: "Primary", "Synced", the membership's number (-1 outside the
    // primary component) and its number of members.
    bool galera = false;
    QString clusterStatus;
    QString localState;
    qlonglong clusterView = -1;
    int clusterSize = 0;

    // The session's default engine for new tables and whether it has
    // transactions; InnoDB's support ("YES", "DEFAULT", "NO", empty when
    // absent); every engine of the server that has transactions.
    QString defaultEngine;
    bool defaultEngineTransactional = false;
    QString innodbSupport;
    QStringList transactionalEngines;

    // The binary log carries statements (not rows): a temporary table a
    // statement reads would be needed on a replica too.
    bool statementLog() const
    {
        return logBin && binlogFormat.compare(QLatin1String("STATEMENT"), Qt::CaseInsensitive) == 0;
    }
    // Whether tables of this engine take part in transactions.
    bool isTransactional(const QString &engine) const
    {
        return transactionalEngines.contains(engine, Qt::CaseInsensitive);
    }
    // Whether the server has InnoDB, the default engine or not.
    bool hasInnoDB() const
    {
        return innodbSupport == QLatin1String("YES") || innodbSupport == QLatin1String("DEFAULT");
    }
};

#endif
