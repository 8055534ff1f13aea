// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filingread.h"

#include <QSqlQuery>

#include "alarmreader/filingsql.h"
#include "shared/alarmstore.h"

namespace {

bool sameName(const QString &name, const char *other)
{
    return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

} // namespace

DueAlarm DueAlarm::fromRow(const QSqlQuery &row)
{
    DueAlarm alarm;
    alarm.key = row.value(FilingSql::DueKey).toLongLong();
    alarm.takeValues(row);
    return alarm;
}

void DueAlarm::takeValues(const QSqlQuery &row)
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

QString DueAlarm::patient() const
{
    return QStringLiteral("%1 %2 (%3)").arg(familyName, firstName, patientId).simplified();
}

RecordStore::Unit DueAlarm::unit(const QString &day) const
{
    RecordStore::Unit unit;
    unit.key = key;
    unit.day = day;
    unit.patientId = patientId;
    unit.text = text;
    return unit;
}

void FilingFacts::noteEngine(const QSqlQuery &row)
{
    const QString table = row.value(FilingSql::EngineTable).toString();
    const QString engine = row.value(FilingSql::EngineName).toString();
    const bool transactions = sameName(row.value(FilingSql::EngineTransactions).toString(), "YES");
    if (!sameName(engine, "InnoDB"))
        notInnoDB << QStringLiteral("%1 (%2)").arg(table, engine);
    if (sameName(table, AlarmStore::tableName()))
        alarmsTransactional = transactions;
    else if (sameName(table, RecordTables::BodyTable))
        bodiesTransactional = transactions;
    else if (sameName(table, RecordTables::HeaderTable))
        headersTransactional = transactions;
}

bool FilingFacts::noteSession(const QSqlQuery &row, const ServerFacts &facts)
{
    const QVariant bodyKeyExtra = row.value(FilingSql::SessionBodyKeyExtra);
    bodyKeyNotAssigned = !bodyKeyExtra.isNull()
                         && !bodyKeyExtra.toString().contains(QLatin1String("auto_increment"),
                                                              Qt::CaseInsensitive);
    session = row.value(FilingSql::SessionId).toLongLong();
    identity = row.value(FilingSql::SessionIdentity).toString();
    started = row.value(FilingSql::SessionStarted).toLongLong();
    // The packet limit, the cluster node and the binary log's format are
    // fixed for a session when it starts: those its opening read hold, if
    // they are of this session on this server.
    if (!facts.known || facts.sessionId != session || facts.serverIdentity != identity)
        return false;
    maxPacket = facts.maxPacket;
    cluster = facts.galera;
    statementLog = facts.statementLog();
    return true;
}
