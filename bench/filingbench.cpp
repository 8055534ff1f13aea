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
#include "alarmreader/recordstore.h"
#include "alarmreader/recordtables.h"
#include "bench/cclient.h"
#include "shared/alarmstore.h"
#include "shared/sqltext.h"

namespace FilingBench {

namespace {

// Ends the process with status 2, so the callers need no failure path: prepare() only returns a
// usable statement, and a walk that breaks midway never yields a duration. A transaction left open
// is rolled back by the server when the connection drops.
[[noreturn]] void failStmt(MYSQL_STMT *stmt, const char *what)
{
    std::fprintf(stderr, "Client C, %s : %s\n", what, mysql_stmt_error(stmt));
    std::exit(2);
}

// The caller owns the statement and closes it with mysql_stmt_close(). The SQL bytes need to live
// only until mysql_stmt_prepare() returns, as the server then holds the parsed statement. The SQL
// itself serves as the label of a failure.
MYSQL_STMT *prepare(MYSQL *mysql, const QString &statement)
{
    const QByteArray sql = statement.toUtf8();
    MYSQL_STMT *stmt = mysql_stmt_init(mysql);
    if (mysql_stmt_prepare(stmt, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        failStmt(stmt, sql.constData());
    return stmt;
}

// Nothing is copied: the binding keeps the addresses of the bytes of `value` and of `length`, so
// both must stay in place until the statement has been executed. The const_cast is sound because
// the library only reads an input parameter's buffer.
void bindText(MYSQL_BIND &b, const QByteArray &value, unsigned long &length)
{
    // Clears the fields not set below, such as is_null, which the library would otherwise follow
    // as a stray pointer.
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
    // Bound again at each execution, since each alarm comes with a new Binding whose buffers lie
    // at other addresses.
    mysql_stmt_bind_param(stmt, binds);
    if (mysql_stmt_execute(stmt) != 0)
        failStmt(stmt, what);
}

// After a statement that returns rows, the caller must fetch the result before sending anything
// else on this connection, or the next call fails with "commands out of sync".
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
    // Only the number 1 marks the row to skip: a NULL mark or another number lets the row through.
    // When false is returned, the two output arguments keep the values of an earlier row and must
    // not be used.
    const char *const valid = row[FilingSql::DueValid];
    if (valid && std::atoi(valid) == 1)
        return false;
    // The row's pointers belong to the result set; the conversions below copy the bytes, so the
    // patient and the text outlive it.
    const char *const id = row[FilingSql::DuePatientId];
    const char *const t = row[FilingSql::DueText];
    *patientId = id ? QByteArray(id) : QByteArray("");
    *text = QString::fromUtf8(t ? t : "");
    return true;
}

// A unit's values bound to a prepared statement as text, in the order of
// its inputs: the buffers live as long as the binding.
class Binding
{
public:
    // Takes the unit's values as they are at this moment; a later change to the unit does not
    // reach the statement. This is why the header's binding is made only once the body's key is
    // known.
    Binding(const RecordStore::Statement &statement, const RecordStore::Unit &unit)
        : key(unit.key)
    {
        for (const RecordTables::Input input : statement.inputs)
            values << unit.value(input).toUtf8();
        // Both vectors get their final size before the loop takes addresses of their elements.
        // Growing `lengths` later would move them and leave the `length` pointers of earlier binds
        // dangling.
        binds.resize(values.size());
        lengths.resize(values.size());
        for (int i = 0; i < values.size(); ++i) {
            // The key's text in `values` goes unused but keeps the three containers on the same
            // index as the inputs: with a key first and a text second, binds[1] still reads
            // values[1].
            if (statement.inputs.at(i) != RecordTables::Input::Key) {
                bindText(binds[i], values.at(i), lengths[i]);
                continue;
            }
            // The key as the number it is.
            std::memset(&binds[i], 0, sizeof binds[i]);
            // The type fixes the size at eight bytes, so no length is needed, and the cleared
            // is_unsigned flag has the server read it as signed, like qlonglong.
            binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
            binds[i].buffer = &key;
        }
    }
    // A copy's binds would still point at the key and the lengths of the object it was copied
    // from.
    Binding(const Binding &) = delete;
    Binding &operator=(const Binding &) = delete;
    MYSQL_BIND *data() { return binds.data(); }

private:
    // A copy of the unit's key, so that the bind points into this object and not into a unit that
    // may change.
    qlonglong key;
    QList<QByteArray> values;
    QVector<MYSQL_BIND> binds;
    QVector<unsigned long> lengths;
};

// The unit of a row of the due alarms on the day.
RecordStore::Unit unitOf(MYSQL_ROW row, const QByteArray &patientId, const QString &text,
                         const QString &day)
{
    RecordStore::Unit unit;
    // The body's key is not set here, as it exists only after the body's insert: fileWithCClient()
    // stores it in the unit, while the other two walks hand it to quoted() as SQL.
    unit.key = std::atoll(row[FilingSql::DueKey]);
    unit.day = day;
    unit.patientId = QString::fromUtf8(patientId);
    unit.text = text;
    return unit;
}

// The unit's values quoted by the C client, the key as a number and the
// body's key, where given, as the SQL text `bodyKey`.
RecordTables::Expression quoted(CClient &client, const RecordStore::Unit &unit,
                                const QString &bodyKey = QString())
{
    // The unit and the body key are captured by value, the client by reference: the function
    // returned may outlive the arguments but not the client.
    return [&client, unit, bodyKey](RecordTables::Input input) {
        if (input == RecordTables::Input::Key)
            return unit.value(input);
        // Given as is, because it is SQL: CAST(body_key AS CHAR) in quotes would be written as
        // that very text. When no key is given the string is null and the unit's own value is
        // quoted instead.
        if (input == RecordTables::Input::BodyKey && !bodyKey.isNull())
            return bodyKey;
        return QString::fromUtf8(client.quote(unit.value(input)));
    };
}

} // namespace

// The claim decides whether anything is written for an alarm, and the header needs the key of the
// body, hence the order claim, body, header. An alarm whose claim fails is not counted, so the
// return value can be lower than the number of rows read.
int fileWithCClient(CClient &client)
{
    MYSQL *mysql = client.handle();
    // The filing's own statements: the due alarms and the tables' engines
    // (which the C client reads and leaves), then the prepared ones.
    const QByteArray due = FilingSql::selectDue(QDate::currentDate()).toUtf8();
    query(mysql, due.constData());
    // Stores all rows on the client's side, which frees the connection for the statements sent
    // while the loop below still walks through them.
    MYSQL_RES *result = mysql_store_result(mysql);
    query(mysql, FilingSql::selectTableEngines().toUtf8().constData());
    mysql_free_result(mysql_store_result(mysql));
    const RecordStore::Statement claimByKey = {FilingSql::claimAlarm(), {RecordTables::Input::Key}};
    MYSQL_STMT *claim = prepare(mysql, claimByKey.sql);
    MYSQL_STMT *body = prepare(mysql, RecordStore::insertBody().sql);
    MYSQL_STMT *head = prepare(mysql, RecordStore::insertHeader().sql);
    // Each alarm's transaction starts with its claim and ends with its
    // commit.
    query(mysql, FilingSql::AutocommitOff);
    const QString today = SqlText::today();
    int filed = 0;
    QByteArray id;
    QString text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (!unfiledRow(row, &id, &text))
            continue;
        RecordStore::Unit unit = unitOf(row, id, text, today);
        Binding claimBinding(claimByKey, unit);
        execute(claim, claimBinding.data(), "réservation");
        // Anything but one changed row means that this walk did not get the alarm. The rollback
        // ends the transaction opened by the claim, so that the next alarm starts its own.
        if (mysql_stmt_affected_rows(claim) != 1) {
            query(mysql, "ROLLBACK");
            continue;
        }
        Binding bodyBinding(RecordStore::insertBody(), unit);
        execute(body, bodyBinding.data(), "corps");
        // Must come before the header's Binding, which copies the values when it is built. The key
        // travels as text like the other inputs: 17 becomes "17".
        unit.bodyKey = QString::number(qulonglong(mysql_stmt_insert_id(body)));
        Binding headBinding(RecordStore::insertHeader(), unit);
        execute(head, headBinding.data(), "en-tête");
        query(mysql, "COMMIT");
        ++filed;
    }
    // Later statements on this client, such as those of reset(), count on being committed one by
    // one.
    query(mysql, FilingSql::AutocommitOn);
    mysql_stmt_close(claim);
    mysql_stmt_close(body);
    mysql_stmt_close(head);
    mysql_free_result(result);
    return filed;
}

// The client cannot look at a claim's outcome in the middle of a request, so the guard row carries
// it on the server: the claim sets `claimed`, and the body and the header are selected from that
// row only if it is 1. A failed claim thus makes both inserts write no row.
int fileWithPerAlarmUnits(CClient &client)
{
    MYSQL *mysql = client.handle();
    const QByteArray due = FilingSql::selectDue(QDate::currentDate()).toUtf8();
    query(mysql, due.constData());
    MYSQL_RES *result = mysql_store_result(mysql);
    const QByteArray guard = "bench_unit_guard";
    const QString day = SqlText::today();
    const QString fromGuard =
        QStringLiteral(" FROM %1 WHERE alarm_key = ").arg(QString::fromUtf8(guard));
    // The claim of the alarm as read, which also sets its guard row's flag.
    const RecordStore::Statement claim = {AlarmStore::claimUnchangedGuarded(guard.constData()),
                                          RecordStore::claimInputs()};
    // alarm_key is the guard's primary key, so the SELECT gives one row or none, and the insert
    // writes one body at most.
    const auto body = [&](const RecordTables::Expression &values, const QString &key) {
        return RecordTables::insertInto(RecordTables::BodyTable, RecordTables::bodyColumns())
               + QLatin1String("SELECT ") + RecordTables::values(RecordTables::bodyColumns(), values)
               + fromGuard + key + QLatin1String(" AND claimed = 1");
    };
    // LAST_INSERT_ID() was set to 0 along with the guard row, so a value above 0 comes from this
    // unit's body and not from the one before. Otherwise NULL meets a NOT NULL column, which
    // strict SQL mode refuses, and the header's test on body_key also holds it back.
    const QByteArray bodyKey = "UPDATE " + guard
                               + " SET body_key = IF(LAST_INSERT_ID() > 0, LAST_INSERT_ID(), "
                                 "NULL) WHERE alarm_key = ";
    const auto header = [&](const RecordTables::Expression &values, const QString &key) {
        return RecordTables::insertInto(RecordTables::HeaderTable, RecordTables::headerColumns())
               + QLatin1String("SELECT ")
               + RecordTables::values(RecordTables::headerColumns(), values) + fromGuard + key
               + QLatin1String(" AND claimed = 1 AND body_key > 0");
    };
    // Opens each request. The table is created once per session and emptied each time, in case an
    // earlier request left rows; this happens before autocommit goes off, so it is not part of the
    // first alarm's transaction.
    const QByteArray start = "CREATE TEMPORARY TABLE IF NOT EXISTS " + guard
                             + " (alarm_key BIGINT NOT NULL PRIMARY KEY, claimed TINYINT NOT NULL "
                               "DEFAULT 0, body_key BIGINT NOT NULL DEFAULT 0) ENGINE=InnoDB;"
                               "DELETE FROM "
                             + guard + ";SET autocommit = 0;";
    mysql_set_server_option(mysql, MYSQL_OPTION_MULTI_STATEMENTS_ON);
    int filed = 0;
    QByteArray units;
    int inRequest = 0;
    // Does nothing without waiting units, as for the last call when the number of alarms is a
    // multiple of Filing::AlarmsPerRequest or zero. Each unit ends with a semicolon, so the
    // closing statement can simply be appended.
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
        const RecordStore::Unit unit = unitOf(row, id, text, day);
        const QByteArray key = row[FilingSql::DueKey];
        const RecordTables::Expression values = quoted(client, unit,
                                                       QStringLiteral("CAST(body_key AS CHAR)"));
        // The guard row comes first because the claim flags it. Its removal follows the COMMIT and
        // so belongs to the next unit's transaction, or is committed by the final "SET autocommit
        // = 1".
        units += "INSERT INTO " + guard + " (alarm_key, body_key) VALUES (" + key
                 + ", LAST_INSERT_ID(0));" + RecordStore::written(claim, values).toUtf8() + ';'
                 + body(values, unit.value(RecordTables::Input::Key)).toUtf8() + ';' + bodyKey + key
                 + " AND claimed = 1;"
                 + header(values, unit.value(RecordTables::Input::Key)).toUtf8()
                 + ";COMMIT;DELETE FROM " + guard + " WHERE alarm_key = " + key + ';';
        // Counts the units put into requests; the outcome of each claim is not read back.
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
    const QString today = SqlText::today();
    QVector<RecordStore::Unit> rows;
    QByteArray id;
    QString text;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        if (unfiledRow(row, &id, &text))
            rows.append(unitOf(row, id, text, today));
    }
    mysql_free_result(result);
    // Rows per statement: 2500 alarms make chunks of 1000, 1000 and 500, each with one mark, one
    // insert of bodies and one of headers, all within the single transaction.
    const int chunk = 1000;
    query(mysql, "START TRANSACTION");
    for (int first = 0; first < rows.size(); first += chunk) {
        const int end = std::min<int>(int(rows.size()), first + chunk);
        QByteArray keys;
        QString bodies = RecordTables::insertInto(RecordTables::BodyTable,
                                                  RecordTables::bodyColumns())
                         + QLatin1String("VALUES ");
        for (int i = first; i < end; ++i) {
            keys += (i > first ? "," : "") + QByteArray::number(rows.at(i).key);
            bodies += QLatin1String(i > first ? ",(" : "(")
                      + RecordTables::values(RecordTables::bodyColumns(), quoted(client, rows.at(i)))
                      + QLatin1Char(')');
        }
        client.exec(AlarmStore::setMark(1, QStringLiteral("%1 IN (%2)")
                                               .arg(QLatin1String(AlarmTable::columnName(
                                                        AlarmTable::ID_Primkey)),
                                                    QString::fromLatin1(keys)))
                        .toUtf8());
        client.exec(bodies.toUtf8());
        // For a multi-row insert the server reports the key of the first row. It is read before
        // the headers' insert, which could replace it.
        const qint64 firstBody = client.lastInsertId();
        QString headers = RecordTables::insertInto(RecordTables::HeaderTable,
                                                   RecordTables::headerColumns())
                          + QLatin1String("VALUES ");
        for (int i = first; i < end; ++i) {
            // With a first key of 501, the third row of the chunk names '503'. This needs keys
            // that rise by one in the order of the rows. The quotes are part of the SQL, as
            // quoted() passes this text on unchanged.
            const QString bodyKey = QStringLiteral("'%1'").arg(firstBody + (i - first));
            headers += QLatin1String(i > first ? ",(" : "(")
                       + RecordTables::values(RecordTables::headerColumns(),
                                              quoted(client, rows.at(i), bodyKey))
                       + QLatin1Char(')');
        }
        client.exec(headers.toUtf8());
    }
    query(mysql, "COMMIT");
    return int(rows.size());
}

// Has no condition, so alarms filed before the walk would be reopened too: it suits a table in
// which every alarm is due.
void reset(CClient &client)
{
    client.exec(AlarmStore::setMark(QVariant()).toUtf8());
    client.exec("DELETE FROM RubriquesBlobs");
    client.exec("DELETE FROM RubriquesHead");
}

// `filed` may be null when the count is not wanted.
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

// Every walk needs the same `count` alarms open, so a reset follows each one and the caller must
// supply them open for the first. The client must be on the database of the program's session,
// because Filing works on that session and reset() on the client's.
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
        // Keeps the shortest round: 1.2, 0.9 and 1.0 s give 0.9. The first round replaces the
        // initial 0, which no duration could ever beat. The counts kept are those of the last
        // round.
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
    // Durations compare only if all four walks filed the same alarms; a difference is reported but
    // the figures are still returned.
    if (f.filedOurs != count || f.filedAnchor != count || f.filedPerAlarm != count
        || f.filedLimit != count)
        qWarning("Classement : %d, %d, %d et %d alarmes classées sur %d", f.filedOurs,
                 f.filedAnchor, f.filedPerAlarm, f.filedLimit, count);
    return f;
}

} // namespace FilingBench
