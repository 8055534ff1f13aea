// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/logcatcher.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Keeps log messages that match a catcher and passes the others to the handler installed before.
// The living catchers form a chain from `current` through `outer`, and this lock guards the chain
// and the kept messages. Catchers must be destroyed in the reverse order of their creation,
// because each destructor puts back its own outer catcher and handler.
QMutex lock;
// The innermost catcher alive; each keeps the one it was created inside.
LogCatcher *current = nullptr;

} // namespace

LogCatcher::LogCatcher(const QLoggingCategory &category, QtMsgType type)
    : category(category.categoryName()),
      type(type)
{
    const QMutexLocker locker(&lock);
    outer = current;
    current = this;
    previous = qInstallMessageHandler(&LogCatcher::handler);
}

// The category stays empty, which handler() takes as matching every category.
LogCatcher::LogCatcher(QtMsgType type)
    : type(type)
{
    const QMutexLocker locker(&lock);
    outer = current;
    current = this;
    previous = qInstallMessageHandler(&LogCatcher::handler);
}

LogCatcher::~LogCatcher()
{
    const QMutexLocker locker(&lock);
    qInstallMessageHandler(previous);
    current = outer;
}

QStringList LogCatcher::messages() const
{
    const QMutexLocker locker(&lock);
    return kept;
}

void LogCatcher::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler next = nullptr;
    {
        const QMutexLocker locker(&lock);
        // The innermost match takes the message; outer catchers and the earlier handler do not get
        // it.
        for (LogCatcher *c = current; c; c = c->outer) {
            if (c->type == type
                && (c->category.isEmpty() || c->category == QByteArray(context.category))) {
                c->kept << message;
                return;
            }
        }
        // The handler that was there before the outermost catcher.
        for (LogCatcher *c = current; c; c = c->outer)
            next = c->previous;
    }
    // Called with the lock released, as a handler that logs would come back here and block on it.
    if (next)
        next(type, context, message);
}
