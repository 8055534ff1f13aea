// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/cclient.h"

#include <QStringList>

#include <mysql.h>

#include <cstdio>
#include <cstdlib>

// Runs SQL over one C client connection that the constructor opens and the destructor closes. A
// failed connection or statement prints the library's error and exits with status 2, so callers
// get no error value to test. The reading methods go through storedResult(), which brings the
// whole result to the client, and each frees it once its values are copied or counted.
CClient::CClient(const ConnectionSettings &settings, const QString &database)
{
    mysql = mysql_init(nullptr);
    const QByteArray host = settings.hostName.toUtf8();
    const QByteArray user = settings.userName.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    const QByteArray db = database.toUtf8();
    // Options take effect only when set before mysql_real_connect(). The character set matches the
    // UTF-8 bytes that quote() produces.
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Without this the library may use a local socket for the host name localhost on Unix.
    unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    if (!mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(),
                            database.isEmpty() ? nullptr : db.constData(),
                            static_cast<unsigned int>(settings.port), nullptr, 0)) {
        std::fprintf(stderr, "Connexion du client C impossible : %s\n", mysql_error(mysql));
        std::exit(2);
    }
}

CClient::~CClient()
{
    mysql_close(mysql);
}

void CClient::fail(const QByteArray &sql)
{
    std::fprintf(stderr, "Échec de « %.200s » : %s\n", sql.constData(), mysql_error(mysql));
    std::exit(2);
}

void CClient::exec(const QByteArray &sql)
{
    if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        fail(sql);
    // Each pending result must be taken off the connection, or the next statement is refused as
    // out of sync.
    do {
        if (MYSQL_RES *res = mysql_store_result(mysql))
            mysql_free_result(res);
    } while (mysql_next_result(mysql) == 0);
}

st_mysql_res *CClient::storedResult(const QByteArray &sql)
{
    if (mysql_real_query(mysql, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        fail(sql);
    MYSQL_RES *res = mysql_store_result(mysql);
    // Also null for a statement that returns no result set, such as an INSERT: those go through
    // exec().
    if (!res)
        fail(sql);
    return res;
}

qint64 CClient::queryRows(const QByteArray &sql)
{
    MYSQL_RES *res = storedResult(sql);
    qint64 rows = 0;
    const unsigned int fields = mysql_num_fields(res);
    // Volatile keeps the compiler from dropping the reads of the lengths, whose sum is not used.
    volatile unsigned long touched = 0;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        unsigned long *lengths = mysql_fetch_lengths(res);
        for (unsigned int i = 0; i < fields; ++i)
            touched = touched + (row[i] ? lengths[i] : 0);
        ++rows;
    }
    mysql_free_result(res);
    return rows;
}

QByteArray CClient::scalar(const QByteArray &sql)
{
    MYSQL_RES *res = storedResult(sql);
    QByteArray value;
    // No row and an SQL NULL both give a null QByteArray; firstRow() tells them apart.
    if (MYSQL_ROW row = mysql_fetch_row(res))
        value = row[0] ? QByteArray(row[0]) : QByteArray();
    mysql_free_result(res);
    return value;
}

QVector<QVariant> CClient::firstRow(const QByteArray &sql)
{
    MYSQL_RES *res = storedResult(sql);
    QVector<QVariant> values;
    if (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned int n = mysql_num_fields(res);
        for (unsigned int i = 0; i < n; ++i)
            values << (row[i] ? QVariant(QByteArray(row[i])) : QVariant());
    }
    mysql_free_result(res);
    return values;
}

QByteArray CClient::quote(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Escaping can double each byte and ends with a NUL, hence 2n + 1, plus two quotes. For a'b, 9
    // bytes are reserved, 4 are written after the opening quote, the closing one replaces the NUL
    // at index 5, and 6 remain.
    QByteArray out(utf8.size() * 2 + 3, Qt::Uninitialized);
    out[0] = '\'';
    const unsigned long n = mysql_real_escape_string(mysql, out.data() + 1, utf8.constData(),
                                                     static_cast<unsigned long>(utf8.size()));
    out[int(n) + 1] = '\'';
    out.resize(int(n) + 2);
    return out;
}

QString CClient::explain(const QByteArray &sql)
{
    MYSQL_RES *res = storedResult("EXPLAIN " + sql);
    QStringList steps;
    const unsigned int fields = mysql_num_fields(res);
    MYSQL_FIELD *names = mysql_fetch_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        QStringList parts;
        for (unsigned int i = 0; i < fields; ++i) {
            const QByteArray name(names[i].name);
            if (name == "table" || name == "type" || name == "key" || name == "rows"
                || name == "Extra")
                parts << QString::fromUtf8(name) + QLatin1Char('=')
                             + QString::fromUtf8(row[i] ? row[i] : "NULL");
        }
        steps << parts.join(QLatin1Char(' '));
    }
    mysql_free_result(res);
    QString shown = QString::fromUtf8(sql.trimmed());
    // 157 characters and three dots make 160.
    if (shown.size() > 160)
        shown = shown.left(157) + QStringLiteral("...");
    return QStringLiteral("`%1` : %2").arg(shown, steps.join(QStringLiteral(" ; ")));
}

// Concerns the connection's latest statement, so read it right after the INSERT.
qint64 CClient::lastInsertId()
{
    return static_cast<qint64>(mysql_insert_id(mysql));
}
