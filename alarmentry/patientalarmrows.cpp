// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmentry/patientalarmrows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include "shared/alarmstore.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "shared/sqltext.h"

namespace {

// Builds one SELECT for a patient's alarms, runs it through the session's retrying read, and turns
// each record into a row for the dialog. The single attempt is kept apart from the retry, so it
// can be repeated whole with the same statement.
const char *const What = "alarmes du patient";

bool readOnce(Session &session, const QString &sql, QVector<PatientAlarmRow> &rows, QSqlError &error)
{
    // A second attempt after a reopened session fills the same vector: without this, rows kept
    // from the first would be listed twice.
    rows.clear();
    QSqlQuery query{session.database()};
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
        // Only 1 counts as filed: NULL, 0 or 2 all give false.
        const QVariant flag = row.value(query, AlarmTable::Alarm_valid);
        rows.append(PatientAlarmRow{row.value(query, AlarmTable::Alarm_Date).toDate(),
                                    row.value(query, AlarmTable::TextAlarme).toString(),
                                    !flag.isNull() && flag.toInt() == 1});
    }
    // No record is still a success, with an empty list.
    return true;
}

} // namespace

namespace PatientAlarmRows {

DbResult<QVector<PatientAlarmRow>> read(Session &session, const QString &patientId)
{
    const QString sql = AlarmStore::selectPatientAlarms(patientId, {AlarmTable::Alarm_Date,
                                                                    AlarmTable::TextAlarme,
                                                                    AlarmTable::Alarm_valid});
    QVector<PatientAlarmRow> rows;
    // The lambda captures by reference, so the last attempt's rows are left in the local vector,
    // returned only on success.
    const DbResult<void> read = session.runRead(
        [&](QSqlError &failure) { return readOnce(session, sql, rows, failure); });
    if (!read)
        return read.error();
    return rows;
}

} // namespace PatientAlarmRows
