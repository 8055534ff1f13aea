// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_DBWORKER_H
#define ALARMES_DBWORKER_H

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "shared/connection.h"

class Session;

// Database work off the window's thread, so that a statement that waits (a
// lock held by another workstation, a server that has stopped answering)
// leaves the window repainting and answering. A QSqlDatabase connection
// belongs to the thread that opened it: the worker's thread has a Session
// of its own, under its own name, opened there at its first job from the
// settings of the program's session; it keeps it for the next ones, and
// what runs on it reopens it as the program's own session is reopened.
// A job runs in that thread and its result comes back to the thread that
// asked, by a queued call, once that thread's event loop runs.
class DbWorker : public QObject
{
    Q_OBJECT

public:
    // A worker whose session is the connection `connectionName`, opened
    // from `settings` (Session::program().settings() for the program's own
    // database).
    DbWorker(const QString &connectionName, const ConnectionSettings &settings,
             QObject *parent = nullptr);
    // Waits for the job running, if any, then ends the thread, whose
    // session is closed and removed there.
    ~DbWorker() override;
    DbWorker(const DbWorker &) = delete;
    DbWorker &operator=(const DbWorker &) = delete;

    // Runs job(session) in the worker's thread, then done(result)
    // in this object's thread. One job at a time: the caller asks for the
    // next one once done() has run.
    template<typename T>
    void start(std::function<T(Session &session)> job, std::function<void(T)> done)
    {
        runs = true;
        QPointer<DbWorker> self(this);
        QMetaObject::invokeMethod(
            context,
            [this, self, job = std::move(job), done = std::move(done)] {
                T result = job(opened());
                // Queued to this object: dropped if it has gone meanwhile.
                QMetaObject::invokeMethod(
                    this,
                    [self, done, result = std::move(result)] {
                        if (!self)
                            return;
                        self->runs = false;
                        done(result);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    // Runs the job and returns its result, the calling thread's events
    // processed meanwhile (repaints, timers, input to other windows): the
    // caller keeps its window from taking another action until then (a
    // window-modal dialog, buttons disabled). An exit asked meanwhile
    // (QCoreApplication::exit ends every local event loop, and any new one
    // at once) does not lose the result: the job hands it over itself, and
    // the caller then waits for it without events; the job ends within its
    // statements' timeouts.
    template<typename T>
    T run(std::function<T(Session &session)> job)
    {
        // Shared with the job, which may end after a loop that ended early;
        // T may have no default value (a DbResult).
        struct Wait
        {
            std::optional<T> result;
            QSemaphore ready;
            QEventLoop *loop = nullptr;
        };
        auto wait = std::make_shared<Wait>();
        QEventLoop loop;
        wait->loop = &loop;
        start<bool>(
            [wait, job = std::move(job)](Session &session) {
                wait->result = job(session);
                wait->ready.release();
                return true;
            },
            [wait](bool) {
                if (wait->loop)
                    wait->loop->quit();
            });
        loop.exec();
        wait->loop = nullptr;
        wait->ready.acquire();
        return std::move(*wait->result);
    }

    // A worker on the program's database (its settings, in the database
    // its session works in), on a connection `purpose-N` of its own: two
    // windows of one process never share a worker's connection.
    static DbWorker *forProgram(const QString &purpose, QObject *parent);

    // A job has started and its result has not been delivered yet.
    bool isRunning() const { return runs; }
    QString connection() const { return connectionName; }

private:
    // In the worker's thread: the session, opened the first time; an
    // opening that failed is left to the job, which opens it again as the
    // program's session would be.
    Session &opened();

    const QString connectionName;
    const ConnectionSettings settings;
    QThread thread;
    // Lives in the worker's thread: the jobs are queued to it.
    QObject *context = nullptr;
    // Made, used and ended in the worker's thread.
    Session *session = nullptr;
    bool runs = false;
};

#endif
