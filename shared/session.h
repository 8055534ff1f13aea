// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_SESSION_H
#define ALARMES_SESSION_H

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "shared/connection.h"
#include "shared/dbresult.h"
#include "shared/openingfailure.h"
#include "shared/serverfacts.h"

class QSqlError;

// One session with the database server: a named QSqlDatabase connection,
// its opening from the settings, its reopening after a loss, and what the
// opening learnt of the server (ServerFacts). Every piece of database work
// takes the Session it runs on.
//
// The programs stay open for hours: the server may have been restarted, or
// may have closed the idle session (wait_timeout), or, on a cluster, the
// node may have stopped. ensure() proves the session alive before an action,
// runRead() opens it again under a read that lost it, and reopen() opens it
// again for code that settles a lost write itself: each opening tries the
// listed servers (Cluster::open), so a reopened session may be on another
// node.
//
// A QSqlDatabase connection belongs to the thread that opened it: a worker
// thread makes a Session of its own (from program().settings()) and never
// uses another thread's.
class Session
{
public:
    // The session of the connection `name`, not open yet; nothing is
    // registered before open(). The connection is removed with the Session.
    explicit Session(const QString &name);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // The program's own session, for the windows and what they run on the
    // main thread; opened in main() (CreateConnection).
    static Session &program();

    // Registers the connection from the settings and opens it, without any
    // box (CreateConnection, in shared/boxes.h, shows one). On failure the
    // error's opening holds why (its first line the cause and what to do,
    // then the server's words), already logged: kind Unusable for settings
    // that cannot be used (nothing registered), Unreachable when no server
    // could be used, Refused when one refused the account or the session.
    DbResult<void> open(const ConnectionSettings &settings);

    // Makes sure the session can reach the server before an action that
    // needs it: a tiny statement proves it alive; if it fails, or if the
    // session was never opened, it is closed and opened once more (with the
    // settings it was opened with; settings read again when they could not
    // be used). Failure: Unreachable, with the opening's explanation,
    // logged; no box, the caller words it.
    //
    // Call it before sending a statement, never to repeat one: a write that
    // failed may have run on the server, so it is reported, not resent.
    DbResult<void> ensure();

    // Closes the session and opens it once more; the new session is
    // prepared like the first one and its facts read anew.
    DbResult<void> reopen();

    // Runs a read that may safely be sent twice, without any liveness check
    // first: read() returns false and fills its error when it fails. When it
    // failed because the session is gone (or a cluster node answered a lock
    // wait timeout), the session is opened again (on the next listed node
    // that may work) and read() runs once more, as mayGoOnAfterLoss()
    // allows. On failure the error is the last read's, or the reopening's.
    // Never use it for a statement that writes.
    DbResult<void> runRead(const std::function<bool(QSqlError &error)> &read);

    // Whether an action whose session was lost under it, `attempt` times
    // since `clock` started, may open a new one and go on: at once the first
    // time, then after a short pause while the connect timeout has not gone
    // by (a rolling restart, a proxy taking a node out), ten times at most.
    bool mayGoOnAfterLoss(const QElapsedTimer &clock, int attempt) const;

    // Changes each time the session is opened again. A statement prepared
    // before belongs to the old session and fails on the new one: code that
    // keeps prepared statements drops them when this has changed since it
    // prepared them.
    quint64 generation() const { return m_generation; }

    // The connection, for the statements of this session's thread.
    QSqlDatabase database() const;
    QString name() const { return m_name; }
    bool isOpen() const;
    // The database the session works in.
    QString databaseName() const;
    // What the last opening learnt of the server; known is false before.
    const ServerFacts &facts() const { return m_facts; }
    // The settings it was opened from (the defaults before).
    const ConnectionSettings &settings() const { return m_settings; }
    // Milliseconds an opening, or an action that lost its session, may go on
    // trying: the connect timeout of the settings' options.
    qint64 patience() const;

    // True when the session is not open and its last opening from the
    // settings failed, which was then reported (the start-up box): a window
    // that opens now shows its list as not read, with *failure's summary,
    // rather than trying again at once and reporting the same failure a
    // second time. False once the session has been opened.
    bool openingFailed(OpeningFailure::Failure *failure = nullptr) const;

    // Closes the connection (it stays registered for a later opening).
    void close();

private:
    DbResult<void> openAgain();

    QString m_name;
    ConnectionSettings m_settings;
    // Whether the Session removes its connection when it ends.
    bool m_owned = true;
    quint64 m_generation = 0;
    ServerFacts m_facts;
    OpeningFailure::Failure m_failure;
};

#endif
