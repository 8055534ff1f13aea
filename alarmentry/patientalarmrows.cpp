// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/patientalarmrows.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/reconnect.h"
#include "shared/servererror.h"
#include "shared/sqltext.h"

namespace {

const char *const What = "alarmes du patient";

bool readOnce(const QString &sql, QVector<PatientAlarmRow> &rows, QSqlError &error)
{
    rows.clear();
    QSqlQuery query{QSqlDatabase()};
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
    const AlarmStore::RowReader row(query.record());
    while (query.next()) {
        const QVariant flag = row.value(query, AlarmTable::Alarm_valid);
        rows.append(PatientAlarmRow{row.value(query, AlarmTable::Alarm_Date).toDate(),
                                    row.value(query, AlarmTable::TextAlarme).toString(),
                                    !flag.isNull() && flag.toInt() == 1});
    }
    return true;
}

} // namespace

namespace PatientAlarmRows {

bool read(const QString &patientId, QVector<PatientAlarmRow> &rows, QSqlError &error)
{
    const QString sql = AlarmStore::selectPatientAlarms(patientId, {AlarmTable::Alarm_Date,
                                                                    AlarmTable::TextAlarme,
                                                                    AlarmTable::Alarm_valid});
    return runRead([&](QSqlError &failure) { return readOnce(sql, rows, failure); }, &error);
}

} // namespace PatientAlarmRows
