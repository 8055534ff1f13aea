// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_TESTSERVER_H
#define ALARMES_TESTS_TESTSERVER_H

#include <QString>
#include <QStringList>

#include "shared/connection.h"

// A private MariaDB server of one test program's own, for tests that stop,
// kill or restart the server or start it with other options, so that the
// server the other tests share is never disturbed. Driven through
// scripts/lib/server; stopped when the object goes.
class TestServer
{
public:
    // The server lives under TestDb::workDirectory()/servers/<Qt major>_<name>,
    // with the administrator account of the shared test server.
    explicit TestServer(const QString &name);
    ~TestServer();

    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // Each returns false (with the script's output on stderr) on failure.
    // The first start of the object begins from an empty data folder; a
    // later one (after stop) keeps the data and takes the options given.
    bool start(const QStringList &mariadbdOptions = {});
    bool stop();
    bool kill();    // SIGKILL
    bool restart(); // clean stop, then start with the same options
    bool pause();   // SIGSTOP: connections stay open, nothing answers
    bool resume();  // SIGCONT
    bool isRunning() const;

    QString directory() const { return dir; }
    int port() const;
    // The administrator account over TCP on 127.0.0.1.
    ConnectionSettings adminSettings(const QString &database = QString()) const;
    // Writes the administrator's settings file and points ALARMES_TEST_CONFIG
    // at it, so that the TestDb helpers work on this server.
    void useForTestDb() const;

private:
    bool run(const QString &command, const QStringList &arguments = {});
    void takeAccount() const;

    QString dir;
    mutable QString adminUser, adminPassword;
    bool started = false;
    bool everStarted = false;
};

#endif
