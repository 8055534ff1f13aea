// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/dbworker.h"

#include <QAtomicInt>

#include "shared/session.h"

DbWorker::DbWorker(const QString &connectionName, const ConnectionSettings &settings,
                   QObject *parent)
    : QObject(parent),
      connectionName(connectionName),
      settings(settings)
{
    thread.setObjectName(connectionName);
    context = new QObject;
    context->moveToThread(&thread);
    // Run in the worker's thread as it ends: the session goes with the
    // thread that owns its connection.
    connect(
        &thread, &QThread::finished, context,
        [this] {
            delete session;
            session = nullptr;
            delete context;
            context = nullptr;
        },
        Qt::DirectConnection);
    thread.start();
}

DbWorker::~DbWorker()
{
    thread.quit();
    thread.wait();
}

Session &DbWorker::opened()
{
    if (!session) {
        session = new Session(connectionName);
        // A failure is logged by the opening, and met again by the job.
        (void)session->open(settings);
    }
    return *session;
}

DbWorker *DbWorker::forProgram(const QString &purpose, QObject *parent)
{
    static QAtomicInt made;
    ConnectionSettings settings = Session::program().settings();
    settings.databaseName = Session::program().databaseName();
    return new DbWorker(QStringLiteral("%1-%2").arg(purpose).arg(made.fetchAndAddRelaxed(1) + 1),
                        settings, parent);
}
