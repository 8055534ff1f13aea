// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/tools/relay.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

// Where the build put it (tests/tools/CMakeLists.txt).
const char *const RelayProgram = ALARMES_RELAY_PROGRAM;

} // namespace

// Blocks for up to 3 seconds while the child quits by itself, then for up to 3 more after a kill.
Relay::~Relay()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.write("quit\n");
    // Closing the channel also gives the child end of file on its standard input.
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// Returns false under Report so that callers can write "return failed(...)"; under Exit it does
// not return at all.
bool Relay::failed(const char *what, const QString &detail)
{
    if (onFailure == OnFailure::Exit) {
        std::fprintf(stderr, "Relais à délai : %s %s\n", what, qUtf8Printable(detail));
        std::exit(2);
    }
    qWarning("relay: %s %s", what, qUtf8Printable(detail));
    return false;
}

bool Relay::launch(const QStringList &arguments)
{
    // Its messages (the cuts, the black hole's connections, the decoded
    // requests) go with the caller's output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // child below.
    QStringList all{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
    all += arguments;
    // Each request decoded on standard error, to see where the turns go.
    if (qEnvironmentVariableIntValue("ALARMES_BENCH_PROXY_LOG") == 1)
        all << QStringLiteral("--log");
    process.start(QString::fromLocal8Bit(RelayProgram), all);
    if (!process.waitForStarted(5000))
        return failed("impossible de lancer", QString::fromLocal8Bit(RelayProgram)
                                                  + QStringLiteral(" : ") + process.errorString());
    bool ok = false;
    // The first line on standard output must be the port alone. When readLine() fails it gives an
    // empty array, toInt() clears ok, and the launch fails too.
    listenPort = QString::fromLatin1(readLine()).toInt(&ok);
    if (!ok || listenPort <= 0)
        return failed("port d'écoute illisible", QString());
    return true;
}

bool Relay::start(const QString &serverHost, int serverPort)
{
    return launch({QStringLiteral("--to"), QStringLiteral("%1:%2").arg(serverHost).arg(serverPort)});
}

bool Relay::startBlackHole()
{
    return launch({QStringLiteral("--black-hole")});
}

// A null array means failure, which callers test with isNull(). The 10 seconds apply to each wait
// for data, not to the whole line.
QByteArray Relay::readLine()
{
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000)) {
            failed("pas de réponse :", process.errorString());
            return QByteArray();
        }
    }
    return process.readLine().trimmed();
}

// Lines that don't begin with answerStart are read and dropped, so an answer left over from
// earlier cannot pass for this one unless it begins the same way.
bool Relay::command(const QByteArray &line, const QByteArray &answerStart)
{
    process.write(line + '\n');
    process.waitForBytesWritten(5000);
    for (;;) {
        const QByteArray answer = readLine();
        if (answer.isNull())
            return false;
        if (answer.startsWith(answerStart))
            return true;
    }
}

bool Relay::setRtt(double ms)
{
    // It answers once the new time holds.
    return command("rtt " + QByteArray::number(ms), "rtt ");
}

bool Relay::cutAfter(const QByteArray &prefix)
{
    return command("cut-after " + prefix, "cut armed");
}

bool Relay::cutBefore(const QByteArray &prefix)
{
    return command("cut-before " + prefix, "cut armed");
}

bool Relay::cutAtOffset(bool fromClient, qint64 bytes)
{
    // With true and 500 this sends "cut up 500" and waits for a line beginning with the same text.
    const QByteArray line = QByteArray(fromClient ? "cut up " : "cut down ")
                            + QByteArray::number(bytes);
    return command(line, line);
}

bool Relay::cutNow()
{
    return command("cut now", "cut now");
}

bool Relay::refuseNew(bool on)
{
    return on ? command("refuse on", "refuse on") : command("refuse off", "refuse off");
}

qint64 Relay::turns()
{
    process.write("tours\n");
    process.waitForBytesWritten(5000);
    int count = 0;
    for (;;) {
        const QByteArray line = readLine();
        if (line.isNull())
            return -1;
        // The reply is one "connexion " line per connection, closed by the total: two of them and
        // then "total 12" store 2 and return 12.
        if (line.startsWith("connexion "))
            ++count;
        if (line.startsWith("total ")) {
            lastConnections = count;
            return line.mid(6).toLongLong();
        }
    }
}

int Relay::connections()
{
    // Called for its side effect: a complete reply refreshes lastConnections.
    turns();
    return lastConnections;
}
