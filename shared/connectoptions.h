// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_CONNECTOPTIONS_H
#define ALARMES_CONNECTOPTIONS_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The driver options of a connection (QSqlDatabase::connectOptions, the
// settings' connectOptions), "NAME=value;NAME=value", read once: what the
// opening, the reopening and the cluster code ask of them.
struct ConnectOptions
{
    // The options as given.
    QString text;
    // Each option's name, trimmed, in order.
    QStringList names;
    // MYSQL_OPT_CONNECT_TIMEOUT in seconds; 0 when not given (or given as 0).
    int connectTimeout = 0;
    // Some option asks for TLS (SSL_..., MYSQL_OPT_SSL_...).
    bool asksForTls = false;
    // The options that ask the driver for TLS (SSL_CIPHER, SSL_KEY, Qt 6's
    // MYSQL_OPT_SSL_..., TLS_...) when none names an authority to check the
    // server with, as "SSL_CIPHER, SSL_KEY"; empty otherwise. The client
    // library then encrypts the session with whatever server answers, and
    // says nothing.
    QString tlsWithoutAuthority;

    static ConnectOptions parse(const QString &text);

    // The options with `option` ("NAME=value") after them; the client library
    // keeps the last value of an option given twice.
    QString with(const QString &option) const;
    // The options with the default connect, read and write timeouts added
    // for those they do not set themselves.
    QString withDefaultTimeouts() const;
    // Milliseconds an opening, or an action that lost its session, may go on
    // trying: the connect timeout (10 s when none is given, or 0).
    qint64 patienceMs() const;
};

// Seconds the driver waits, unless the options say otherwise, for the
// server to accept a connection (MYSQL_OPT_CONNECT_TIMEOUT) and for each read
// and write of an answer or a request (MYSQL_OPT_READ_TIMEOUT,
// MYSQL_OPT_WRITE_TIMEOUT): a server that has hung or a link that is cut
// ends the action with its message instead of freezing the window.
constexpr int DefaultConnectTimeout = 10;
constexpr int DefaultReadTimeout = 30;
constexpr int DefaultWriteTimeout = 30;

#endif
