// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/filing.h"

#include <QElapsedTimer>
#include <QSqlDatabase>

#include "alarmreader/filingwalk.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/session.h"

namespace {

// A failure of the session's as the summary keeps it: an opening's as a
// connection error carrying its explanation.
QSqlError summaryError(const DbError &failure)
{
    if (failure.explanation.isEmpty())
        return failure.error;
    return QSqlError(failure.explanation, failure.explanation, QSqlError::ConnectionError);
}

} // namespace

Filing::Filing()
    : Filing(Session::program())
{
}

Filing::Filing(const QString &connectionName)
    : connection(connectionName)
{
    if (connectionName == Session::program().name())
        session = &Session::program();
}

Filing::Filing(Session &session)
    : connection(session.name()),
      session(&session)
{
}

Filing::Summary Filing::fileDue(const Progress &progress)
{
    Summary summary;
    // The connection as it is: a connection that failed to open is not
    // opened again here.
    if (!session && !QSqlDatabase::database(connection, false).isValid()) {
        // A query on an unknown connection would fall back to the default one.
        summary.readFailed = true;
        summary.firstError = QSqlError(QStringLiteral("Connexion « %1 » inconnue.").arg(connection),
                                       QString(), QSqlError::ConnectionError);
        qCWarning(lcReader, "classement : %s", qUtf8Printable(summary.firstError.text()));
        return summary;
    }

    // The due alarms are read whole before anything is written, so that the
    // statements of the walk run on the same connection. On the programs'
    // own connection a session lost since the last action is opened again
    // and the reading sent once more: it writes nothing.
    FilingWalk walk(connection, session, progress, summary);
    const auto readOnce = [&](QSqlError &error) {
        if (walk.read())
            return true;
        error = summary.firstError;
        return false;
    };
    QSqlError readError;
    bool readOk = false;
    if (session) {
        const DbResult<void> read = session->runRead(readOnce);
        readOk = read.ok();
        if (!readOk)
            readError = summaryError(read.error());
    } else {
        readOk = readOnce(readError);
    }
    if (!readOk) {
        summary.readFailed = true;
        summary.firstError = readError;
        summary.sessionLost = DbError::from(readError).isUnreachable();
        return summary;
    }
    walk.file();
    walk.settleUnknown();
    if (session)
        resumeAfterLoss(summary, progress);
    return summary;
}

void Filing::resumeAfterLoss(Summary &summary, const Progress &progress) const
{
    // A session lost in the walk (its node stopping, killed or cut off) is
    // opened again, on the next listed node where need be, and the walk
    // starts over from a new reading: each alarm's unit claims it first, so
    // the alarms filed before the loss, those whose commit went unanswered
    // included, are read as filed and none is filed twice. When no node can
    // be had within the connect timeout, the summary of the loss stands, with the reason.
    QElapsedTimer clock;
    clock.start();
    for (int lost = 1; summary.sessionLost && session->mayGoOnAfterLoss(clock, lost); ++lost) {
        // The first time, the session that settled the unknown outcomes
        // may serve already.
        const DbResult<void> opened = lost == 1 ? session->ensure() : session->reopen();
        if (!opened) {
            // What the servers answered now says more than the lost link.
            const QString reason = opened.error().text();
            if (!reason.isEmpty())
                summary.firstError = QSqlError(reason, reason, QSqlError::ConnectionError);
            return;
        }
        qCInfo(lcReader, "classement : session ouverte à nouveau, le classement reprend");
        Summary again;
        FilingWalk walk(connection, session, progress, again);
        if (!walk.read()) {
            // Lost again before the reading, or a cluster node that cannot
            // serve yet holding it past the lock wait timeout: the next turn
            // tries once more, on a session opened anew.
            if (isSessionLost(again.firstError)
                || (session->facts().galera && ServerError::isLockWaitTimeout(again.firstError)))
                continue;
            again.readFailed = true;
            summary = again;
            return;
        }
        walk.file();
        walk.settleUnknown();
        // A walk that filed alarms before it lost its session too starts
        // the time it may take to find another anew.
        if (again.filed > 0) {
            clock.restart();
            lost = 0;
        }
        // The alarms the earlier walks filed are read as filed already.
        again.skipped = qMax(0, again.skipped - summary.filed);
        again.filed += summary.filed;
        again.conflicts += summary.conflicts;
        summary = again;
    }
}
