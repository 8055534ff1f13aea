// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_DELAYPROXYPROCESS_H
#define ALARMES_BENCH_DELAYPROXYPROCESS_H

#include <QProcess>
#include <QString>

// The delay proxy (alarmes_delayproxy, beside the benchmark) run as a child
// process between the programs' code and the server: it holds each
// direction for half the round-trip time and counts the turns.
class DelayProxyProcess
{
public:
    DelayProxyProcess() = default;
    ~DelayProxyProcess();
    DelayProxyProcess(const DelayProxyProcess &) = delete;
    DelayProxyProcess &operator=(const DelayProxyProcess &) = delete;

    // Starts it towards the server; exits the benchmark with a message when
    // it cannot.
    void start(const QString &serverHost, int serverPort);
    // The loopback port it listens on.
    int port() const { return listenPort; }
    // Round-trip time for the bytes read from now on.
    void setRtt(double ms);
    // Turns of every connection made through it so far.
    qint64 turns();

private:
    // One line of its standard output, without the line end.
    QByteArray readLine();
    void send(const QByteArray &command);

    QProcess process;
    int listenPort = 0;
};

#endif
