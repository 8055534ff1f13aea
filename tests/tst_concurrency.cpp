// SPDX-License-Identifier: GPL-3.0-or-later

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <memory>
#include <vector>

#include "tests/support/recordcheck.h"
#include "tests/support/testdb.h"

namespace {

const char *const Worker = ALARMES_BINARY_DIR "/tests/alarmes_worker";

// The processes stay alive after they end, because total() reads their outputs and exit codes from
// them. QProcess cannot be copied, hence the pointers.
struct Run
{
    std::vector<std::unique_ptr<QProcess>> processes;
    // Wall-clock time from before the first start to the end of the last wait, process start-up
    // included.
    qint64 milliseconds = 0;
};

// Starts one worker per argument list, all at once, and waits for them.
Run runAtOnce(const QList<QStringList> &argumentLists)
{
    Run run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALARMES_CONFIG"), TestDb::settingsFile());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QElapsedTimer clock;
    clock.start();
    for (const QStringList &arguments : argumentLists) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        // start() returns without waiting for the worker to end, which is what makes the workers
        // overlap.
        p->start(QLatin1String(Worker), arguments);
        run.processes.push_back(std::move(p));
    }
    // Waiting in turn costs no more than the slowest worker, since all of them run meanwhile. The
    // limit of 300 seconds applies to each wait, not to the whole run.
    for (auto &p : run.processes)
        p->waitForFinished(300000);
    run.milliseconds = clock.elapsed();
    return run;
}

// Sum of "key=N" over the workers' outputs; -1 when a worker failed. Each
// worker's figure goes into *each.
int total(const Run &run, const QString &key, QStringList *each = nullptr)
{
    // Reading drains the outputs, so a Run can be totalled only once.
    int sum = 0;
    for (const auto &p : run.processes) {
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        const QString err = QString::fromUtf8(p->readAllStandardError());
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            qWarning("worker failed (%d): %s %s", p->exitCode(), qUtf8Printable(out),
                     qUtf8Printable(err));
            return -1;
        }
        // Only digits are captured, so a valid figure is never negative and -1 stays free to mean
        // failure. With the key "filed", the output "filed=625" adds 625.
        const QRegularExpression re(key + QStringLiteral("=(\\d+)"));
        const QRegularExpressionMatch m = re.match(out);
        if (!m.hasMatch())
            return -1;
        sum += m.captured(1).toInt();
        if (each)
            each->append(m.captured(1));
    }
    return sum;
}

} // namespace

// Several desktops at once on one server, each a process of its own with its
// own connection.
class TestConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void eightReadersCloseTogether();
    void twentyEntrySessionsSaveTogether();
};

void TestConcurrency::initTestCase()
{
    // The skip belongs here, since Qt Test runs none of the test functions once initTestCase() has
    // skipped.
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("concurrency"));
}

// Runs before each test function, so that both can compare whole-table counts with exact figures.
void TestConcurrency::init()
{
    TestDb::emptyTables();
}

void TestConcurrency::eightReadersCloseTogether()
{
    const int alarms = 5000;
    QVERIFY(TestDb::insertDueAlarms(alarms, 700, 3));

    QList<QStringList> readers;
    for (int i = 0; i < 8; ++i)
        readers << QStringList{QStringLiteral("file")};
    const Run run = runAtOnce(readers);
    QStringList each;
    // The sum must be exactly 5000: an alarm counted by two readers would make it 5001, one
    // counted by none 4999. How the readers share the work is free, so the single figures are only
    // printed.
    const int filed = total(run, QStringLiteral("filed"), &each);
    const RecordCheck::Figures f = RecordCheck::measure();
    qInfo("8 lecteurs, %d alarmes échues : %d classées (%s) en %lld ms ; %d corps, %d en-têtes, "
          "doublons %d, orphelins %d",
          alarms, filed, qUtf8Printable(each.join(QLatin1Char('+'))), run.milliseconds, f.bodies,
          f.headers, f.duplicates, f.orphans);
    QCOMPARE(filed, alarms);
    // These figures are measured in the database, independently of what the workers reported about
    // themselves.
    QCOMPARE(f.complete, alarms);
    QCOMPARE(f.bodies, alarms);
    QCOMPARE(f.headers, alarms);
    QCOMPARE(f.marked, alarms);
    QCOMPARE(f.duplicates, 0);
    QCOMPARE(f.orphans, 0);
    QCOMPARE(f.strays, 0);
}

void TestConcurrency::twentyEntrySessionsSaveTogether()
{
    const int sessions = 20;
    const int perSession = 500;
    QList<QStringList> arguments;
    for (int s = 1; s <= sessions; ++s) {
        // The id and the session text both use the unpadded number, P7 with "session 7", and the
        // last query below relies on it. Only the patient's name is padded, as in Patient07.
        const QString id = QStringLiteral("P%1").arg(s);
        TestDb::insertPatient(id, QStringLiteral("Patient%1").arg(s, 2, 10, QLatin1Char('0')),
                              QStringLiteral("Prenom"));
        arguments << QStringList{QStringLiteral("save"), QString::number(perSession), id,
                                 QStringLiteral("session %1").arg(s)};
    }
    const Run run = runAtOnce(arguments);
    const int saved = total(run, QStringLiteral("saved"));
    qInfo("%d sessions de saisie × %d alarmes : %d sauvegardées en %lld ms", sessions, perSession,
          saved, run.milliseconds);
    QCOMPARE(saved, sessions * perSession);
    // 20 sessions of 500 make 10000 rows. With as many distinct texts in the next check, no text
    // can be there twice.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), sessions * perSession);
    // Each text once, under its own session's patient.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT COUNT(DISTINCT TextAlarme) FROM Alarmes")).toInt(),
             sessions * perSession);
    // Rebuilds each text from the patient's id and the text's own last word, and counts the rows
    // that differ. "session 7 42" under P7 gives the same text back; under P8 it gives "session 8
    // 42" and is counted.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"),
                           QStringLiteral(
                               "TextAlarme <> CONCAT('session ', SUBSTRING(Alarm_IDDos, 2), "
                               "' ', SUBSTRING_INDEX(TextAlarme, ' ', -1))")),
             0);
}

QTEST_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
