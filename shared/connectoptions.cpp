// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/connectoptions.h"

#include <utility>

namespace {

// Splits a driver option string once and answers later questions from the result. parse() fills
// the fields; with() and withDefaultTimeouts() build new strings from the untouched text, and
// patienceMs() turns the parsed timeout into a time budget. Timeout names must match exactly,
// capitals included, while the check for a TLS authority ignores case and prefix.
const char *const ConnectTimeoutOption = "MYSQL_OPT_CONNECT_TIMEOUT";
const char *const ReadTimeoutOption = "MYSQL_OPT_READ_TIMEOUT";
const char *const WriteTimeoutOption = "MYSQL_OPT_WRITE_TIMEOUT";
// Seconds of patience when the options name no connect timeout, or none (0).
const int DefaultPatience = 10;

// An option's name without Qt 6's MYSQL_OPT_ prefix, in capitals.
QString bareName(const QString &name)
{
    // "ssl_ca" and "MYSQL_OPT_SSL_CA" both become "SSL_CA".
    QString bare = name.toUpper();
    if (bare.startsWith(QLatin1String("MYSQL_OPT_")))
        bare = bare.mid(int(qstrlen("MYSQL_OPT_")));
    return bare;
}

} // namespace

ConnectOptions ConnectOptions::parse(const QString &text)
{
    ConnectOptions options;
    options.text = text;
    QStringList askingTls;
    bool authority = false;
    bool timeoutSeen = false;
    for (const QString &option : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        // Everything after the first '=' is kept, so "A=b=c" gives "b=c"; without '=' the value is
        // empty.
        const QString value = option.section(QLatin1Char('='), 1).trimmed();
        options.names << name;
        // The first one counts, as it always has for the patience.
        if (name == QLatin1String(ConnectTimeoutOption) && !timeoutSeen) {
            // Text that is no number reads as 0 and a negative number is raised to 0.
            options.connectTimeout = qMax(value.toInt(), 0);
            timeoutSeen = true;
        }
        if (name.startsWith(QLatin1String("SSL_"))
            || name.startsWith(QLatin1String("MYSQL_OPT_SSL")))
            options.asksForTls = true;
        const QString bare = bareName(name);
        // An empty "SSL_CA=" names no authority, and is not listed as asking for TLS either.
        if (bare == QLatin1String("SSL_CA") || bare == QLatin1String("SSL_CAPATH"))
            authority = authority || !value.isEmpty();
        else if (bare.startsWith(QLatin1String("SSL_")) || bare.startsWith(QLatin1String("TLS_")))
            askingTls << name;
    }
    // Decided after the loop, since the authority may follow the options that need it.
    if (!authority)
        options.tlsWithoutAuthority = askingTls.join(QStringLiteral(", "));
    return options;
}

QString ConnectOptions::with(const QString &option) const
{
    return text.trimmed().isEmpty() ? option : text + QLatin1Char(';') + option;
}

QString ConnectOptions::withDefaultTimeouts() const
{
    QStringList options;
    if (!text.trimmed().isEmpty())
        options << text;
    const std::pair<const char *, int> defaults[] = {
        {ConnectTimeoutOption, DefaultConnectTimeout},
        {ReadTimeoutOption, DefaultReadTimeout},
        {WriteTimeoutOption, DefaultWriteTimeout},
    };
    for (const auto &option : defaults) {
        // An option given as 0 still counts as set and gets no default.
        if (!names.contains(QLatin1String(option.first)))
            options << QStringLiteral("%1=%2").arg(QLatin1String(option.first)).arg(option.second);
    }
    return options.join(QLatin1Char(';'));
}

qint64 ConnectOptions::patienceMs() const
{
    // Widened before multiplying, so a large timeout cannot overflow int; 3 gives 3000, 0 gives
    // 10000.
    return qint64(connectTimeout > 0 ? connectTimeout : DefaultPatience) * 1000;
}
