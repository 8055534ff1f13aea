// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/filingbench.h"

#include <QDate>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QVector>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alarmreader/filing.h"
#include "alarmreader/filingsql.h"
#include "alarmreader/recordtables.h"
#include "bench/cclient.h"
#include "shared/alarmstore.h"
#include "shared/fileddocument.h"
#include "shared/sqltext.h"

namespace FilingBench {

namespace {

[[noreturn]] void failStmt(MYSQL_STMT *stmt, const char *what)
{
    std::fprintf(stderr, "Client C, %s : %s\n", what, mysql_stmt_error(stmt));
    std::exit(2);
}

MYSQL_STMT *prepare(MYSQL *mysql, const QString &statement)
{
    const QByteArray sql = statement.toUtf8();
    MYSQL_STMT *stmt = mysql_stmt_init(mysql);
    if (mysql_stmt_prepare(stmt, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        failStmt(stmt, sql.constData());
    return stmt;
}

void bindText(MYSQL_BIND &b, const QByteArray &value, unsigned long &length)
{
    std::memset(&b, 0, sizeof b);
    length = static_cast<unsigned long>(value.size());
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = const_cast<char *>(value.constData());
    b.buffer_length = length;
    b.length = &length;
}

// Binds the parameters and runs the statement; exits on failure.
void execute(MYSQL_STMT *stmt, MYSQL_BIND *binds, const char *what)
{
    mysql_stmt_bind_param(stmt, binds);
    if (mysql_stmt_execute(stmt) != 0)
        failStmt(stmt, what);
}

void query(MYSQL *mysql, const char *sql)
{
    if (mysql_query(mysql, sql) != 0) {
        std::fprintf(stderr, "Client C, %s : %s\n", sql, mysql_error(mysql));
        std::exit(2);
    }
}

// A row of the due alarms that is to be filed (not the one that counts the
// filed ones): its patient and its text, NULL read as the empty text.
bool unfiledRow(MYSQL_ROW row, QByteArray *patientId, QString *text)
{
    const char *const valid = row[FilingSql::DueValid];
    if (valid && std::atoi(valid) == 1)
        return false;
    const char *const id = row[FilingSql::DuePatientId];
    const char *const t = row[FilingSql::DueText];
    *patientId = id ? QByteArray(id) : QByteArray("");
    *text = QString::fromUtf8(t ? t : "");
    return true;
}

// The values of a row, each '?' of the record tables' declaration taken in
// order by one of `values`.
QByteArray filled(const QByteArray &declared, const QList<QByteArray> &values)
{
    QByteArray row;
    int used = 0;
    for (const char c : declared) {
        if (c == '?' && used < values.size())
            row += values.at(used++);
        else
            row += c;
    }
    return row;
}

} // namespace

int fileWithCClient(CClient &client)
{
    MYSQL *mysql = client.handle();
    // The filing's own statements: the due alarms and the tables' engines
    // (which the C client reads and leaves), then the prepared ones.
    const QByteArray due = FilingSql::selectDue(QDate::currentDate()).toUtf8();
    query(mysql, due.constData());
    MYSQL_RES *result = mysql_store_result(mysql);
    query(mysql, FilingSql::selectTableEngines().toUtf8().constData());
    mysql_free_result(mysql_store_result(mysql));
    MYSQL_STMT *claim = prepare(mysql, FilingSql::claimAlarm());
    MYSQL_STMT *body = prepare(mysql, FilingSql::insertBody());
    MYSQL_STMT *head = prepare(mysql, FilingSql::insertHeader());
    // Each alarm's transaction starts with its claim and ends with its
    // commit.
    query(mysql, FilingSql::AutocommitOff);
    int filed = 0;
    QByteArray id;
    QString text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (!unfiledRow(row, &id, &text))
            continue;
        const QByteArray document = FiledDocument::document(text).toUtf8();
        const qlonglong key = std::atoll(row[FilingSql::DueKey]);

        MYSQL_BIND claimBind;
        std::memset(&claimBind, 0, sizeof claimBind);
        claimBind.buffer_type = MYSQL_TYPE_LONGLONG;
        claimBind.buffer = const_cast<qlonglong *>(&key);
        execute(claim, &claimBind, "réservation");
        if (mysql_stmt_affected_rows(claim) != 1) {
            query(mysql, "ROLLBACK");
            continue;
        }

        MYSQL_BIND bodyBind[2];
        unsigned long lengths[3];
        bindText(bodyBind[0], document, lengths[0]);
        bindText(bodyBind[1], id, lengths[1]);
        execute(body, bodyBind, "corps");
        const QByteArray bodyKey = QByteArray::number(qulonglong(mysql_stmt_insert_id(body)));

        const QByteArray today = SqlText::today().toLatin1();
        MYSQL_BIND headBind[3];
        bindText(headBind[0], id, lengths[0]);
        bindText(headBind[1], today, lengths[1]);
        bindText(headBind[2], bodyKey, lengths[2]);
        execute(head, headBind, "en-tête");
        query(mysql, "COMMIT");
        ++filed;
    }
    query(mysql, FilingSql::AutocommitOn);
    mysql_stmt_close(claim);
    mysql_stmt_close(body);
    mysql_stmt_close(head);
    mysql_free_result(result);
    return filed;
}

int fileWithPerAlarmUnits(CClient &client)
{
    MYSQL *mysql = client.handle();
    const QByteArray due = FilingSql::selectDue(QDate::currentDate()).toUtf8();
    query(mysql, due.constData());
    MYSQL_RES *result = mysql_store_result(mysql);
    const QByteArray guard = "bench_unit_guard";
    const QByteArray day = client.quote(SqlText::today());
    const QByteArray fromGuard = " FROM " + guard + " WHERE alarm_key = ? AND claimed = 1";
    // The claim of the alarm as read, which also sets its guard row's flag.
    const QByteArray claim = AlarmStore::claimUnchangedGuarded(guard.constData()).toUtf8();
    const QByteArray body =
        RecordTables::insertInto(RecordTables::BodyTable, RecordTables::bodyColumns()).toUtf8()
        + "SELECT " + RecordTables::values(RecordTables::bodyColumns()).toUtf8() + fromGuard;
    const QByteArray bodyKey = "UPDATE " + guard
                               + " SET body_key = IF(LAST_INSERT_ID() > 0, LAST_INSERT_ID(), "
                                 "NULL) WHERE alarm_key = ? AND claimed = 1";
    const QByteArray header =
        RecordTables::insertInto(RecordTables::HeaderTable, RecordTables::headerColumns()).toUtf8()
        + "SELECT "
        + RecordTables::values(RecordTables::headerColumns(), "CAST(body_key AS CHAR)").toUtf8()
        + fromGuard + " AND body_key > 0";
    const QByteArray start = "CREATE TEMPORARY TABLE IF NOT EXISTS " + guard
                             + " (alarm_key BIGINT NOT NULL PRIMARY KEY, claimed TINYINT NOT NULL "
                               "DEFAULT 0, body_key BIGINT NOT NULL DEFAULT 0) ENGINE=InnoDB;"
                               "DELETE FROM "
                             + guard + ";SET autocommit = 0;";
    mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_ON);
    int filed = 0;
    QByteArray units;
    int inRequest = 0;
    const auto send = [&] {
        if (inRequest == 0)
            return;
        client.exec(start + units + "SET autocommit = 1");
        units.clear();
        inRequest = 0;
    };
    QByteArray id;
    QString text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (!unfiledRow(row, &id, &text))
            continue;
        const QByteArray key = row[FilingSql::DueKey];
        const QByteArray patient = client.quote(QString::fromUtf8(id));
        const QByteArray document = client.quote(FiledDocument::document(text));
        const QByteArray digest = client.quote(FilingSql::textDigest(text));
        units += "INSERT INTO " + guard + " (alarm_key, body_key) VALUES (" + key
                 + ", LAST_INSERT_ID(0));" + filled(claim, {key, day, patient, digest}) + ';'
                 + filled(body, {document, patient, key}) + ';' + filled(bodyKey, {key}) + ';'
                 + filled(header, {patient, day, key}) + ";COMMIT;DELETE FROM " + guard
                 + " WHERE alarm_key = " + key + ';';
        ++filed;
        if (++inRequest == Filing::AlarmsPerRequest)
            send();
    }
    send();
    mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_OFF);
    mysql_free_result(result);
    return filed;
}

