// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_CCLIENT_H
#define ALARMES_BENCH_CCLIENT_H

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVector>

#include "shared/connection.h"

struct st_mysql;
struct st_mysql_res;

// A connection of the MariaDB C client library: the reference the
// benchmark compares our Qt code with, and the fast path for loading data.
class CClient
{
public:
    // Connects with the given settings over TCP, as the programs do; exits
    // the benchmark with a message when it cannot.
    explicit CClient(const ConnectionSettings &settings, const QString &database = QString());
    ~CClient();
    CClient(const CClient &) = delete;
    CClient &operator=(const CClient &) = delete;

    // Runs a statement and drops any result; exits on failure.
    void exec(const QByteArray &sql);
    // Runs a query, stores its whole result on the client side, reads every
    // row and returns their number.
    qint64 queryRows(const QByteArray &sql);
    // First column of the first row as text.
    QByteArray scalar(const QByteArray &sql);
    // The first row: each value as text, a null QVariant for NULL; empty
    // when there is no row.
    QVector<QVariant> firstRow(const QByteArray &sql);
    // The text as an SQL string literal, quoted and escaped for this
    // connection.
    QByteArray quote(const QString &text);
    qint64 lastInsertId();
    // "statement: table access key rows" for each row of the server's EXPLAIN.
    QString explain(const QByteArray &sql);
    st_mysql *handle() { return mysql; }

private:
    [[noreturn]] void fail(const QByteArray &sql);
    // Runs a query and stores its whole result on the client side; exits on
    // failure. The caller frees the result.
    st_mysql_res *storedResult(const QByteArray &sql);
    st_mysql *mysql = nullptr;
};

#endif
