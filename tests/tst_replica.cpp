// SPDX-License-Identifier: GPL-3.0-or-later

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include "alarmreader/filing.h"
#include "shared/logging.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

const int AlarmCount = 2000;

// The first value of a statement on `db`, or an invalid QVariant.
QVariant valueOn(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        qWarning("%s : %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return QVariant();
    }
    return query.next() ? query.value(0) : QVariant();
}

bool execOn(QSqlDatabase db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    qWarning("%s : %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
}

// What breaks "each alarm filed exactly once" in the tables seen on `db`,
// or the empty text.
QString broken(QSqlDatabase db)
{
    QStringList faults;
    const int marked =
        valueOn(db, QStringLiteral("SELECT COUNT(*) FROM Alarmes WHERE Alarm_valid = 1")).toInt();
    const int bodies = valueOn(db, QStringLiteral("SELECT COUNT(*) FROM RubriquesBlobs")).toInt();
    const int headers = valueOn(db, QStringLiteral("SELECT COUNT(*) FROM RubriquesHead")).toInt();
    const int orphans =
        valueOn(db,
                QStringLiteral("SELECT COUNT(*) FROM RubriquesHead h LEFT JOIN RubriquesBlobs b "
                               "ON b.RbDate_PrimKey = h.RbDate_RefBlobs_Primkey WHERE "
                               "b.RbDate_PrimKey IS NULL OR NOT (b.RbDate_IDDos <=> "
                               "h.RbDate_IDDos)"))
            .toInt();
    if (marked != AlarmCount || bodies != AlarmCount || headers != AlarmCount)
        faults << QStringLiteral("%1 marquées, %2 corps, %3 en-têtes sur %4")
                      .arg(marked)
                      .arg(bodies)
                      .arg(headers)
                      .arg(AlarmCount);
    if (orphans > 0)
        faults << QStringLiteral("%1 en-têtes sans leur corps").arg(orphans);
    return faults.join(QStringLiteral(", "));
}

} // namespace

// A primary with binary logs and its replica, both private servers on the
// loopback: the filing holds on the replica too, whatever the format of
// the binary logs and whatever the replica does meanwhile (restarted,
// replication stopped and started again).
class TestReplica : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void replicaFollowsTheFiling_data();
    void replicaFollowsTheFiling();

private:
    // The replica's session on the test's database; with control, a
    // session without a default database, which can be opened before the
    // replica has created the database.
    QSqlDatabase onReplica(bool control = false);
    // Waits until the replica has applied all the primary has logged; the
    // replica's error otherwise.
    QString caughtUp();

    TestServer primary{QStringLiteral("primaire")};
    TestServer replica{QStringLiteral("replique")};
    QString database;
};

void TestReplica::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(primary.start({QStringLiteral("--server-id=1"), QStringLiteral("--log-bin=primaire"),
                           QStringLiteral("--binlog-format=MIXED")}));
    QVERIFY(replica.start({QStringLiteral("--server-id=2"), QStringLiteral("--relay-log=relais"),
                           QStringLiteral("--skip-log-bin")}));
    primary.useForTestDb();
    // From the primary's position now: the accounts that each server made
    // for itself are not replayed.
    const ConnectionSettings source = primary.adminSettings();
    {
        QSqlDatabase db = TestDb::openNamed(QStringLiteral("source"), source);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QSqlQuery status(db);
        QVERIFY(status.exec(QStringLiteral("SHOW MASTER STATUS")) && status.next());
        const QString file = status.value(0).toString();
        const QString position = status.value(1).toString();
        QSqlDatabase r = TestDb::openNamed(QStringLiteral("replique"), replica.adminSettings());
        QVERIFY2(r.isOpen(), qPrintable(r.lastError().text()));
        QSqlQuery change(r);
        QVERIFY2(change.exec(QStringLiteral("CHANGE MASTER TO MASTER_HOST = '127.0.0.1', "
                                            "MASTER_PORT = %1, MASTER_USER = '%2', "
                                            "MASTER_PASSWORD = '%3', MASTER_LOG_FILE = '%4', "
                                            "MASTER_LOG_POS = %5, MASTER_USE_GTID = no")
                                 .arg(source.port)
                                 .arg(source.userName, source.password, file, position)),
                 qPrintable(change.lastError().text()));
        QVERIFY(change.exec(QStringLiteral("START SLAVE")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("source"));
    QSqlDatabase::removeDatabase(QStringLiteral("replique"));
    database = TestDb::createDatabase(QStringLiteral("replica"));
    QCOMPARE(caughtUp(), QString());
}

void TestReplica::cleanupTestCase()
{
    QSqlDatabase::removeDatabase(QStringLiteral("replique"));
    QSqlDatabase::removeDatabase(QStringLiteral("replique-controle"));
    replica.stop();
    primary.stop();
}

QSqlDatabase TestReplica::onReplica(bool control)
{
    const QString name = control ? QStringLiteral("replique-controle") : QStringLiteral("replique");
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.isValid() && db.isOpen() && execOn(db, QStringLiteral("SELECT 1")))
        return db;
    if (db.isValid()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    return TestDb::openNamed(name, replica.adminSettings(control ? QString() : database));
}

QString TestReplica::caughtUp()
{
    QSqlQuery status(TestDb::admin());
    if (!status.exec(QStringLiteral("SHOW MASTER STATUS")) || !status.next())
        return status.lastError().text();
    const QVariant reached =
        valueOn(onReplica(true), QStringLiteral("SELECT MASTER_POS_WAIT('%1', %2, 120)")
                                     .arg(status.value(0).toString(), status.value(1).toString()));
    if (!reached.isNull() && reached.toInt() >= 0)
        return QString();
    QSqlQuery slave(onReplica(true));
    if (!slave.exec(QStringLiteral("SHOW SLAVE STATUS")) || !slave.next())
        return QStringLiteral("réplique sans état (%1)").arg(slave.lastError().text());
    const QSqlRecord r = slave.record();
    return QStringLiteral("réplique arrêtée (SQL %1, erreur %2 : %3)")
        .arg(r.value(QStringLiteral("Slave_SQL_Running")).toString(),
             r.value(QStringLiteral("Last_SQL_Errno")).toString(),
             r.value(QStringLiteral("Last_SQL_Error")).toString());
}

void TestReplica::replicaFollowsTheFiling_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("restart");
    for (const char *format : {"STATEMENT", "MIXED", "ROW"}) {
        QTest::addRow("%s, replica restarted", format) << QString::fromLatin1(format) << true;
        QTest::addRow("%s, replication stopped and started", format)
            << QString::fromLatin1(format) << false;
    }
}

