// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_BENCH_LARGESTATEMENTS_H
#define ALARMES_BENCH_LARGESTATEMENTS_H

#include <QByteArray>
#include <QDate>

#include <QStringList>

#include "alarmreader/alarmpages.h"
#include "alarmreader/filingsql.h"
#include "alarmsetup/tablesetup.h"
#include "bench/cclient.h"
#include "shared/alarmstore.h"

// What the reader sends for each action of the large-table measure, for the
// C client to send the same; and the table as alarmsetup makes it.
namespace LargeStatements {

struct Set
{
    QByteArray window, dialog, sort, filter, effacerCount, filing;
};

// The first page of each list, with the count line's figure for the
// reader's window; "effacer"'s count; the filing's reading.
inline Set forDay(const QDate &day)
{
    AlarmFilter due;
    due.dueBy = day;
    AlarmFilter every;
    AlarmOrder byName;
    byName.column = AlarmTable::Nom;
    AlarmFilter named;
    named.namePrefix = QStringLiteral("D");
    Set s;
    s.window = (AlarmPages::pageStatement(due, AlarmOrder(), nullptr) + QLatin1Char(';')
                + AlarmPages::unfiledCountStatement(due))
                   .toUtf8();
    s.dialog = AlarmPages::pageStatement(every, AlarmOrder(), nullptr).toUtf8();
    s.sort = AlarmPages::pageStatement(every, byName, nullptr).toUtf8();
    s.filter = AlarmPages::pageStatement(named, byName, nullptr).toUtf8();
    s.effacerCount = AlarmStore::countPatientAlarms(QStringLiteral("DOS-00001001")).toUtf8();
    s.filing = FilingSql::selectDue(day).toUtf8();
    return s;
}

// As alarmsetup makes it: the creation statement, then the indexes.
inline void createTable(CClient &client)
{
    client.exec(AlarmTable::createStatement());
    for (const QString &statement : TableSetup::indexStatements())
        client.exec(statement.toUtf8());
}

} // namespace LargeStatements

#endif
