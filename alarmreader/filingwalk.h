// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILINGWALK_H
#define ALARMES_FILINGWALK_H

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include "alarmreader/filingread.h"
#include "alarmreader/filingsummary.h"
#include "alarmreader/requestqueue.h"
#include "alarmreader/statementwalk.h"

class Session;

// One walk of the filing on one connection: the alarms to file, what is
// known of the server, the figures. Read once, then filed: in requests of
// many alarms (RequestQueue) where every table takes part in transactions,
// else alarm by alarm (StatementWalk); the alarms that their claim did not
// take as read are read again and filed as they now are.
class FilingWalk
{
public:
    // On the connection `connection`, reopened by the session when one is
    // given.
    FilingWalk(const QString &connection, Session *session, const FilingProgress &progress,
               FilingSummary &summary);

    bool read();
    void file();
    void settleUnknown();

private:
    void advance()
    {
        ++done;
        report(done);
    }
    // The progress moves on, never back: the alarms of a group count as
    // handled as the server answers their statements, before the group is
    // settled.
    void report(int handled)
    {
        if (handled <= reported)
            return;
        reported = handled;
        if (progress)
            progress(handled, summary.due);
    }
    void fail(const QSqlError &error)
    {
        ++summary.failed;
        if (!summary.sessionLost && !summary.firstError.isValid())
            summary.firstError = error;
    }
    void loseSession(const QSqlError &error);
    void readDueRows(QSqlQuery &due);
    void readFilingFacts(QSqlQuery &due);
    bool refusesAll();
    void dropTooLarge();
    bool resend(int index, const QSqlError &error);
    bool resendGroup(const Group &group, const QSqlError &error);
    void resendRolledBack(const Group &group, RequestQueue &queue);
    void failAll(const Group &group, const QSqlError &error);
    void fileInGroups(const QVector<int> &order);
    qint64 requestLimit() const;
    Group nextGroup(RequestQueue &queue, QString *sql) const;
    UnitAnswer send(const Group &group, const QString &sql);
    void settle(const Group &group, const UnitAnswer &answer, RequestQueue &queue);
    void restoreAutocommit(const QSqlQuery &batch);
    bool goOn(const Group &group, const UnitAnswer &answer, RequestQueue &queue);
    bool goOnWithClaimed(const Group &group, const UnitAnswer &answer, RequestQueue &queue);
    void loseSessionInGroup(const UnitAnswer &answer, const Group &group, const RequestQueue &queue);
    bool rollBackRequest(const UnitAnswer &answer, const Group &group, const RequestQueue &queue);
    void fileOneByOne(const QVector<int> &order);
    bool count(Outcome outcome, const QSqlError &error, int index, int after);
    QVector<int> readAgain(bool last);
    void sortAgain(QSqlQuery &rows, QHash<qlonglong, int> &placeOf, bool last, QVector<int> &again);
    void refuseUnassignedKey(int unfiled);
    bool reopen();
    bool lostSessionIsOver();

    QSqlDatabase db;
    Session *session;
    const FilingProgress &progress;
    FilingSummary &summary;
    QVector<DueAlarm> alarms;
    FilingFacts server;
    int done = 0;
    // The last figure given to the progress callback.
    int reported = 0;
    // Alarms whose unit went whole to a session lost before its answer:
    // counted in maybeFiled until a new session reads their marks.
    QVector<qlonglong> unknown;
    // Alarms that their claim did not take as read, by their place in the
    // list: filed by another reader, postponed, deleted or changed since;
    // read again to tell.
    QVector<int> notTaken;
};

#endif
