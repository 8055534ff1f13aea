// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/patientalarmrows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "shared/alarmtable.h"
#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

// The alarms of one patient: %1 the columns read, then the identifier's
// literal follows.
const char *const SelectPatientAlarms = "SELECT %1 FROM Alarmes WHERE Alarm_IDDos = ";
// The leading space separates it from the literal it is appended to. The key settles the order of
// alarms due on the same day.
const char *const PatientAlarmsOrder = " ORDER BY Alarm_Date, ID_Primkey";

const char *const What = "alarmes du patient";

// The identifier is appended after arg() has run, so nothing in it can be taken for a place
// marker.
QString selectStatement(const QString &patientId)
{
    const QString columns = AlarmTable::columnList(
        {AlarmTable::Alarm_Date, AlarmTable::TextAlarme, AlarmTable::Alarm_valid});
    return QString::fromLatin1(SelectPatientAlarms).arg(columns) + SqlText::literal(patientId)
           + QLatin1String(PatientAlarmsOrder);
}

// The column's place in the answer, by its name.
int place(const QSqlQuery &query, AlarmTable::Column column)
{
    return query.record().indexOf(QLatin1String(AlarmTable::columnName(column)));
}

// One attempt at the read, which runRead may call again after a lost session.
bool readOnce(const QString &sql, QVector<PatientAlarmRow> &rows, QSqlError &error)
{
    // Each attempt starts from an empty list, so a repeated read cannot list an alarm twice.
    rows.clear();
    // An invalid QSqlDatabase makes Qt use the default connection. With parentheses in place of
    // the braces, this line would declare a function.
    QSqlQuery query{QSqlDatabase()};
    // Must be set before exec; rows are then read once, in order, without Qt caching them.
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        // An identifier that the column's character set cannot hold has no
        // alarm stored under it.
        if (ServerError::isCollationMix(query.lastError()))
            return true;
        error = query.lastError();
        SqlText::warnFailure(What, query, lcEntry());
        return false;
    }
    const int due = place(query, AlarmTable::Alarm_Date);
    const int text = place(query, AlarmTable::TextAlarme);
    const int filed = place(query, AlarmTable::Alarm_valid);
    while (query.next()) {
        // Only 1 counts as filed: 0, 2 and NULL all give false.
        const QVariant flag = query.value(filed);
        rows.append(PatientAlarmRow{query.value(due).toDate(), query.value(text).toString(),
                                    !flag.isNull() && flag.toInt() == 1});
    }
    return true;
}

} // namespace

namespace PatientAlarmRows {

bool read(const QString &patientId, QVector<PatientAlarmRow> &rows, QSqlError &error)
{
    const QString sql = selectStatement(patientId);
    // The statement is built once, so a second attempt sends the same text.
    return runRead([&](QSqlError &failure) { return readOnce(sql, rows, failure); }, &error);
}

} // namespace PatientAlarmRows
