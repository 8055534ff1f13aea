// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CLIENTPLUGINS_H
#define ALARMES_CLIENTPLUGINS_H

#include <QString>

class QSqlError;

// The client library's authentication plug-ins, one per login method that
// an account may have (ed25519, MySQL 8's caching_sha2_password...): where
// the library finds them, and what a failed login says when one is missing.
namespace ClientPlugins {

// Their folder: MARIADB_PLUGIN_DIR when it is set; on Windows
// plugins\mariadb beside the programs, where they are installed, which the
// library is then told through that variable; else an empty text (the
// library's own folder, as Debian's package installs it). Call before the
// first connection.
QString folder();

// On Windows, keeps the plug-ins that a login has loaded in the process
// until it ends. client_ed25519 and caching_sha2_password register a
// clean-up with the C run-time's _onexit when they first draw random
// bytes; the library unloads them when its last connection closes, and the
// run-time then called into the unloaded plug-in as the process ended (a
// crash on exit). Does nothing elsewhere.
void keepLoaded();

// Which account on which server (as the caller names it), and which
// plug-in is missing where, when the client library could not load the one
// of the account's login method; an empty text for any other error.
QString missingMessage(const QSqlError &error, const QString &userName, const QString &server);

} // namespace ClientPlugins

#endif
