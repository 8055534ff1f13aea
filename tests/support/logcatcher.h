// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_LOGCATCHER_H
#define ALARMES_TESTS_LOGCATCHER_H

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

// Keeps the messages of one type logged while it lives, instead of printing
// them: those of one logging category (the programs' own, see
// shared/logging.h), or of every category. A test sees that a failure was
// logged, and how often, without depending on the French wording. Messages
// it does not keep go on to the handler that was there before (Qt Test's,
// so that QTest::ignoreMessage still works for them). Messages logged from
// other threads are kept too.
class LogCatcher
{
public:
    explicit LogCatcher(const QLoggingCategory &category, QtMsgType type = QtWarningMsg);
    // Every category.
    explicit LogCatcher(QtMsgType type = QtWarningMsg);
    ~LogCatcher();
    LogCatcher(const LogCatcher &) = delete;
    LogCatcher &operator=(const LogCatcher &) = delete;

    QStringList messages() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QByteArray category;
    QtMsgType type;
    QStringList kept;
    QtMessageHandler previous = nullptr;
    LogCatcher *outer = nullptr;
};

#endif
