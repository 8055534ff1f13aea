// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/largebench.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTextStream>
#include <QVector>

#include <cstdio>
#include <memory>

#include "alarmreader/filing.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "alarmreader/patientalarms.h"
#include "bench/cclient.h"
#include "bench/figures.h"
#include "bench/filingbench.h"
#include "bench/largestatements.h"
#include "bench/patientdata.h"
#include "shared/alarmstore.h"
#include "shared/boxes.h"
#include "shared/session.h"

namespace LargeBench {

namespace {

// Reader sessions per table size, and runs of each of the C client's statements. Being odd, it
// makes the median a run that was really measured.
const int Sessions = 3;
// Patients: each has 20 alarms in the large table.
const int Patients = 50000;

void progress(const QString &text)
{
    std::fprintf(stderr, "-- %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

// One database per size, so 10000 gives alarmes_bench_grande_10000. measure() drops whatever
// already has that name.
QString database(int size)
{
    return QStringLiteral("alarmes_bench_grande_%1").arg(size);
}

// The rows, from a sequence: seq % 100 == 0 due and unfiled (their entered
// day is the marker 2001-01-01, so that a reset finds them), 1 to 50 filed
// in the past, 51 to 99 to come. The small table holds the due rows only.
// Family names: one patient in ten has a name starting with "D", some with
// accents; each name is shared by many patients (ties in the sort).
QByteArray fillStatement(int size)
{
    // A million rows over 50 000 patients give the 20 alarms each. In due rows seq is a multiple
    // of 100, and so is the patient's number: their family name is then "Dubois" and a number, so
    // all names of the small table start with "D".
    const QByteArray patient = "(seq % " + QByteArray::number(Patients) + ")";
    using namespace AlarmTable;
    // The SELECT gives its values in the order of this column list; change both together. Row
    // 1234, for example, is filed and dated 1265 days back (31 + 1234), for patient 1234: "Petit
    // 237", "Jean", "DOS-00001234".
    QByteArray sql =
        AlarmStore::insertInto(
            {TextAlarme, Alarm_Date, Alarm_AlarmDate, Nom, Prenom, Alarm_IDDos, Alarm_valid})
            .toUtf8()
        + "SELECT "
          "ELT(1 + seq % 8, 'Rappel vaccin DTP', 'Contrôle tension', "
          "'Résultats de la prise de sang\\nà commenter', 'Renouveler l''ordonnance', "
          "'Mammographie de dépistage', 'Revoir dans un mois', "
          "'Appeler le patient : « résultats »', 'Fond d''œil annuel'), "
          "CASE WHEN seq % 100 = 0 THEN CURDATE() - INTERVAL (1 + seq % 30) DAY "
          "WHEN seq % 100 <= 50 THEN CURDATE() - INTERVAL (31 + seq % 3000) DAY "
          "ELSE CURDATE() + INTERVAL (1 + seq % 700) DAY END, "
          "CASE WHEN seq % 100 = 0 THEN '2001-01-01' ELSE CURDATE() - INTERVAL 4000 DAY END, "
          "CONCAT(ELT(1 + "
        + patient
        + " % 10, 'Dubois', 'Martin', 'Bernard', 'Thomas', 'Petit', 'Robert', "
          "'Lefèvre', 'Moreau', 'Gérard', 'Élie'), ' ', "
        + patient
        + " % 997), "
          "ELT(1 + ("
        + patient
        + " DIV 10) % 6, 'Léa', 'Paul', 'Zoé', 'Jean', 'Inès', 'Hugo'), "
          "CONCAT('DOS-', LPAD("
        + patient
        + ", 8, '0')), "
          "CASE WHEN seq % 100 BETWEEN 1 AND 50 THEN 1 ELSE NULL END "
          "FROM seq_0_to_999999";
    // A size of 10 000 reads seq below 1 000 000 and keeps every hundredth row, the same due rows
    // as in the large table. The sequence ends at 999 999, so 10 000 is also the most this branch
    // can give.
    if (size < 1000000)
        sql += " WHERE seq % 100 = 0 AND seq < " + QByteArray::number(size * 100);
    return sql;
}

// Unfiles the due alarms again, empties the record tables.
void resetFiling(CClient &client)
{
    // Those filed are the only ones filed within the last 30 days.
    using AlarmTable::columnName;
    // Tied to the dates in fillStatement(): due rows lie 1 to 30 days back, rows filed from the
    // outset at least 31. Changing the ranges or the marker day there means changing this
    // condition, or old filed alarms would be reopened.
    client.exec(AlarmStore::setMark(QVariant(),
                                    QStringLiteral("%1 = 1 AND %2 >= CURDATE() - INTERVAL 30 DAY "
                                                   "AND %3 = '2001-01-01'")
                                        .arg(QLatin1String(columnName(AlarmTable::Alarm_valid)),
                                             QLatin1String(columnName(AlarmTable::Alarm_Date)),
                                             QLatin1String(columnName(AlarmTable::Alarm_AlarmDate))))
                    .toUtf8());
    // Unlike DELETE, TRUNCATE also starts the automatic keys anew, so every walk writes into
    // tables in the same state.
    client.exec("TRUNCATE TABLE RubriquesBlobs");
    client.exec("TRUNCATE TABLE RubriquesHead");
}

// Counts only what is done before `work` returns, which is why the work on windows below ends with
// settle().
double msOf(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// The highest resident memory since the process started, as Linux keeps it in kB: "VmHWM: 153600
// kB" gives 150. Returns 0 when the file or the line is missing.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Handling one event can post others, as showing a window leads to layout and painting, hence
// several passes. The fixed number ends the wait even if events keep coming; work started later by
// a timer is not waited for.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// Reads the line that runSession() prints, so the keys must be the same in both. Pieces without
// exactly one "=" and unknown keys are skipped, and a field that is not named keeps its default.
Session parse(const QByteArray &line)
{
    Session s;
    for (const QByteArray &pair : line.trimmed().split(' ')) {
        const QList<QByteArray> kv = pair.split('=');
        if (kv.size() != 2)
            continue;
        const double v = kv.at(1).toDouble();
        const QByteArray &k = kv.at(0);
        if (k == "window")
            s.windowMs = v;
        else if (k == "windowMiB")
            s.windowMiB = v;
        else if (k == "dialog")
            s.dialogMs = v;
        else if (k == "dialogMiB")
            s.dialogMiB = v;
        else if (k == "sort")
            s.sortMs = v;
        else if (k == "filter")
            s.filterMs = v;
        else if (k == "effacer")
            s.effacerMs = v;
        else if (k == "peakMiB")
            s.peakMiB = v;
        else if (k == "fermer")
            s.fermerMs = v;
        else if (k == "filed")
            s.filed = int(v);
    }
    return s;
}

// Takes the median field by field, so the result can mix sessions: the window's time from one run
// and the sort's from another.
Session medianOf(const QVector<Session> &runs)
{
    auto med = [&](double Session::*field) {
        QVector<double> values;
        for (const Session &s : runs)
            values << s.*field;
        return Figures::median(values);
    };
    Session m;
    m.windowMs = med(&Session::windowMs);
    m.windowMiB = med(&Session::windowMiB);
    m.dialogMs = med(&Session::dialogMs);
    m.dialogMiB = med(&Session::dialogMiB);
    m.sortMs = med(&Session::sortMs);
    m.filterMs = med(&Session::filterMs);
    m.effacerMs = med(&Session::effacerMs);
    m.peakMiB = med(&Session::peakMiB);
    m.fermerMs = med(&Session::fermerMs);
    // A count, taken from the last session instead of a median. The test matters because
    // constLast() needs a list that is not empty, and all sessions may have failed.
    m.filed = runs.isEmpty() ? 0 : runs.constLast().filed;
    return m;
}

// A first run slowed by cold caches does not weigh on the figure: 8, 3 and 3.2 ms give 3.2.
double medianMs(const std::function<void()> &work)
{
    QVector<double> runs;
    for (int i = 0; i < Sessions; ++i)
        runs << msOf(work);
    return Figures::median(runs);
}

// The C client's figures: the statements the reader sends, each read whole.
Session anchorFigures(CClient &client)
{
    const LargeStatements::Set sql = LargeStatements::forDay(QDate::currentDate());
    Session s;
    // Makes the work to be timed out of one text that may hold several statements. The split is
    // made at every semicolon, so none may stand inside a quoted value.
    auto read = [&client](const QByteArray &statement) {
        return [&client, statement] {
            for (const QByteArray &one : statement.split(';'))
                client.queryRows(one);
        };
    };
    s.windowMs = medianMs(read(sql.window));
    s.dialogMs = medianMs(read(sql.dialog));
    // -1 says that there is no statement for the sort; markdown() then prints a dash.
    s.sortMs = sql.sort.isEmpty() ? -1 : medianMs(read(sql.sort));
    s.filterMs = medianMs(read(sql.filter));
    // Only the count is run, not the deletion, so the walks below find the due alarms untouched.
    s.effacerMs = medianMs(read(sql.effacerCount));
    int filed = 0;
    QVector<double> rates;
    for (int i = 0; i < Sessions; ++i) {
        // Each walk files all the due alarms, so they must be reopened before the next one,
        // outside the timed part.
        resetFiling(client);
        const double seconds =
            FilingBench::seconds([&] { return FilingBench::fileWithCClient(client); }, &filed);
        rates << (seconds > 0 ? filed / seconds : 0);
    }
    resetFiling(client);
    // Here the field holds alarms per second, not milliseconds as in a session of the reader;
    // markdown() prints it without converting it.
    s.fermerMs = Figures::median(rates);
    s.filed = filed;
    return s;
}

} // namespace

// For each size: a new database, its rows, the reader's sessions in child processes, then the C
// client on the same table. The sessions and the C client share the table, so each side reopens
// the due alarms before it files them.
Results measure(CClient &admin, const ConnectionSettings &settings, const QString &schema,
                const QList<int> &sizes, const QString &program, const QString &settingsFile)
{
    Results results;
    for (const int size : sizes) {
        const QString db = database(size);
        progress(QStringLiteral("Alarmes de %1 lignes").arg(Figures::grouped(size)));
        admin.exec("DROP DATABASE IF EXISTS `" + db.toUtf8() + '`');
        admin.exec("CREATE DATABASE `" + db.toUtf8()
                   + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
        {
            CClient client(settings, db);
            PatientData::createHostTables(client, schema);
            LargeStatements::createTable(client);
            QElapsedTimer t;
            t.start();
            client.exec(fillStatement(size));
            // Renews the optimizer's statistics after the mass insert, so that the plans rest on
            // the table as filled and not on an empty one.
            client.exec(AlarmStore::analyzeTable());
            progress(QStringLiteral("%1 alarmes générées en %2 s")
                         .arg(Figures::grouped(size))
                         .arg(double(t.elapsed()) / 1000.0, 0, 'f', 1));
        }

        QVector<Session> runs;
        for (int i = 0; i < Sessions; ++i) {
            {
                // The session before has filed the due alarms; without this the next one would
                // have nothing to file.
                CClient client(settings, db);
                resetFiling(client);
            }
            // A process of its own for each session, so that the memory figures, above all the
            // peak, which never goes down, hold nothing from earlier runs.
            QProcess child;
            // Messages of the child go straight to our stderr, which leaves its standard output to
            // the line of figures.
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Another patient for each run, as the session deletes that patient's alarms and
            // resetFiling() does not bring them back: DOS-00001000, DOS-00001010, DOS-00001020.
            child.start(program,
                        {QStringLiteral("--settings"), settingsFile, QStringLiteral("--database"),
                         db, QStringLiteral("--reader-session"),
                         QStringLiteral("DOS-%1").arg(1000 + 10 * i, 8, 10, QLatin1Char('0'))});
            // Waits ten minutes at most. A session that fails is left out and the median is taken
            // over the others.
            if (!child.waitForFinished(600000) || child.exitCode() != 0) {
                std::fprintf(stderr, "Session du lecteur en échec (%d)\n", child.exitCode());
                continue;
            }
            runs << parse(child.readAllStandardOutput());
        }
        results.ours.insert(size, medianOf(runs));

        CClient client(settings, db);
        results.anchor.insert(size, anchorFigures(client));
        const LargeStatements::Set sql = LargeStatements::forDay(QDate::currentDate());
        // Plans are taken for the last size only, and markdown() heads them with the last key of
        // the results: the two must be the same size.
        if (size == sizes.last()) {
            for (const QByteArray &statement :
                 {sql.window, sql.dialog, sql.sort, sql.filter, sql.effacerCount, sql.filing}) {
                for (const QByteArray &one : statement.split(';')) {
                    // A text that ends with a semicolon leaves an empty piece after the split,
                    // which cannot be explained.
                    if (!one.trimmed().isEmpty())
                        results.plans << client.explain(one);
                }
            }
        }
    }
    return results;
}

// The verdicts on times and memory look at the large table alone; the small one stands beside it
// to show how the figures grow. With a single size both columns show the same figures.
QString markdown(const Results &r)
{
    const QList<int> sizes = r.ours.keys();
    if (sizes.isEmpty())
        return QString();
    const int large = sizes.last();
    const int small = sizes.first();
    const Session L = r.ours.value(large), S = r.ours.value(small);
    const Session A = r.anchor.value(large), AS = r.anchor.value(small);
    // From milliseconds to alarms per second: 10 000 filed in 4000 ms give 2500. A missing
    // duration gives 0 instead of a division by zero.
    const double rateL = L.fermerMs > 0 ? L.filed / (L.fermerMs / 1000.0) : 0;
    const double rateS = S.fermerMs > 0 ? S.filed / (S.fermerMs / 1000.0) : 0;
    auto f = [](double v, int d) { return QString::number(v, 'f', d); };
    auto held = [](bool ok) { return ok ? QStringLiteral("oui") : QStringLiteral("NON"); };
    QString out;
    QTextStream t(&out);
    t << "| action | " << Figures::grouped(large) << " lignes | " << Figures::grouped(small)
      << " lignes | client C, mêmes instructions, " << Figures::grouped(large) << " lignes ("
      << Figures::grouped(small) << ") | objectif | tenu |\n";
    t << "|---|---|---|---|---|---|\n";
    t << "| fenêtre du lecteur utilisable | " << f(L.windowMs, 0) << " ms, " << f(L.windowMiB, 0)
      << " Mio | " << f(S.windowMs, 0) << " ms, " << f(S.windowMiB, 0) << " Mio | "
      << f(A.windowMs, 1) << " ms (" << f(AS.windowMs, 1) << ") | < 1000 ms, < 150 Mio | "
      << held(L.windowMs < 1000 && L.windowMiB < 150) << " |\n";
    t << "| « Toutes les alarmes » ouverte | " << f(L.dialogMs, 0) << " ms, " << f(L.dialogMiB, 0)
      << " Mio | " << f(S.dialogMs, 0) << " ms, " << f(S.dialogMiB, 0) << " Mio | "
      << f(A.dialogMs, 1) << " ms (" << f(AS.dialogMs, 1) << ") | < 1000 ms, < 150 Mio | "
      << held(L.dialogMs < 1000 && L.dialogMiB < 150) << " |\n";
    // The C client's cells depend on the -1 of anchorFigures(): a dash for the large table,
    // nothing for the small one.
    t << "| tri par un clic sur « Nom » | " << f(L.sortMs, 1) << " ms | " << f(S.sortMs, 1)
      << " ms | " << (A.sortMs < 0 ? QStringLiteral("—") : f(A.sortMs, 1) + QStringLiteral(" ms"))
      << (AS.sortMs < 0 ? QString() : QStringLiteral(" (") + f(AS.sortMs, 1) + QLatin1Char(')'))
      << " | < 500 ms | " << held(L.sortMs < 500) << " |\n";
    t << "| filtre « Patient » « D » | " << f(L.filterMs, 1) << " ms | " << f(S.filterMs, 1)
      << " ms | " << f(A.filterMs, 1) << " ms (" << f(AS.filterMs, 1) << ") | < 500 ms | "
      << held(L.filterMs < 500) << " |\n";
    // The reader's time covers the count and the deletion, the C client's the count alone, as the
    // column says.
    t << "| « effacer » (compte puis suppression des alarmes d'un patient) | " << f(L.effacerMs, 1)
      << " ms | " << f(S.effacerMs, 1) << " ms | " << f(A.effacerMs, 1) << " ms, compte seul ("
      << f(AS.effacerMs, 1) << ") | < 100 ms | " << held(L.effacerMs < 100) << " |\n";
    // Held while the large table's rate stays within a tenth of the small one's: against 2500
    // alarms/s, 2250 still passes. The C client's fields are rates already.
    t << "| « fermer », " << Figures::grouped(L.filed) << " alarmes échues | " << f(rateL, 0)
      << " alarmes/s | " << f(rateS, 0) << " alarmes/s | " << f(A.fermerMs, 0)
      << " alarmes/s une instruction à la fois (" << f(AS.fermerMs, 0)
      << ") | pas plus lent par alarme qu'à " << Figures::grouped(small) << " lignes | "
      << held(rateL >= 0.9 * rateS) << " |\n";
    t << "| mémoire maximale de la session | " << f(L.peakMiB, 0) << " Mio | " << f(S.peakMiB, 0)
      << " Mio | | | |\n";
    if (!r.plans.isEmpty()) {
        t << "\nPlans du serveur (EXPLAIN) sur " << Figures::grouped(large) << " lignes :\n\n";
        for (const QString &plan : r.plans)
            t << "- " << plan << '\n';
    }
    return out;
}

// Runs in the child process started by measure() and needs a QApplication, since it opens real
// windows. The steps build on each other: the dialog opens over the reader's window, and filing
// comes last because it changes the alarms that the windows show.
int runSession(const ConnectionSettings &settings, const QString &patientId)
{
    if (!CreateConnection(settings))
        return 2;
    Session s;
    std::unique_ptr<Lecturalarme> window;
    s.windowMs = msOf([&] {
        window = std::make_unique<Lecturalarme>();
        window->show();
        settle();
    });
    // Read after the window has settled. The dialog's figure below is read with this window still
    // open, so it covers both.
    s.windowMiB = Figures::residentMiB();

    std::unique_ptr<modifierdialog> dialog;
    s.dialogMs = msOf([&] {
        dialog = std::make_unique<modifierdialog>();
        dialog->show();
        settle();
    });
    s.dialogMiB = Figures::residentMiB();
    s.sortMs = msOf([&] {
        // Moving the sort indicator sends the header's signal as a click would, without a
        // simulated mouse. The table's column is the section's index here.
        dialog->tableView->horizontalHeader()->setSortIndicator(AlarmTable::Nom, Qt::AscendingOrder);
        settle();
    });
    s.filterMs = msOf([&] {
        // The text is set in one go, which makes one change of the filter.
        dialog->patientEdit->setText(QStringLiteral("D"));
        settle();
    });
    // The dialog goes before the deletion, so that its view has no part in the time of "effacer".
    dialog.reset();
    s.effacerMs = msOf([&] {
        // The leading :: is needed because the Session of this namespace, the set of figures,
        // hides the program's one.
        static_cast<void>(PatientAlarms::count(::Session::program(), patientId));
        static_cast<void>(PatientAlarms::remove(::Session::program(), patientId));
    });
    // Read before the filing, whose memory is therefore not in the peak.
    s.peakMiB = peakMiB();
    // Destroyed outside the timed part, so that "fermer" counts the filing alone.
    window.reset();
    int filed = 0;
    s.fermerMs = msOf([&] { filed = Filing().fileDue().filed; });
    s.filed = filed;
    // One line of pairs separated by single spaces, as parse() splits it; a new figure needs its
    // key there too. The temporary stream writes its buffer out when it is destroyed at the end of
    // the statement.
    QTextStream(stdout) << "window=" << s.windowMs << " windowMiB=" << s.windowMiB
                        << " dialog=" << s.dialogMs << " dialogMiB=" << s.dialogMiB
                        << " sort=" << s.sortMs << " filter=" << s.filterMs
                        << " effacer=" << s.effacerMs << " peakMiB=" << s.peakMiB
                        << " fermer=" << s.fermerMs << " filed=" << s.filed << '\n';
    return 0;
}

} // namespace LargeBench
