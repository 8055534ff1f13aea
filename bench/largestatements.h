// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_BENCH_LARGESTATEMENTS_H
#define ALARMES_BENCH_LARGESTATEMENTS_H

#include <QByteArray>
#include <QDate>

#include "alarmreader/filingsql.h"
#include "bench/cclient.h"
#include "shared/alarmtable.h"

// What the reader sends for each action of the large-table measure, for the
// C client to send the same; and the table as alarmsetup makes it.
namespace LargeStatements {

struct Set
{
    QByteArray window, dialog, sort, filter, effacerCount, filing;
};

inline Set forDay(const QDate &day)
{
    const QByteArray d = day.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    const QByteArray all = "SELECT ID_Primkey, TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, "
                           "Prenom, Alarm_IDDos, Alarm_valid FROM Alarmes";
    Set s;
    // The whole list at once, sorted on the client.
    s.window = all + " WHERE Alarm_Date <= '" + d + "'";
    s.dialog = all;
    s.filter = all + " WHERE Nom LIKE 'D%' ESCAPE '!'";
    s.effacerCount = "SELECT COUNT(*) FROM Alarmes WHERE Alarm_IDDos = 'DOS-00001001'";
    s.filing = QByteArray(FilingSql::SelectDueStart) + d + FilingSql::SelectDueEnd;
    return s;
}

inline void createTable(CClient &client)
{
    client.exec(AlarmTable::CreateStatement);
}

} // namespace LargeStatements

#endif
