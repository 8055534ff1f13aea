// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_TESTS_TOOLS_RELAY_H
#define ALARMES_TESTS_TOOLS_RELAY_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The relay (alarmes_delayproxy, tests/tools/delayproxy.cpp) run as a child
// process on a loopback port, for the tests and the benchmark: between the
// programs and a server, where it holds each direction for half a
// round-trip time, counts the turns, or loses the answer to one query; or
// as a black hole, a listener that accepts every connection and never
// answers. Stopped when the object goes.
class Relay
{
public:
    // What a failure does: a test gets false and a warning; the benchmark,
    // which cannot measure without it, ends with a message and status 2.
    enum class OnFailure { Report, Exit };

    explicit Relay(OnFailure onFailure = OnFailure::Report)
        : onFailure(onFailure)
    {
    }
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Towards the server on host:serverPort (127.0.0.1 by default).
    bool start(int serverPort) { return start(QStringLiteral("127.0.0.1"), serverPort); }
    bool start(const QString &serverHost, int serverPort);
    bool startBlackHole();
    // The loopback port it listens on.
    int port() const { return listenPort; }

    // Round-trip time for the bytes read from now on.
    bool setRtt(double ms);
    // The next query whose text begins with `prefix` reaches the server
    // whole and its connection is cut before the answer (after), or is cut
    // instead of passed on (before). Once.
    bool cutAfter(const QByteArray &prefix);
    bool cutBefore(const QByteArray &prefix);
    // The link of the first connection whose bytes from the client
    // (fromClient) or from the server reach `bytes` more is cut there: the
    // bytes before go through, then both sides are closed. Once.
    bool cutAtOffset(bool fromClient, qint64 bytes);
    // Every open connection closed at once.
    bool cutNow();
    // While on, each new connection is closed as soon as it is accepted, as
    // a proxy with no server behind it does.
    bool refuseNew(bool on);
    // Connections accepted so far, and the turns of all of them (-1 when it
    // does not answer).
    int connections();
    qint64 turns();

private:
    bool launch(const QStringList &arguments);
    bool command(const QByteArray &line, const QByteArray &answerStart);
    QByteArray readLine();
    bool failed(const char *what, const QString &detail);

    OnFailure onFailure;
    QProcess process;
    int listenPort = 0;
    int lastConnections = 0;
};

#endif
