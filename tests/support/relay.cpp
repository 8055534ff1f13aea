// SPDX-License-Identifier: GPL-3.0-or-later

#include "tests/support/relay.h"

#include <QStringList>
#include <QtGlobal>

namespace {

// Runs the relay program as a child process and speaks to it in lines of text: commands go to its
// standard input, answers come from its standard output. launch() has to succeed first, since it
// reads the port from the first line. After that each request writes one line and blocks in
// readLine() until its answer comes; a null QByteArray from there means that none came.
const char *const RelayProgram = ALARMES_BINARY_DIR "/bench/alarmes_delayproxy";

} // namespace

TestRelay::~TestRelay()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Asks the relay to end by itself and kills it only if it has not done so within 3 s.
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool TestRelay::launch(const QStringList &arguments)
{
    // Its messages (the cuts, the black hole's connections) go with the
    // test's output.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the system pick a free port, so parallel tests do not collide; the relay's first
    // line tells which.
    process.start(QString::fromLatin1(RelayProgram),
                  QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}
                      + arguments);
    if (!process.waitForStarted(5000)) {
        qWarning("relay %s: %s", RelayProgram, qUtf8Printable(process.errorString()));
        return false;
    }
    bool ok = false;
    listenPort = QString::fromLatin1(readLine()).toInt(&ok);
    return ok && listenPort > 0;
}

bool TestRelay::start(int serverPort)
{
    return launch({QStringLiteral("--to"), QStringLiteral("127.0.0.1:%1").arg(serverPort)});
}

bool TestRelay::startBlackHole()
{
    return launch({QStringLiteral("--black-hole")});
}

QByteArray TestRelay::readLine()
{
    // Incoming data may hold only part of a line, so this waits again until a whole one is there.
    // The 10 s apply to each wait, not to the total.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000)) {
            qWarning("relay: no answer (%s)", qUtf8Printable(process.errorString()));
            return QByteArray();
        }
    }
    return process.readLine().trimmed();
}

bool TestRelay::command(const QByteArray &line, const QByteArray &answerStart)
{
    process.write(line + '\n');
    process.waitForBytesWritten(5000);
    for (;;) {
        const QByteArray answer = readLine();
        if (answer.isNull())
            return false;
        // Other lines that arrive before the expected answer are dropped.
        if (answer.startsWith(answerStart))
            return true;
    }
}

bool TestRelay::cutAfter(const QByteArray &prefix)
{
    return command("cut-after " + prefix, "cut armed");
}

bool TestRelay::cutBefore(const QByteArray &prefix)
{
    return command("cut-before " + prefix, "cut armed");
}

bool TestRelay::cutAtOffset(bool fromClient, qint64 bytes)
{
    // cutAtOffset(true, 100) sends "cut up 100" and waits for a line that begins with the same
    // text.
    const QByteArray line = QByteArray(fromClient ? "cut up " : "cut down ")
                            + QByteArray::number(bytes);
    return command(line, line);
}

bool TestRelay::cutNow()
{
    return command("cut now", "cut now");
}

bool TestRelay::refuseNew(bool on)
{
    return on ? command("refuse on", "refuse on") : command("refuse off", "refuse off");
}

qint64 TestRelay::turns()
{
    process.write("tours\n");
    process.waitForBytesWritten(5000);
    int count = 0;
    for (;;) {
        const QByteArray line = readLine();
        if (line.isNull())
            return -1;
        if (line.startsWith("connexion "))
            ++count;
        // The total ends the list: "total 12" gives 12, and the "connexion " lines counted before
        // it become lastConnections.
        if (line.startsWith("total ")) {
            lastConnections = count;
            return line.mid(6).toLongLong();
        }
    }
}

int TestRelay::connections()
{
    turns();
    return lastConnections;
}
