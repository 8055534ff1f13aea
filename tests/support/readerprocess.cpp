// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/readerprocess.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <utility>

#include "tests/support/testdb.h"

namespace ReaderProcess {

namespace {

// Runs alarmes_worker as a child process and watches its filing from a second database connection,
// the probe. A caller launches it with start, follows its rows with waitForBodies, then calls
// waitForOtherSessions before the tables are checked and their figures turned into text by broken.
// The two waits share seenSessions: the first clears and fills it, the second reads it, so the
// second goes by the latest call of the first.
const char *const Worker = ALARMES_BINARY_DIR "/tests/alarmes_worker";

// Connection ids of the sessions seen on the probe's database besides the
// probe's own: the reader's, whose transaction must be over before the
// tables are checked.
QSet<qlonglong> seenSessions;

// The test's own admin connection, when it is on the probe's server: not a
// reader's. 0 otherwise.
qlonglong adminSession(QSqlQuery &probe)
{
    // Connection ids are unique only within one server, so the admin's id is used only if both
    // connections report the same @@port. Otherwise the 0 excludes nobody, as no session has that
    // id.
    QSqlQuery admin(TestDb::admin());
    if (!admin.exec(QStringLiteral("SELECT CONNECTION_ID(), @@port")) || !admin.next())
        return 0;
    if (!probe.exec(QStringLiteral("SELECT @@port")) || !probe.next()
        || probe.value(0).toInt() != admin.value(1).toInt())
        return 0;
    return admin.value(0).toLongLong();
}

QString others(QSqlQuery &q)
{
    // adminSession runs a statement on this same q, so the condition must be built before the
    // caller executes its own; calling it while rows are being read would discard them.
    return QStringLiteral("DB = DATABASE() AND ID <> CONNECTION_ID() AND USER <> 'system user' "
                          "AND ID <> %1")
        .arg(adminSession(q));
}

// Notes the sessions that are filing (a request on the alarms running).
void noteSessions(QSqlQuery &q)
{
    // INFO is the statement a session is running at that instant and is NULL when it is idle, so
    // one look can miss a reader; repeated polls gather the ids.
    if (!q.exec(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE ") + others(q)
                + QStringLiteral(" AND INFO LIKE '%Alarmes%'")))
        return;
    while (q.next())
        seenSessions.insert(q.value(0).toLongLong());
}

int firstInt(QSqlQuery &q, const QString &sql)
{
    // -1 is below any row count and is not 0, so in both waits a failed query just leads to
    // another poll.
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

void Run::finish(int ms)
{
    // On a timeout the process goes on and only what it has written so far is read; a later call
    // appends the rest.
    process->waitForFinished(ms);
    output += QString::fromUtf8(process->readAllStandardOutput());
    errors += QString::fromUtf8(process->readAllStandardError());
}

int Run::boxes() const
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("boxes=(\\d+)")).match(output);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int Run::logLines(const QString &text) const
{
    return errors.split(QLatin1Char('\n')).filter(text).size();
}

Run start(const QString &settingsFile)
{
    Run run;
    run.process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALARMES_CONFIG"), settingsFile);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.process->setProcessEnvironment(env);
    run.process->start(QLatin1String(Worker), {QStringLiteral("close")});
    run.process->waitForStarted();
    return run;
}

void seeUncommitted(QSqlDatabase probe)
{
    QSqlQuery q(probe);
    q.exec(QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
}

bool waitForBodies(QSqlDatabase probe, int bodies, QProcess *reader)
{
    QSqlQuery q(probe);
    seenSessions.clear();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        noteSessions(q);
        // Counted before the reader's state is looked at, so a reader that filed enough and then
        // exited still gives true. Rows of an open transaction count only if the probe went
        // through seeUncommitted.
        if (firstInt(q, QStringLiteral("SELECT COUNT(*) FROM RubriquesBlobs")) >= bodies)
            return true;
        if (reader && reader->state() == QProcess::NotRunning)
            return false;
        QThread::usleep(500);
    }
    return false;
}

bool waitForOtherSessions(QSqlDatabase probe)
{
    QSqlQuery q(probe);
    QStringList ids;
    // With ids 12 and 15 noted, the wait ends once neither is listed; with none noted, it waits
    // for every other session on the database.
    for (const qlonglong id : std::as_const(seenSessions))
        ids << QString::number(id);
    const QString list = ids.isEmpty() ? QStringLiteral("0") : ids.join(QLatin1Char(','));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        // Gone from the list of sessions: nothing more of its requests can
        // commit (what it left open can only be rolled back, and the checks
        // read committed rows in one snapshot).
        if (firstInt(q, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                       "WHERE ")
                            + others(q)
                            + (ids.isEmpty() ? QString()
                                             : QStringLiteral(" AND ID IN (%1)").arg(list)))
            == 0)
            return true;
        QThread::msleep(5);
    }
    return false;
}

QString broken(const RecordCheck::Figures &f)
{
    QStringList faults;
    if (f.markedWithoutEntry)
        faults << QStringLiteral("%1 marquées sans entrée").arg(f.markedWithoutEntry);
    if (f.duplicates)
        faults << QStringLiteral("%1 entrées en double").arg(f.duplicates);
    if (f.orphans)
        faults << QStringLiteral("%1 corps ou en-têtes orphelins").arg(f.orphans);
    if (f.strays)
        faults << QStringLiteral("%1 entrées sans alarme").arg(f.strays);
    // complete also counts unmarked alarms that have one entry: 3 complete for 2 marked reveals an
    // entry filed without its mark, which the tests above do not catch.
    if (f.complete != f.marked)
        faults
            << QStringLiteral("%1 entrées complètes pour %2 marquées").arg(f.complete).arg(f.marked);
    if (f.bodies != f.headers)
        faults << QStringLiteral("%1 corps pour %2 en-têtes").arg(f.bodies).arg(f.headers);
    return faults.join(QStringLiteral(", "));
}

} // namespace ReaderProcess
