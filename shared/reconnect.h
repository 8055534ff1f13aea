#ifndef ALARMES_RECONNECT_H
#define ALARMES_RECONNECT_H

#include <QString>
#include <QtGlobal>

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

// Changes each time ensureConnection() opens the default connection again.
// A statement prepared before belongs to the old session and fails on the
// new one: code that keeps prepared statements drops them when this has
// changed since it prepared them.
quint64 connectionGeneration();

#endif