void TestReplica::replicaFollowsTheFiling()
{
    QFETCH(QString, format);
    QFETCH(bool, restart);
    TestDb::exec(QStringLiteral("SET GLOBAL binlog_format = '%1'").arg(format));
    TestDb::emptyTables(true);
    QVERIFY(TestDb::insertDueAlarms(AlarmCount, 300, 3));
    QCOMPARE(caughtUp(), QString());
    // The reader's session takes the format of the server.
    QVERIFY(TestDb::openProgram());
    QCOMPARE(valueOn(TestDb::program(), QStringLiteral("SELECT @@SESSION.binlog_format")).toString(),
             format);

    // Once the replica has applied some entries, it is restarted, or its
    // replication stopped and started again, while the filing goes on.
    std::atomic<bool> acted{false};
    const TestServer *const replicaServer = &replica;
    const QString name = database;
    std::unique_ptr<QThread> disturber(QThread::create([&acted, replicaServer, name, restart] {
        const QString connection = QStringLiteral("perturbateur");
        {
            QSqlDatabase db = TestDb::openNamed(connection, replicaServer->adminSettings(name));
            for (int i = 0; i < 30000 && !acted; ++i) {
                if (valueOn(db, QStringLiteral("SELECT COUNT(*) FROM RubriquesHead")).toInt()
                    >= 300) {
                    if (restart) {
                        db.close();
                        acted = const_cast<TestServer *>(replicaServer)->restart();
                    } else {
                        acted = execOn(db, QStringLiteral("STOP SLAVE"));
                        QThread::msleep(300);
                        acted = execOn(db, QStringLiteral("START SLAVE")) && acted;
                    }
                    break;
                }
                QThread::msleep(1);
            }
        }
        QSqlDatabase::removeDatabase(connection);
    }));
    disturber->start();
    // Slowed down, so that the filing outlasts the replica's restart.
    TestDb::exec(QStringLiteral("CREATE TRIGGER ralenti_replique BEFORE INSERT ON RubriquesBlobs "
                                "FOR EACH ROW SET @pause = SLEEP(0.002)"));
    Filing::Summary summary;
    bool oneByOne = false;
    {
        LogCatcher log(lcReader(), QtInfoMsg);
        summary = Filing().fileDue();
        oneByOne = log.messages().join(QLatin1Char('\n')).contains(QLatin1String("STATEMENT"));
    }
    QVERIFY(disturber->wait(120000));
    // Only the STATEMENT format, which would carry the temporary guard table
    // to the replica, costs the requests of many alarms.
    QCOMPARE(oneByOne, format == QLatin1String("STATEMENT"));
    TestDb::exec(QStringLiteral("DROP TRIGGER ralenti_replique"));
    TestDb::program().close();
    QVERIFY(acted);
    QVERIFY2(summary.complete(), qPrintable(summary.firstError.text()));
    QCOMPARE(summary.filed, AlarmCount);

    QCOMPARE(caughtUp(), QString());
    QCOMPARE(broken(TestDb::admin()), QString());
    QCOMPARE(broken(onReplica()), QString());
}

QTEST_MAIN(TestReplica)
#include "tst_replica.moc"