int fileAtPhysicalLimit(CClient &client)
{
    MYSQL *mysql = client.handle();
    const QByteArray due = FilingSql::selectDue(QDate::currentDate()).toUtf8();
    query(mysql, due.constData());
    MYSQL_RES *result = mysql_store_result(mysql);
    struct Row
    {
        QByteArray key, patient, document;
    };
    QVector<Row> rows;
    QByteArray id;
    QString text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (unfiledRow(row, &id, &text))
            rows.append({QByteArray(row[FilingSql::DueKey]), client.quote(QString::fromUtf8(id)),
                         client.quote(FiledDocument::document(text))});
    }
    mysql_free_result(result);
    const QByteArray today = client.quote(SqlText::today());
    const QByteArray bodyValues = RecordTables::values(RecordTables::bodyColumns()).toUtf8();
    const QByteArray headerValues = RecordTables::values(RecordTables::headerColumns()).toUtf8();
    const int chunk = 1000;
    query(mysql, "START TRANSACTION");
    for (int first = 0; first < rows.size(); first += chunk) {
        const int end = std::min<int>(int(rows.size()), first + chunk);
        QByteArray keys;
        QByteArray bodies =
            RecordTables::insertInto(RecordTables::BodyTable, RecordTables::bodyColumns()).toUtf8()
            + "VALUES ";
        for (int i = first; i < end; ++i) {
            keys += (i > first ? "," : "") + rows.at(i).key;
            bodies += (i > first ? ",(" : "(")
                      + filled(bodyValues, {rows.at(i).document, rows.at(i).patient}) + ')';
        }
        client.exec(AlarmStore::setMark(1, QStringLiteral("%1 IN (%2)")
                                               .arg(QLatin1String(AlarmTable::columnName(
                                                        AlarmTable::ID_Primkey)),
                                                    QString::fromLatin1(keys)))
                        .toUtf8());
        client.exec(bodies);
        const qint64 firstBody = client.lastInsertId();
        QByteArray headers = RecordTables::insertInto(RecordTables::HeaderTable,
                                                      RecordTables::headerColumns())
                                 .toUtf8()
                             + "VALUES ";
        for (int i = first; i < end; ++i) {
            const QByteArray bodyKey = "'" + QByteArray::number(firstBody + (i - first)) + "'";
            headers += (i > first ? ",(" : "(")
                       + filled(headerValues, {rows.at(i).patient, today, bodyKey}) + ')';
        }
        client.exec(headers);
    }
    query(mysql, "COMMIT");
    return int(rows.size());
}

