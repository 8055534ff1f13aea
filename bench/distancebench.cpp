// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/distancebench.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "bench/cclient.h"
#include "bench/figures.h"
#include "bench/filingbench.h"
#include "bench/patientdata.h"
#include "bench/readerbench.h"
#include "shared/alarmstore.h"
#include "shared/boxes.h"
#include "shared/session.h"
#include "tests/tools/relay.h"

namespace DistanceBench {

const int DueAlarms = 200;

namespace {

const int Patients = 10000;
const char *const Typed = "Durand";

void progress(const QString &text)
{
    std::fprintf(stderr, "-- %s\n", qUtf8Printable(text));
    std::fflush(stderr);
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Answers any message box from a timer, so that a failure shows in the
// figures' notes instead of blocking the benchmark.
class BoxCloser : public QObject
{
public:
    explicit BoxCloser(QStringList &seen)
        : boxes(seen)
    {
        QObject::connect(&timer, &QTimer::timeout, this, &BoxCloser::poll);
        timer.start(20);
    }

private:
    void poll()
    {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || box->property("closedByBench").toBool())
                continue;
            box->setProperty("closedByBench", true);
            boxes << box->windowTitle() + QStringLiteral(" : ") + box->text();
            if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            else
                box->done(0);
        }
    }

    QStringList &boxes;
    QTimer timer;
};

// Closes and forgets the program's session's connection, so that the next
// start opens its own, as a program's start does. Nothing may use it any more.
void dropProgramConnection()
{
    {
        QSqlDatabase db = Session::program().database();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(Session::program().name());
}

// Runs `action` (which returns its measure) at least once and at most three
// times, fewer when it is slow; keeps the best time, the one least disturbed
// by the machine's other work, and the most turns.
Measure repeated(const std::function<Measure()> &action, double budgetMs = 3000)
{
    Measure best;
    double spent = 0;
    for (int run = 0; run < 3 && (run == 0 || spent < budgetMs); ++run) {
        const Measure m = action();
        best.ms = run == 0 ? m.ms : std::min(best.ms, m.ms);
        best.turns = std::max(best.turns, m.turns);
        spent += m.ms;
    }
    return best;
}

class Session
{
public:
    Session(CClient &admin, const ConnectionSettings &settings, Relay &proxy, QStringList &boxes)
        : admin(admin),
          settings(settings),
          proxy(proxy),
          closer(boxes)
    {
    }
    ~Session()
    {
        all.reset();
        dialog.reset();
        window.reset();
        dropProgramConnection();
    }

    // From opening the connection until the dialog lists its first patients.
    Measure entryStart()
    {
        return programStart(
            [this] {
                dialog = std::make_unique<Alarmedialog>();
                dialog->show();
            },
            [this] { return dialog->tableView->model()->rowCount(); },
            "La liste des patients est vide au démarrage.");
    }

    // One key in the name field of the open dialog (a letter, or the
    // backspace when `letter` is null), until the list is shown.
    Measure keystroke(QChar letter)
    {
        const qint64 before = proxy.turns();
        QElapsedTimer t;
        t.start();
        if (letter.isNull())
            QTest::keyClick(dialog->lineEdit, Qt::Key_Backspace);
        else
            QTest::keyClick(dialog->lineEdit, letter.toLatin1());
        settle();
        return Measure{msSince(t), proxy.turns() - before};
    }

    // Types the name letter by letter, then erases it.
    void typeAndErase(Measure &first, Measure &others)
    {
        QVector<double> times;
        qint64 turns = -1;
        const QString typed = QString::fromLatin1(Typed);
        for (int i = 0; i < 2 * typed.size(); ++i) {
            const Measure m = keystroke(i < typed.size() ? typed.at(i) : QChar());
            if (i == 0) {
                first = m;
                continue;
            }
            times << m.ms;
            turns = std::max(turns, m.turns);
        }
        others = Measure{Figures::median(times), turns};
        if (!dialog->lineEdit->text().isEmpty())
            qWarning("Le champ du nom n'a pas été effacé.");
    }

    // "sauvegarder" for the first patient of the list.
    Measure save()
    {
        dialog->tableView->selectRow(0);
        dialog->comboBox->setEditText(QStringLiteral("Mesure à distance"));
        const qint64 before = proxy.turns();
        QElapsedTimer t;
        t.start();
        dialog->pushButton->click();
        settle();
        const Measure m{msSince(t), proxy.turns() - before};
        if (!dialog->comboBox->currentText().isEmpty())
            qWarning("« sauvegarder » n'a pas enregistré l'alarme.");
        return m;
    }

    // From opening the connection until the reader's window lists the due
    // alarms.
    Measure readerStart()
    {
        return programStart(
            [this] {
                window = std::make_unique<Lecturalarme>();
                window->show();
            },
            [this] { return window->model->rowCount(); },
            "La liste des alarmes échues est vide au démarrage du lecteur.");
    }

    // "voir toutes" from the open reader window, until its first page is
    // shown; then the next page, as the list scrolls to its end; then a
    // click on the "Nom" header.
    Measure allOpen()
    {
        all.reset();
        return timed([this] {
            all = std::make_unique<modifierdialog>();
            all->show();
        });
    }
    Measure allPage()
    {
        const int before = all->model->rowCount();
        const Measure m = timed([this] { all->model->fetchMore(); });
        if (all->model->rowCount() <= before)
            qWarning("« Toutes les alarmes » n'a pas lu de page de plus.");
        return m;
    }
    Measure allSort()
    {
        const Measure m = timed([this] {
            const Qt::SortOrder order =
                all->tableView->horizontalHeader()->sortIndicatorSection() == AlarmTable::Nom
                        && all->tableView->horizontalHeader()->sortIndicatorOrder()
                               == Qt::AscendingOrder
                    ? Qt::DescendingOrder
                    : Qt::AscendingOrder;
            all->tableView->horizontalHeader()->setSortIndicator(AlarmTable::Nom, order);
        });
        return m;
    }

    Measure timed(const std::function<void()> &action)
    {
        const qint64 before = proxy.turns();
        QElapsedTimer t;
        t.start();
        action();
        settle();
        return Measure{msSince(t), proxy.turns() - before};
    }

    // A program's start on a new connection: open, build and show its
    // window (show), until its list is filled; rows() tells whether the list
    // came, and emptyWarning is said when it did not.
    Measure programStart(const std::function<void()> &show, const std::function<int()> &rows,
                         const char *emptyWarning)
    {
        all.reset();
        dialog.reset();
        window.reset();
        dropProgramConnection();
        const qint64 before = proxy.turns();
        QElapsedTimer t;
        t.start();
        CreateConnection(settings);
        show();
        settle();
        const Measure m{msSince(t), proxy.turns() - before};
        if (rows() == 0)
            qWarning("%s", emptyWarning);
        return m;
    }

    // "fermer" on the open reader window: the filing it runs before the
    // window closes. The alarms are unfiled again afterwards, off the clock.
    Measure close(int expected)
    {
        const qint64 before = proxy.turns();
        QElapsedTimer t;
        t.start();
        window->enregistrer();
        settle();
        const Measure m{msSince(t), proxy.turns() - before};
        const int filed = admin.scalar("SELECT COUNT(*) FROM RubriquesHead").toInt();
        if (filed != expected)
            qWarning("« fermer » a classé %d alarmes sur %d.", filed, expected);
        FilingBench::reset(admin);
        return m;
    }

private:
    CClient &admin;
    ConnectionSettings settings;
    Relay &proxy;
    BoxCloser closer;
    std::unique_ptr<Alarmedialog> dialog;
    std::unique_ptr<Lecturalarme> window;
    std::unique_ptr<modifierdialog> all;
};

QString rttLabel(double rtt)
{
    return QString::number(rtt, 'g', 4) + QStringLiteral(" ms");
}

} // namespace

Results measure(CClient &admin, const ConnectionSettings &direct, const QString &schema,
                const ConnectionSettings &proxied, Relay &proxy, const QList<double> &rtts)
{
    Results f;
    f.rtts = rtts;
    const QByteArray db = proxied.databaseName.toUtf8();
    admin.exec("DROP DATABASE IF EXISTS `" + db + '`');
    admin.exec("CREATE DATABASE `" + db + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    // The data go straight to the server, not through the proxy.
    CClient client(direct, proxied.databaseName);
    PatientData::fill(client, schema, Patients, 4242);
    // The generated identifiers are longer than an alarm keeps: shortened,
    // still unique, so that "sauvegarder" stores its alarm.
    client.exec("UPDATE IndexNomPrenom SET FchGnrl_IDDos = LEFT(FchGnrl_IDDos, 30)");
    // Every row was rewritten: statistics anew, so that the list is read
    // through the name index as on a host's table.
    client.exec("ANALYZE TABLE IndexNomPrenom");
    client.exec(AlarmTable::createStatement());

    Session session(client, proxied, proxy, f.boxes);
    // The process's first window loads fonts and style: not counted.
    proxy.setRtt(0);
    session.entryStart();

    for (const double rtt : rtts) {
        progress(QStringLiteral("serveur à %1 d'aller-retour").arg(rttLabel(rtt)));
        proxy.setRtt(rtt);
        client.exec(AlarmStore::deleteEveryAlarm());
        f.entryStart[rtt] = repeated([&] { return session.entryStart(); });
        session.typeAndErase(f.firstKeystroke[rtt], f.otherKeystrokes[rtt]);
        // A window's first save opens the save's own session first.
        f.firstSave[rtt] = session.save();
        f.save[rtt] = repeated([&] { return session.save(); });

        ReaderBench::fillDueAlarms(client, DueAlarms, DueAlarms / 2);
        f.readerStart[rtt] = repeated([&] { return session.readerStart(); });
        f.allOpen[rtt] = repeated([&] { return session.allOpen(); });
        f.allPage[rtt] = session.allPage();
        f.allSort[rtt] = repeated([&] { return session.allSort(); });
        f.close[rtt] = repeated([&] { return session.close(DueAlarms); });
        if (rtt == rtts.first()) {
            // The growth of the turns with the number of alarms.
            f.closeTurns = f.close[rtt].turns;
            ReaderBench::fillDueAlarms(client, 2 * DueAlarms, DueAlarms);
            session.readerStart();
            f.closeTurnsDouble = session.close(2 * DueAlarms).turns;
        }
    }
    return f;
}

QString markdown(const Results &f, double filingRatio, int filingAlarms)
{
    QStringList header{QStringLiteral("Action"), QStringLiteral("Tours (minimum)")};
    QStringList align{QStringLiteral("---"), QStringLiteral("--:")};
    for (const double rtt : f.rtts) {
        header << rttLabel(rtt);
        align << QStringLiteral("--:");
    }
    header << QStringLiteral("Cible") << QStringLiteral("Tenue");
    align << QStringLiteral("---") << QStringLiteral("---");
    QStringList lines;
    lines << QStringLiteral("| ") + header.join(QStringLiteral(" | ")) + QStringLiteral(" |")
          << QStringLiteral("|") + align.join(QLatin1Char('|')) + QStringLiteral("|");

    const double last = f.rtts.isEmpty() ? 0 : f.rtts.last();
    const auto row = [&](const QString &action, const QMap<double, Measure> &byRtt,
                         const QString &minimum, const QString &target, int verdict) {
        // The turns at the last round-trip time, and any other count seen at
        // another one.
        const qint64 turns = byRtt.value(last).turns;
        QStringList others;
        for (const double rtt : f.rtts) {
            if (byRtt.value(rtt).turns != turns)
                others << QStringLiteral("%1 à %2").arg(byRtt.value(rtt).turns).arg(rttLabel(rtt));
        }
        QString turnCell = QStringLiteral("%1 (%2)").arg(turns).arg(minimum);
        if (!others.isEmpty())
            turnCell += QStringLiteral(" ; ") + others.join(QStringLiteral(", "));
        QStringList cells{action, turnCell};
        for (const double rtt : f.rtts) {
            const double ms = byRtt.value(rtt).ms;
            cells << QString::number(ms, 'f', ms < 10 ? 1 : 0);
        }
        cells << target
              << (verdict < 0 ? QString()
                  : verdict   ? QStringLiteral("oui")
                              : QStringLiteral("NON"));
        lines << QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    const auto maxTurns = [&](const QMap<double, Measure> &byRtt) {
        qint64 n = 0;
        for (const Measure &m : byRtt)
            n = std::max(n, m.turns);
        return n;
    };

    row(QStringLiteral("Démarrage d'`alarmentry` jusqu'aux premiers patients affichés (ms)"),
        f.entryStart, QStringLiteral("4"), QStringLiteral("≤ 6 tours"), maxTurns(f.entryStart) <= 6);
    row(QStringLiteral("Frappe dans le champ du nom, 1re lettre (ms)"), f.firstKeystroke,
        QStringLiteral("1"), QStringLiteral("1 tour"), maxTurns(f.firstKeystroke) <= 1);
    row(QStringLiteral("Frappe, lettres suivantes puis effacement, médiane (ms)"), f.otherKeystrokes,
        QStringLiteral("1"), QStringLiteral("1 tour"), maxTurns(f.otherKeystrokes) <= 1);
    row(QStringLiteral("« sauvegarder », la première d'une fenêtre, avec l'ouverture de sa "
                       "session (ms)"),
        f.firstSave, QStringLiteral("4"), QStringLiteral("≤ 7 tours"), maxTurns(f.firstSave) <= 7);
    row(QStringLiteral("« sauvegarder » (ms)"), f.save, QStringLiteral("1"),
        QStringLiteral("≤ 2 tours"), maxTurns(f.save) <= 2);
    row(QStringLiteral(
            "Démarrage d'`alarmreader` jusqu'à la liste affichée, %1 alarmes échues (ms)")
            .arg(DueAlarms),
        f.readerStart, QStringLiteral("4"), QStringLiteral("≤ 6 tours"),
        maxTurns(f.readerStart) <= 6);
    row(QStringLiteral("« voir toutes » jusqu'à la première page affichée (ms)"), f.allOpen,
        QStringLiteral("1"), QStringLiteral("1 tour"), maxTurns(f.allOpen) <= 1);
    row(QStringLiteral("« Toutes les alarmes » : page suivante au défilement (ms)"), f.allPage,
        QStringLiteral("1"), QStringLiteral("1 tour"), maxTurns(f.allPage) <= 1);
    row(QStringLiteral("« Toutes les alarmes » : tri par un clic sur « Nom » (ms)"), f.allSort,
        QStringLiteral("1"), QStringLiteral("1 tour"), maxTurns(f.allSort) <= 1);
    const bool at30 = f.close.contains(30);
    row(QStringLiteral("« fermer » avec %1 alarmes échues (ms)").arg(DueAlarms), f.close,
        QStringLiteral("quelques-uns"), QStringLiteral("< 1 s à 30 ms"),
        at30 ? f.close.value(30).ms < 1000 : -1);

    QStringList cells;
    const double growth = f.closeTurns >= 0 && f.closeTurnsDouble >= 0
                              ? double(f.closeTurnsDouble - f.closeTurns) / (DueAlarms / 50.0)
                              : -1;
    cells << QStringLiteral(
                 "Tours de « fermer » en plus par 50 alarmes de plus (de %1 à %2 alarmes)")
                 .arg(DueAlarms)
                 .arg(2 * DueAlarms)
          << QStringLiteral("%1 (0)").arg(growth, 0, 'f', growth == qint64(growth) ? 0 : 2);
    for (int i = 0; i < f.rtts.size(); ++i)
        cells << QString();
    cells << QStringLiteral("≤ 1") << (growth <= 1 ? QStringLiteral("oui") : QStringLiteral("NON"));
    lines << QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");

    if (filingRatio > 0) {
        QStringList ratioCells;
        ratioCells << QStringLiteral(
                          "Classement de %1 alarmes sans relais : durée de notre classe / "
                          "client C, une instruction à la fois")
                          .arg(Figures::grouped(filingAlarms))
                   << QString();
        for (int i = 0; i < f.rtts.size(); ++i)
            ratioCells << (f.rtts.at(i) == 0 ? QString::number(filingRatio, 'f', 2) : QString());
        ratioCells << QStringLiteral("≤ 1 (à 0 ms)")
                   << (filingRatio <= 1 ? QStringLiteral("oui") : QStringLiteral("NON"));
        lines << QStringLiteral("| ") + ratioCells.join(QStringLiteral(" | "))
                     + QStringLiteral(" |");
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace DistanceBench
