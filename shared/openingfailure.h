// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_OPENINGFAILURE_H
#define ALARMES_OPENINGFAILURE_H

#include <QString>

#include "shared/servererror.h"

class QSqlError;

// Why a connection could not be opened, said to the user: the first line
// names the true cause in French (the account refused, no such database, no
// server at the address, a certificate refused, a node cut off...) and what
// to do about it; the lines after give the context and the server's or the
// client library's own words. The opening code (shared/connection.*,
// shared/cluster.*) finds the cause; the windows only show the text.
namespace OpeningFailure {

// Where the opening went and as whom, for the explanation; never the
// password.
struct Place
{
    QString driver;
    // As the settings write it: one server or a list.
    QString hostName;
    // 0: the driver's default port.
    int port = 0;
    QString userName;
    QString databaseName;
    // The settings file, empty when the defaults stood.
    QString settingsFile;
};

struct Failure
{
    ServerError::OpeningCause cause = ServerError::OpeningCause::Other;
    // The cause and what to do, one line.
    QString firstLine;
    // Context and the server's own words, on the lines after; may be empty.
    QString details;

    // The whole explanation: the first line, then the details.
    QString text() const;
    // The cause in a few words, for a line of a window ("compte refusé").
    QString summary() const;
};

// The explanation of a cause; details go after its first line as they are.
Failure describe(ServerError::OpeningCause cause, const Place &place,
                 const QString &details = QString());

// The same for an opening that failed with this error; its text (decoded
// again as UTF-8) ends the details, after `context`.
Failure describe(const QSqlError &error, const Place &place, const QString &context = QString());

} // namespace OpeningFailure

#endif
