// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_RECORDCHECK_H
#define ALARMES_TESTS_RECORDCHECK_H

#include <QString>
#include <QVariant>

// What the filing left in the record tables, alarm by alarm, read on the
// admin connection of TestDb. An entry is a header of RubriquesHead and the
// body of RubriquesBlobs it refers to, both of one patient; it belongs to the
// alarm of that patient whose text its document holds, so the fixtures give
// each alarm a text of its own within its patient.
namespace RecordCheck {

struct Figures
{
    int alarms = 0;
    int bodies = 0;
    int headers = 0;
    // Alarms marked filed (Alarm_valid = 1).
    int marked = 0;
    // Alarms with exactly one entry.
    int complete = 0;
    // Entries beyond the first of an alarm.
    int duplicates = 0;
    // Bodies no header refers to, headers without their body.
    int orphans = 0;
    // Alarms marked filed without an entry.
    int markedWithoutEntry = 0;
    // Entries that belong to no alarm.
    int strays = 0;
};

Figures measure();

// A body read back from its BLOB column as text, all of it (Qt 5's
// QString::fromUtf8(QByteArray) stops at a NUL).
QString utf8(const QVariant &blob);

} // namespace RecordCheck

#endif
