// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_PATIENTALARMROWS_H
#define ALARMES_PATIENTALARMROWS_H

#include <QDate>
#include <QString>
#include <QVector>

#include "shared/dbresult.h"

class Session;

// One alarm already set for a patient, as the entry dialog lists it beside
// the patient list.
struct PatientAlarmRow
{
    QDate due;
    QString text;
    // Filed into the patient's record (Alarm_valid is 1).
    bool filed = false;
};

namespace PatientAlarmRows {

// Reads the alarms of one patient on the session, in the order of their due
// days, then of their keys. A lost session is opened again and the read sent
// once more. An identifier that the column's character set cannot hold has
// no alarm: no row.
DbResult<QVector<PatientAlarmRow>> read(Session &session, const QString &patientId);

} // namespace PatientAlarmRows

#endif
