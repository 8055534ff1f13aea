// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/searchbench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/patientlistmodel.h"
#include "bench/cclient.h"
#include "bench/figures.h"
#include "shared/dbworker.h"
#include "shared/session.h"

namespace SearchBench {

const char *const TypedPrefix = "Durand";
const char *const TypedWords = "Durand Martin Leroy";

namespace {

const int Keystrokes = 204;
const int Opens = 5;
const int QueryRuns = 500;

// The same statements as the list's first page for the prefix "D", written
// out for the C client: the family name at the page's end, in the index's
// order, kept in the session's variables, then the page sorted up to that
// name (the list sends both in one request, the C client one after the
// other).
const char *const AnchorPageEnd =
    "SELECT COUNT(*), MAX(e.k) FROM (SELECT `FchGnrl_NomDos` AS k FROM `IndexNomPrenom` "
    "WHERE `FchGnrl_NomDos` LIKE 'D%' ORDER BY `FchGnrl_NomDos`, `FchGnrl_IDDos` LIMIT 99, 1) "
    "AS e INTO @alarmes_page_rows, @alarmes_page_end";
const char *const AnchorFirstPage =
    "SELECT * FROM `IndexNomPrenom` WHERE `FchGnrl_NomDos` LIKE 'D%' "
    "AND (@alarmes_page_rows < 1 OR `FchGnrl_NomDos` <= @alarmes_page_end "
    "OR `FchGnrl_NomDos` IS NULL) ORDER BY 2, 3, 1 LIMIT 100";

const int TypingRounds = 4;

// The statements of a first page, for the C client: %1 the table's
// conditions, %2 the sort column. On the own schema, and on either with an
// erased field: the family name at the page's end in the sort column's
// index, then the page up to it.
const char *const EndOfPage = "SELECT COUNT(*), MAX(e.k) FROM (SELECT %2 AS k FROM IndexNomPrenom "
                              "WHERE %1 ORDER BY %2, FchGnrl_IDDos LIMIT 99, 1) AS e "
                              "INTO @alarmes_page_rows, @alarmes_page_end";
const char *const PageUpTo = "SELECT * FROM IndexNomPrenom WHERE %1 AND (@alarmes_page_rows < 1 "
                             "OR %2 <= @alarmes_page_end OR %2 IS NULL) ORDER BY 2, 3, 1 LIMIT 100";
// Sorted apart, a typed prefix: the greatest name among the first 100 rows
// in the searched column's index, then the keys of the rows up to it sorted,
// and the page's rows read whole.
const char *const BoundOfRows = "SELECT COUNT(*), MAX(s.k) FROM (SELECT FchGnrl_Nom AS k "
                                "FROM IndexNomPrenom WHERE %1 ORDER BY FchGnrl_NomDos "
                                "LIMIT 100) AS s INTO @alarmes_page_rows, @alarmes_page_end";
const char *const PageOfKeys =
    "SELECT t.* FROM IndexNomPrenom AS t JOIN (SELECT FchGnrl_IDDos FROM IndexNomPrenom "
    "WHERE %1 AND (@alarmes_page_rows < 100 OR FchGnrl_Nom <= @alarmes_page_end "
    "OR FchGnrl_Nom IS NULL)) AS k ON t.FchGnrl_IDDos = k.FchGnrl_IDDos "
    "ORDER BY CONCAT(t.FchGnrl_Nom), t.FchGnrl_Prenom, t.FchGnrl_IDDos LIMIT 100";

// The sort column of every row that begins with "M", through the searched
// column's index: the rows that the list of "M" sorts, read once.
const char *const ReadAllOfM = "SELECT MAX(CONCAT(%1)) FROM IndexNomPrenom "
                               "WHERE FchGnrl_NomDos LIKE 'M%'";

// The texts of the name field, one keystroke after another.
QStringList typingSequence()
{
    QStringList texts;
    const QStringList words = QString::fromLatin1(TypedWords).split(QLatin1Char(' '));
    for (int round = 0; round < TypingRounds; ++round) {
        for (const QString &word : words) {
            for (int n = 1; n <= word.size(); ++n)
                texts << word.left(n);
            for (int n = word.size() - 1; n >= 0; --n)
                texts << word.left(n);
        }
    }
    return texts;
}

// The C client's first page for the text in the field.
void clientFirstPage(CClient &client, const QString &text, Layout layout)
{
    const QByteArray condition = text.isEmpty() ? QByteArray("FchGnrl_NomDos IS NOT NULL")
                                                : "FchGnrl_NomDos LIKE "
                                                      + client.quote(text + QLatin1Char('%'));
    if (layout == Layout::SortedApart && !text.isEmpty()) {
        client.exec(QByteArray(BoundOfRows).replace("%1", condition));
        client.queryRows(QByteArray(PageOfKeys).replace("%1", condition));
        return;
    }
    const QByteArray sortColumn = layout == Layout::Own ? "FchGnrl_NomDos" : "FchGnrl_Nom";
    client.exec(QByteArray(EndOfPage).replace("%1", condition).replace("%2", sortColumn));
    client.queryRows(QByteArray(PageUpTo).replace("%1", condition).replace("%2", sortColumn));
}

// The SELECT statements the dialog's search session has sent so far.
qlonglong selectsOfSearch(Alarmedialog &window)
{
    return window.searchWorker()->run<qlonglong>([](Session &session) {
        QSqlQuery q(session.database());
        if (!q.exec(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_select'")) || !q.next())
            return qlonglong(0);
        return q.value(1).toLongLong();
    });
}

// Warns when the list does not show the rows of the text in the field.
void checkListed(Alarmedialog &window)
{
    if (window.model->shownPattern() != PatientListModel::prefixPattern(window.lineEdit->text()))
        qWarning("La liste ne montre pas les patients du texte tapé.");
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

// Selects the patient index through a table model, sorted by name and
// narrowed by the filter when there is one, and fetches every row. Returns
// the time it took.
double selectWholeIndex(QSqlTableModel &model, const QString &filter)
{
    model.setTable(QStringLiteral("IndexNomPrenom"));
    if (!filter.isEmpty())
        model.setFilter(filter);
    model.setSort(1, Qt::AscendingOrder);
    QElapsedTimer t;
    t.start();
    model.select();
    while (model.canFetchMore())
        model.fetchMore();
    return msSince(t);
}

} // namespace

double warmUp()
{
    QElapsedTimer t;
    t.start();
    auto window = std::make_unique<Alarmedialog>();
    window->show();
    settle();
    return msSince(t);
}

void measureOurs(SearchFigures &f, const ConnectionSettings &settings, const QString &database)
{
    // Opening: from building the dialog until its list has rows on screen.
    QVector<double> opens;
    for (int i = 0; i < Opens; ++i) {
        QElapsedTimer t;
        t.start();
        auto window = std::make_unique<Alarmedialog>();
        window->show();
        settle();
        const double ms = msSince(t);
        if (window->tableView->model()->rowCount() == 0)
            qWarning("La liste des patients est vide à l'ouverture.");
        opens << ms;
    }
    f.openFirstMs = opens.first();
    f.openMedianMs = Figures::median(opens);

    // Typing the prefix letter by letter and erasing it, again and again.
    {
        auto window = std::make_unique<Alarmedialog>();
        window->show();
        settle();
        const QString prefix = QString::fromLatin1(TypedPrefix);
        int typed = 0;
        while (typed < Keystrokes) {
            for (int step = 0; step < 2 * prefix.size() && typed < Keystrokes; ++step) {
                QElapsedTimer t;
                t.start();
                if (step < prefix.size())
                    QTest::keyClick(window->lineEdit, prefix.at(step).toLatin1());
                else
                    QTest::keyClick(window->lineEdit, Qt::Key_Backspace);
                settle();
                f.keystrokeMs << msSince(t);
                checkListed(*window);
                ++typed;
                if (typed == 1)
                    f.rssAfter1 = Figures::residentMiB();
                if (typed == 200)
                    f.rssAfter200 = Figures::residentMiB();
            }
        }
    }

    // The first page alone: our model against the C client, taken in turns
    // so that both see the same load of the machine.
    {
        PatientListModel model;
        CClient client(settings, database);
        QVector<double> ours, anchor;
        for (int i = 0; i < QueryRuns; ++i) {
            QElapsedTimer t;
            t.start();
            model.selectPrefix(QStringLiteral("D"));
            ours << msSince(t);
            t.start();
            client.exec(AnchorPageEnd);
            client.queryRows(AnchorFirstPage);
            anchor << msSince(t);
        }
        f.oursFirstPageMs = Figures::median(ours);
        f.anchorFirstPageMs = Figures::median(anchor);
    }

    // Scrolling down: each page starts after the last row listed.
    {
        PatientListModel model;
        QVector<double> pages;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 0)
                model.selectAll();
            else
                model.selectPrefix(QStringLiteral("D"));
            for (int i = 0; i < 50 && model.canFetchMore(); ++i) {
                QElapsedTimer t;
                t.start();
                model.fetchMore();
                pages << msSince(t);
            }
        }
        f.nextPageMs = Figures::median(pages);
    }
}

double percentile(QVector<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int at = qBound(0, int(std::ceil(share * values.size())) - 1, int(values.size()) - 1);
    return values.at(at);
}

void measureTyping(TypingFigures &f, const ConnectionSettings &settings, const QString &database,
                   Layout layout)
{
    auto window = std::make_unique<Alarmedialog>();
    window->show();
    settle();
    CClient client(settings, database);
    QString previous;
    for (const QString &text : typingSequence()) {
        QElapsedTimer t;
        t.start();
        if (text.size() > previous.size())
            QTest::keyClick(window->lineEdit, text.back().toLatin1());
        else
            QTest::keyClick(window->lineEdit, Qt::Key_Backspace);
        settle();
        f.oursMs << msSince(t);
        checkListed(*window);
        if (window->lineEdit->text() != text)
            qWarning("Le champ du nom ne tient pas le texte tapé.");
        previous = text;
        t.start();
        clientFirstPage(client, text, layout);
        f.clientMs << msSince(t);
    }
    {
        PatientListModel model;
        model.selectPrefix(QStringLiteral("M"));
        for (int i = 0; i < 20 && model.canFetchMore(); ++i) {
            QElapsedTimer t;
            t.start();
            model.fetchMore();
            f.nextPageMs << msSince(t);
        }
    }
    typeWordsQuickly(f, *window);
    const QByteArray sortColumn = layout == Layout::Own ? "FchGnrl_NomDos" : "FchGnrl_Nom";
    QVector<double> reads;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        client.scalar(QByteArray(ReadAllOfM).replace("%1", sortColumn));
        reads << msSince(t);
    }
    f.readAllOfMMs = Figures::median(reads);
}

void typeWordsQuickly(TypingFigures &f, Alarmedialog &window)
{
    const QStringList words = QString::fromLatin1(TypedWords).split(QLatin1Char(' '));
    for (int round = 0; round < TypingRounds; ++round) {
        for (const QString &word : words) {
            window.lineEdit->clear();
            settle();
            const qlonglong before = selectsOfSearch(window);
            // Each key posted as the user's: one that comes while a list is
            // read is taken by the field at once.
            int posted = 0;
            QElapsedTimer sinceLast;
            QTimer keys;
            QObject::connect(&keys, &QTimer::timeout, [&] {
                if (posted == word.size())
                    return;
                const QString key = word.mid(posted, 1);
                QCoreApplication::postEvent(window.lineEdit,
                                            new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown,
                                                          Qt::NoModifier, key));
                QCoreApplication::postEvent(window.lineEdit,
                                            new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown,
                                                          Qt::NoModifier, key));
                if (++posted == word.size())
                    sinceLast.start();
            });
            keys.start(BurstKeyMs);
            const QString pattern = PatientListModel::prefixPattern(word);
            QElapsedTimer guard;
            guard.start();
            while ((posted < word.size() || window.model->shownPattern() != pattern)
                   && guard.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            f.burstMs << msSince(sinceLast);
            if (window.lineEdit->text() != word)
                qWarning("Le champ du nom ne tient pas le mot tapé.");
            checkListed(window);
            // A page is two statements.
            f.burstReads << double(selectsOfSearch(window) - before) / 2;
        }
    }
}

void measureTableModel(SearchFigures &f)
{
    QSqlDatabase db = Session::program().database();
    QSqlField field =
        db.record(QStringLiteral("IndexNomPrenom")).field(QStringLiteral("FchGnrl_NomDos"));
    field.setValue(QStringLiteral("D%"));
    QSqlDriver *driver = db.driver();
    const QString filter = QStringLiteral("FchGnrl_NomDos LIKE ") + driver->formatValue(field);
    {
        QSqlTableModel model(nullptr, db);
        f.tableModelPrefixMs = selectWholeIndex(model, filter);
        f.prefixRows = model.rowCount();
    }
    {
        QSqlTableModel model(nullptr, db);
        f.tableModelAllMs = selectWholeIndex(model, QString());
        f.tableModelAllRss = Figures::residentMiB();
    }
}

} // namespace SearchBench
