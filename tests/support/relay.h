// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ALARMES_TESTS_RELAY_H
#define ALARMES_TESTS_RELAY_H

#include <QByteArray>
#include <QProcess>
#include <QString>

// The relay of the benchmark (alarmes_delayproxy) run as a child process of
// a test, on a loopback port: between the programs and a server, where it
// can lose the answer to one query; or as a black hole, a listener that
// accepts every connection and never answers. Stopped when the object goes.
class TestRelay
{
public:
    TestRelay() = default;
    ~TestRelay();
    TestRelay(const TestRelay &) = delete;
    TestRelay &operator=(const TestRelay &) = delete;

    // Towards the server on 127.0.0.1:serverPort. False, with a warning,
    // when it cannot start.
    bool start(int serverPort);
    bool startBlackHole();
    int port() const { return listenPort; }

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
    // Connections accepted so far, and the turns of all of them.
    int connections();
    qint64 turns();

private:
    bool launch(const QStringList &arguments);
    bool command(const QByteArray &line, const QByteArray &answerStart);
    QByteArray readLine();

    QProcess process;
    int listenPort = 0;
    int lastConnections = 0;
};

#endif