void reset(CClient &client)
{
    client.exec(AlarmStore::setMark(QVariant()).toUtf8());
    client.exec("DELETE FROM RubriquesBlobs");
    client.exec("DELETE FROM RubriquesHead");
}

double seconds(const std::function<int()> &file, int *filed)
{
    QElapsedTimer t;
    t.start();
    const int n = file();
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (filed)
        *filed = n;
    return s;
}

Figures measure(CClient &client, int count)
{
    Figures f;
    // Short walks are run more often: the machine's other work weighs more
    // on them.
    const int rounds = count <= 1000 ? 7 : 3;
    for (int round = 0; round < rounds; ++round) {
        int n = 0;
        const double ours = seconds(
            [] {
                Filing filing;
                const Filing::Summary summary = filing.fileDue();
                if (!summary.complete())
                    qWarning("Classement incomplet : %d échecs", summary.failed);
                return summary.filed;
            },
            &n);
        f.ours = round == 0 ? ours : std::min(f.ours, ours);
        f.filedOurs = n;
        reset(client);
        const double anchor = seconds([&] { return fileWithCClient(client); }, &n);
        f.anchor = round == 0 ? anchor : std::min(f.anchor, anchor);
        f.filedAnchor = n;
        reset(client);
        const double perAlarm = seconds([&] { return fileWithPerAlarmUnits(client); }, &n);
        f.perAlarm = round == 0 ? perAlarm : std::min(f.perAlarm, perAlarm);
        f.filedPerAlarm = n;
        reset(client);
        const double limit = seconds([&] { return fileAtPhysicalLimit(client); }, &n);
        f.limit = round == 0 ? limit : std::min(f.limit, limit);
        f.filedLimit = n;
        reset(client);
    }
    if (f.filedOurs != count || f.filedAnchor != count || f.filedPerAlarm != count
        || f.filedLimit != count)
        qWarning("Classement : %d, %d, %d et %d alarmes classées sur %d", f.filedOurs,
                 f.filedAnchor, f.filedPerAlarm, f.filedLimit, count);
    return f;
}

} // namespace FilingBench
