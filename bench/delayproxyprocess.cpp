// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/delayproxyprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

// Ends the whole benchmark with status 2, so callers need no error path: code after a call runs
// only on success.
[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "Relais à délai : %s %s\n", what, qUtf8Printable(detail));
    std::exit(2);
}

} // namespace

DelayProxyProcess::~DelayProxyProcess()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The proxy keeps running when its standard input merely closes; only this command, or a
    // signal, ends its loop.
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void DelayProxyProcess::start(const QString &serverHost, int serverPort)
{
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("alarmes_delayproxy"));
    // Its log and messages go where the benchmark's go.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port, which the proxy prints as its first line.
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--to"),
                          QStringLiteral("%1:%2").arg(serverHost).arg(serverPort)};
    // Each request decoded on standard error, to see where the turns go.
    if (qEnvironmentVariableIntValue("ALARMES_BENCH_PROXY_LOG") == 1)
        arguments << QStringLiteral("--log");
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        fail("impossible de lancer", program + QStringLiteral(" : ") + process.errorString());
    bool ok = false;
    listenPort = QString::fromLatin1(readLine()).toInt(&ok);
    if (!ok || listenPort <= 0)
        fail("port d'écoute illisible", QString());
}

QByteArray DelayProxyProcess::readLine()
{
    // Output may arrive in pieces, so a partial line stays buffered until its end comes; the ten
    // seconds apply to each wait, not to the whole line.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            fail("pas de réponse :", process.errorString());
    }
    return process.readLine().trimmed();
}

void DelayProxyProcess::send(const QByteArray &command)
{
    // The proxy runs a command only once it has read the newline.
    process.write(command + '\n');
    process.waitForBytesWritten(5000);
}

void DelayProxyProcess::setRtt(double ms)
{
    send("rtt " + QByteArray::number(ms));
    // It answers once the new time holds.
    while (!readLine().startsWith("rtt ")) {}
}

// Skips the line of each connection up to the closing sum: "total 12" gives 12. Closed connections
// still count, so callers subtract two readings to measure one action.
qint64 DelayProxyProcess::turns()
{
    send("tours");
    for (;;) {
        const QByteArray line = readLine();
        if (line.startsWith("total "))
            return line.mid(6).toLongLong();
    }
}
