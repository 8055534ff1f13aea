// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_RECONNECT_H
#define ALARMES_RECONNECT_H

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <functional>

#include "shared/servererror.h"

class QSqlError;

// Makes sure the default connection can reach the server before an action
// that needs it. The programs stay open for hours: the server may have been
// restarted, or may have closed the idle session (wait_timeout). A tiny
// statement proves the session alive; if it fails, or if the connection was
// never opened, the connection is closed and opened once more with the
// settings it was registered with.
//
// Returns true when the connection is usable. On failure returns false, puts
// the driver's error text into *error (when given) and logs it for the
// administrator; it shows no box: the caller reports the failure in its own
// words.
//
// Call it before sending a statement, never to repeat one: a write that failed
// may have run on the server, so it is reported, not resent.
bool ensureConnection(QString *error = nullptr);

// Closes the default connection and opens it once more with the settings it
// was registered with; the new session is prepared like the first one.
// Returns false, with the driver's text in *error, when it cannot be opened.
bool reopenConnection(QString *error = nullptr);

// Runs a read that may safely be sent twice, without any liveness check
// first: read() returns false and fills its error when it fails. When it
// failed because the session is gone (or a cluster node answered a lock
// wait timeout), the connection is opened again (on the next listed node
// that may work, see Cluster::open) and read() runs once more, as
// mayGoOnAfterLoss() allows. Returns whether the read succeeded; on failure *error (when
// given) holds the last error, the reopening's when that failed. Never use
// it for a statement that writes.
bool runRead(const std::function<bool(QSqlError &error)> &read, QSqlError *error = nullptr);

// Whether an action whose session was lost under it, `attempt` times since
// `clock` started, may open a new one and go on: at once the first time,
// then after a short pause while the connect timeout has not gone by (a
// rolling restart, a proxy taking a node out), ten times at most.
bool mayGoOnAfterLoss(const QElapsedTimer &clock, int attempt);

// Changes each time the default connection is opened again.
// A statement prepared before belongs to the old session and fails on the
// new one: code that keeps prepared statements drops them when this has
// changed since it prepared them.
quint64 connectionGeneration();

#endif
