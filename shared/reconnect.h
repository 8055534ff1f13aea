// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_RECONNECT_H
#define ALARMES_RECONNECT_H

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "shared/servererror.h"

class QSqlError;

// The program's session (Session::program()) for code not yet given a
// Session: each function does what the Session function of its name does,
// an error's explanation as its text.
bool ensureConnection(QString *error = nullptr);
bool reopenConnection(QString *error = nullptr);
// On failure *error holds the last read's error, or the failed reopening's
// explanation as a connection error.
bool runRead(const std::function<bool(QSqlError &error)> &read, QSqlError *error = nullptr);
bool mayGoOnAfterLoss(const QElapsedTimer &clock, int attempt);
quint64 connectionGeneration();

#endif
