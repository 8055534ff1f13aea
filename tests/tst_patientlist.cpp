// SPDX-License-Identifier: GPL-3.0-or-later

#include <QLineEdit>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QTableView>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/patientlistmodel.h"
#include "shared/logging.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"

// The paged patient list against a real server: whatever the filter, fetching
// page after page must give exactly the rows, in exactly the order, of the
// whole sorted query, while the first select reads one page only.
class TestPatientList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots. The rows it inserts serve the whole run, so a
    // test that changes the table has to put back what later tests read.
    void initTestCase();
    // Qt Test pairs a slot with the one of the same name ending in _data: that one fills the table
    // of cases, then the test runs once per row and picks up its values with QFETCH.
    void sameRowsAndOrderAsTheServer_data();
    void sameRowsAndOrderAsTheServer();
    void sortedOnAnotherColumnThanTheSearchedOne_data();
    void sortedOnAnotherColumnThanTheSearchedOne();
    void sortColumnRenamedWhileListed();
    void pageBoundaries_data();
    void pageBoundaries();
    void listsSharingAnIndex();
    void columnsHeadersAndText();
    void readOnly();
    void theViewFetchesAsItScrolls();
    void theEntryDialogListsAPageAtATime();
    void failedSelectLeavesTheListEmpty();
    // Slots run in the order they are declared. This one drops FchGnrl_DateNais and adds it back
    // empty, so a test that reads birth dates belongs above it.
    void columnDroppedWhileListed();

private:
    // Every row the model can give, fetching until it has no more.
    static QStringList fetchAll(PatientListModel &model);
    // The identifiers of the whole sorted result, as the server gives it.
    static QStringList serverOrder(const QString *prefix);
};

namespace {

// Family names of the fixture. Groups larger than a page, ties that are
// equal only under the column's collation (case, accents, trailing
// spaces), NULLs, apostrophes and the LIKE wildcards as characters.
struct Group
{
    // A QVariant rather than a QString, so that a family name can be absent: the default QVariant
    // is bound as SQL NULL, while the group with an empty, non-null QString is stored as an empty
    // name. The two behave differently under LIKE.
    QVariant familyName;
    int count;
};

// The counts expected by the tests are sums over these groups. A group added or resized here
// changes them: a new name in D, for instance, also has to be added to the "one letter" case.
const QList<Group> &fixture()
{
    // Built at the first call and kept, so the returned reference stays valid for the whole run.
    static const QList<Group> groups = {
        {QVariant(), PatientListModel::PageSize + 30},
        {QStringLiteral("Durand"), 90},
        {QStringLiteral("DURAND"), 40},
        {QStringLiteral("durand "), 30},
        {QStringLiteral("Dürand"), 20},
        {QStringLiteral("D'Almeida"), 3},
        {QStringLiteral("D'Artagnan"), 1},
        {QStringLiteral("Dalmas"), 2},
        {QStringLiteral("Dupont"), 5},
        {QStringLiteral("Du Bellay"), 2},
        {QStringLiteral("100% Martin"), 1},
        {QStringLiteral("Le_Goff"), 2},
        {QStringLiteral("Legoff"), 2},
        {QStringLiteral("Martin"), 7},
        {QStringLiteral("Éluard"), 2},
        {QStringLiteral("Eluard"), 2},
        {QString(QLatin1String("")), 3},
        {QStringLiteral("Zola"), 1},
        {QStringLiteral("Back\\slash"), 2},
        {QStringLiteral("Backslash"), 1},
    };
    return groups;
}

// Prefixes of which exactly one, two and three pages match, and one page
// and a row: "P1", "P2", "P3", "Q".
const int ExactPages[] = {1, 2, 3};

// The pattern the list must use for a typed prefix: a backslash stands for
// itself, the wildcards keep their meaning.
QString likePattern(const QString &prefix)
{
    // Typed text ending in one backslash, as in Back\, becomes Back\\%: LIKE reads the doubled
    // backslash as one literal backslash, then any run of characters. Left single, the backslash
    // would escape the final % and the pattern would no longer be a prefix search. % and _ are
    // left as typed.
    QString p = prefix;
    p.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return p + QLatin1Char('%');
}

} // namespace

void TestPatientList::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("patientlist"), false);
    QVERIFY(TestDb::openProgram());

    // Identifiers are given in an order unrelated to the names, so that the
    // tie-breakers are visible.
    QStringList ids;
    // Runs parallel to ids: entry i of both lists makes row i, so each loop below must append to
    // both.
    QVariantList familyNames;
    int n = 0;
    for (const Group &g : fixture()) {
        for (int i = 0; i < g.count; ++i) {
            // The first part scatters the identifiers: n = 1 gives 07919-1 and n = 2 gives
            // 05831-2, so insertion order and identifier order differ. The suffix n keeps each
            // identifier distinct whatever the first part is. Zero padding makes the text sort
            // like the number.
            ids << QStringLiteral("%1-%2").arg((n * 7919) % 10007, 5, 10, QLatin1Char('0')).arg(n);
            familyNames << g.familyName;
            ++n;
        }
    }
    // Identifiers here start with p and the page count, as in p2-0000, so they cannot collide with
    // the numeric ones above. No fixture name starts with P, which keeps the number of matches for
    // P1, P2 and P3 an exact multiple of the page.
    for (int pages : ExactPages) {
        for (int i = 0; i < pages * PatientListModel::PageSize; ++i) {
            ids << QStringLiteral("p%1-%2").arg(pages).arg(i, 4, 10, QLatin1Char('0'));
            familyNames << QStringLiteral("P%1 patient").arg(pages);
        }
    }
    // The bound is inclusive: rows 0 to PageSize make PageSize + 1, one page and a single row left
    // for the second.
    for (int i = 0; i <= PatientListModel::PageSize; ++i) {
        ids << QStringLiteral("q%1").arg(i, 4, 10, QLatin1Char('0'));
        familyNames << QStringLiteral("Q");
    }

    // Each row binds four values, so a full batch sends 800 in one statement. Batching saves a
    // round trip per row without building one statement for the whole fixture.
    const int batch = 200;
    for (int start = 0; start < ids.size(); start += batch) {
        QStringList tuples;
        QVariantList values;
        for (int i = start; i < qMin(start + batch, int(ids.size())); ++i) {
            // The type is the literal 'P', not a bound value. The four placeholders take
            // identifier, family name, first name and birth date, in the order in which values is
            // filled below.
            tuples << QStringLiteral("(?, ?, ?, 'P', ?)");
            // Few first names, some NULL, some equal by collation only:
            // homonyms with ties across pages.
            const QVariant firstName = i % 5 == 0
                                           ? QVariant()
                                           : QVariant((i % 11 == 0 ? QStringLiteral("PRENOM %1")
                                                                   : QStringLiteral("Prénom %1"))
                                                          .arg(i % 7));
            // Rows whose index divides by 3 have no birth date; the others get a day from 01 to
            // 28, which is valid in January. For the first names, row 4 gets "Prénom 4" and row 11
            // gets "PRENOM 4": different text, but a tie where the collation folds case and
            // accents, left to the identifier to settle.
            values << ids.at(i) << familyNames.at(i) << firstName
                   << (i % 3 ? QVariant(
                           QStringLiteral("1970-01-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')))
                             : QVariant());
        }
        TestDb::exec(QStringLiteral("INSERT INTO IndexNomPrenom (FchGnrl_IDDos, FchGnrl_NomDos, "
                                    "FchGnrl_Prenom, FchGnrl_Type, FchGnrl_DateNais) VALUES ")
                         + tuples.join(QLatin1String(", ")),
                     values);
    }
}

QStringList TestPatientList::fetchAll(PatientListModel &model)
{
    // Bounds the loop at 1000 fetches: a model that went on announcing rows without delivering
    // them would fail the comparison that follows instead of hanging the run.
    int guard = 0;
    while (model.canFetchMore() && guard++ < 1000)
        model.fetchMore();
    // Read only after the last fetch, so the list covers the first page and those appended after
    // it, in row order.
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row, PatientIndex::IdColumn)).toString();
    return ids;
}

// A null pointer asks for the whole index, NULL names included. An empty prefix is another
// question: it gives LIKE '%', which no NULL name satisfies. Callers must therefore pass nullptr,
// not an empty string, for the unfiltered list.
QStringList TestPatientList::serverOrder(const QString *prefix)
{
    // Reads through the test's own admin connection, in a single statement without pages, so the
    // reference result owes nothing to the model's paging.
    QSqlQuery q(TestDb::admin());
    if (prefix) {
        q.prepare(QStringLiteral("SELECT FchGnrl_IDDos FROM IndexNomPrenom WHERE FchGnrl_NomDos "
                                 "LIKE ? ORDER BY FchGnrl_NomDos, FchGnrl_Prenom, FchGnrl_IDDos"));
        // The identifier closes the sort, so rows with equal family and first names still have one
        // definite order to compare with.
        q.addBindValue(likePattern(*prefix));
    } else {
        q.prepare(QStringLiteral("SELECT FchGnrl_IDDos FROM IndexNomPrenom "
                                 "ORDER BY FchGnrl_NomDos, FchGnrl_Prenom, FchGnrl_IDDos"));
    }
    // A helper that returns a value cannot use QVERIFY, which returns from the function without
    // one; qFatal ends the run with the server's message.
    if (!q.exec())
        qFatal("%s", qUtf8Printable(q.lastError().text()));
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

// The expected counts are worked out from the fixture, apart from the server's total, so that a
// pattern wrong in the same way in the model and in serverOrder would still show.
void TestPatientList::sameRowsAndOrderAsTheServer_data()
{
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("expected");

    const int nulls = PatientListModel::PageSize + 30;
    // The four spellings of Durand, 180 rows in all, which count as one name under the column's
    // collation: case, accent and trailing space do not separate them.
    const int durands = 90 + 40 + 30 + 20;
    const int all = serverOrder(nullptr).size();
    QTest::newRow("whole index, NULL names first") << false << QString() << all;
    // NULL LIKE '%' yields NULL, not true, so the rows without a name drop out as soon as any
    // pattern is applied, even an empty prefix.
    QTest::newRow("erased field: no NULL name") << true << QString() << all - nulls;
    QTest::newRow("ties across pages, equal by collation")
        << true << QStringLiteral("durand") << durands;
    // 180 Durand, 3 D'Almeida, 1 D'Artagnan, 2 Dalmas, 5 Dupont and 2 Du Bellay: 193 rows.
    QTest::newRow("one letter") << true << QStringLiteral("D") << durands + 3 + 1 + 2 + 5 + 2;
    QTest::newRow("apostrophe") << true << QStringLiteral("D'A") << 4;
    QTest::newRow("apostrophe alone") << true << QStringLiteral("D'") << 4;
    QTest::newRow("space") << true << QStringLiteral("Du B") << 2;
    QTest::newRow("percent is any run") << true << QStringLiteral("%rand") << durands;
    QTest::newRow("percent alone") << true << QStringLiteral("%") << all - nulls;
    // The underscore matches any one character, so the 2 Legoff come along with the 2 Le_Goff.
    // Taken literally, it would find 2 rows.
    QTest::newRow("underscore is any one") << true << QStringLiteral("Le_") << 2 + 2;
    QTest::newRow("accent by collation") << true << QStringLiteral("El") << 4;
    // The C++ literal holds one backslash. Two rows, Back\slash, match; Backslash has an s in that
    // place and stays out.
    QTest::newRow("backslash is a character") << true << QStringLiteral("Back\\") << 2;
    QTest::newRow("no match") << true << QStringLiteral("Xyz") << 0;
}

void TestPatientList::sameRowsAndOrderAsTheServer()
{
    QFETCH(bool, filtered);
    QFETCH(QString, prefix);
    QFETCH(int, expected);

    PatientListModel model;
    QVERIFY(filtered ? model.selectPrefix(prefix) : model.selectAll());
    // The first select reads one page, never the whole result.
    QCOMPARE(model.rowCount(), qMin(expected, int(PatientListModel::PageSize)));

    const QStringList ids = fetchAll(model);
    QCOMPARE(ids.size(), expected);
    // Compares identifiers position by position, so a row skipped, repeated or swapped at a page
    // boundary fails even when the total is right.
    QCOMPARE(ids, serverOrder(filtered ? &prefix : nullptr));
    QVERIFY(!model.canFetchMore());
}

void TestPatientList::sortedOnAnotherColumnThanTheSearchedOne_data()
{
    QTest::addColumn<bool>("capitals");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("prefix");
    const struct
    {
        const char *name;
        bool filtered;
        const char *prefix;
    } patterns[] = {
        {"whole index", false, ""},          {"erased field", true, ""},
        {"one letter", true, "D"},           {"homonyms, ties across pages", true, "durand"},
        {"accent by collation", true, "Dü"}, {"accented capital", true, "Él"},
        {"apostrophe", true, "D'A"},         {"percent inside", true, "%rand"},
        {"percent alone", true, "%"},        {"underscore", true, "Le_"},
        {"backslash", true, "Back\\"},       {"three pages", true, "P3"},
        {"a page and a row", true, "Q"},     {"no match", true, "Xyz"},
    };
    // The sort column in two forms: the name turned round, whose order has
    // nothing to do with the searched one's; and the name in capitals, first
    // name third as on a host's index, with no name on three pages of rows
    // that match and a name where the searched one is NULL.
    for (const bool capitals : {false, true}) {
        // Fourteen patterns in two forms give 28 cases, and the test alters and restores the table
        // for each of them.
        for (const auto &p : patterns) {
            QTest::addRow("%s, %s", capitals ? "capitals" : "turned round", p.name)
                << capitals << p.filtered << QString::fromUtf8(p.prefix);
        }
    }
}

void TestPatientList::sortedOnAnotherColumnThanTheSearchedOne()
{
    // A host index whose second column, the list's order, is not the
    // searched FchGnrl_NomDos: the rows and their order are the server's
    // for that column, whatever statements the pages use.
    QFETCH(bool, capitals);
    QFETCH(bool, filtered);
    QFETCH(QString, prefix);
    // AFTER FchGnrl_IDDos makes the new column the second one, the place from which the list takes
    // its order. The search still goes by FchGnrl_NomDos, now further right.
    TestDb::exec(QStringLiteral(
        "ALTER TABLE IndexNomPrenom ADD COLUMN FchGnrl_Nom VARCHAR(80) NULL AFTER FchGnrl_IDDos, "
        "ADD INDEX idx_nom (FchGnrl_Nom)"));
    // Runs on leaving the function, including the early return of a failed check. It also moves
    // FchGnrl_Prenom back behind FchGnrl_NomDos, without which columnsHeadersAndText would find
    // the columns in another order.
    const auto restore = qScopeGuard([] {
        TestDb::exec(QStringLiteral("ALTER TABLE IndexNomPrenom DROP COLUMN FchGnrl_Nom, "
                                    "MODIFY FchGnrl_Prenom VARCHAR(80) NULL AFTER FchGnrl_NomDos"));
    });
    // The list breaks ties on the column in third place. With only the new column inserted that is
    // FchGnrl_NomDos; once the first name has been moved up, it is FchGnrl_Prenom.
    QString third = QStringLiteral("FchGnrl_NomDos");
    if (capitals) {
        TestDb::exec(QStringLiteral(
            "ALTER TABLE IndexNomPrenom MODIFY FchGnrl_Prenom VARCHAR(80) NULL AFTER FchGnrl_Nom"));
        // For P3 the sort column is NULL on three whole pages, so the order inside them rests on
        // first name and identifier, and a page must continue after a row whose sort value is
        // NULL. The reverse case, a sort value beside a NULL searched name, is the 'Anonyme' rows.
        TestDb::exec(QStringLiteral(
            "UPDATE IndexNomPrenom SET FchGnrl_Nom = CASE WHEN FchGnrl_NomDos IS NULL THEN "
            "'Anonyme' WHEN FchGnrl_NomDos LIKE 'P3%' THEN NULL ELSE UPPER(FchGnrl_NomDos) END"));
        third = QStringLiteral("FchGnrl_Prenom");
    } else {
        // Moves the first letter to the end: Dupont sorts as upontD. Names sharing a prefix are
        // then spread by their second letter. A NULL name stays NULL, since CONCAT with a NULL
        // gives NULL.
        TestDb::exec(
            QStringLiteral("UPDATE IndexNomPrenom SET FchGnrl_Nom = "
                           "CONCAT(SUBSTRING(FchGnrl_NomDos, 2), LEFT(FchGnrl_NomDos, 1))"));
    }
    PatientListModel model;
    QVERIFY(filtered ? model.selectPrefix(prefix) : model.selectAll());
    const QStringList ids = fetchAll(model);
    QSqlQuery q(TestDb::admin());
    q.prepare(
        QStringLiteral("SELECT FchGnrl_IDDos FROM IndexNomPrenom%1 ORDER BY FchGnrl_Nom, "
                       "%2, FchGnrl_IDDos")
            .arg(filtered ? QStringLiteral(" WHERE FchGnrl_NomDos LIKE ?") : QString(), third));
    if (filtered)
        q.addBindValue(likePattern(prefix));
    QVERIFY(q.exec());
    QStringList expected;
    while (q.next())
        expected << q.value(0).toString();
    // Only the Xyz pattern may select nothing. Without this check, two empty lists would compare
    // equal and a case could pass without testing any row.
    QCOMPARE(expected.isEmpty(), prefix == QLatin1String("Xyz"));
    QCOMPARE(ids, expected);
}

void TestPatientList::sortColumnRenamedWhileListed()
{
    // The pages of an index sorted apart name its columns: once the host
    // renames one, a search fails, and the next one reads the columns again.
    auto index = QSharedPointer<PatientIndex>::create();
    TestDb::exec(QStringLiteral(
        "ALTER TABLE IndexNomPrenom ADD COLUMN FchGnrl_Nom VARCHAR(80) NULL AFTER FchGnrl_IDDos, "
        "ADD INDEX idx_nom (FchGnrl_Nom)"));
    bool renamed = false;
    // Captures the flag by reference, because the column to drop is named differently before and
    // after the rename; the value is read when the guard runs, not here.
    const auto restore = qScopeGuard([&renamed] {
        TestDb::exec(
            QStringLiteral("ALTER TABLE IndexNomPrenom DROP COLUMN %1")
                .arg(renamed ? QStringLiteral("FchGnrl_NomTri") : QStringLiteral("FchGnrl_Nom")));
    });
    TestDb::exec(QStringLiteral("UPDATE IndexNomPrenom SET FchGnrl_Nom = UPPER(FchGnrl_NomDos)"));
    {
        // This search makes the shared index read the columns under the old name, which the next
        // block needs in order to fail.
        PatientListModel model(nullptr, index);
        QVERIFY(model.selectPrefix(QStringLiteral("D")));
        QCOMPARE(model.rowCount(), int(PatientListModel::PageSize));
    }
    TestDb::exec(QStringLiteral(
        "ALTER TABLE IndexNomPrenom CHANGE FchGnrl_Nom FchGnrl_NomTri VARCHAR(80) NULL"));
    renamed = true;
    {
        // Catches what the entry program logs during the failed search, so that the test can
        // require the failure to be reported as well as returned.
        LogCatcher log(lcEntry());
        PatientListModel model(nullptr, index);
        QVERIFY(!model.selectPrefix(QStringLiteral("D")));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!log.messages().isEmpty());
    }
    PatientListModel model(nullptr, index);
    QVERIFY(model.selectPrefix(QStringLiteral("D")));
    // The header of the second column now bears the new name: the columns were read again and not
    // merely retried.
    QCOMPARE(model.headerData(PatientIndex::FamilyNameColumn, Qt::Horizontal).toString(),
             QStringLiteral("FchGnrl_NomTri"));
    QSqlQuery q(TestDb::admin());
    QVERIFY(q.exec(QStringLiteral("SELECT FchGnrl_IDDos FROM IndexNomPrenom WHERE FchGnrl_NomDos "
                                  "LIKE 'D%' ORDER BY FchGnrl_NomTri, FchGnrl_NomDos, "
                                  "FchGnrl_IDDos")));
    QStringList expected;
    while (q.next())
        expected << q.value(0).toString();
    QCOMPARE(fetchAll(model), expected);
}

void TestPatientList::pageBoundaries_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("expected");
    const int page = PatientListModel::PageSize;
    QTest::newRow("one page exactly") << QStringLiteral("P1") << page;
    QTest::newRow("two pages exactly") << QStringLiteral("P2") << 2 * page;
    QTest::newRow("three pages exactly") << QStringLiteral("P3") << 3 * page;
    QTest::newRow("one page and a row") << QStringLiteral("Q") << page + 1;
}

// A result that ends exactly on a page boundary looks, after its last full page, like one that
// goes on. Reading to the end must neither lose the extra row of Q nor add one to P1, P2 or P3.
void TestPatientList::pageBoundaries()
{
    QFETCH(QString, prefix);
    QFETCH(int, expected);
    PatientListModel model;
    QVERIFY(model.selectPrefix(prefix));
    QCOMPARE(model.rowCount(), int(PatientListModel::PageSize));
    const QStringList ids = fetchAll(model);
    QCOMPARE(ids, serverOrder(&prefix));
    QCOMPARE(ids.size(), expected);
    // A last fetch that finds nothing more ends the list without an error.
    QVERIFY(!model.lastError().isValid());
    // Asking again once the list has ended must change nothing, since a view may call fetchMore at
    // any time.
    model.fetchMore();
    QCOMPARE(model.rowCount(), expected);
}

void TestPatientList::listsSharingAnIndex()
{
    // The dialog's successive lists share their prepared statements; each
    // list pages on its own pattern and its own last row.
    auto index = QSharedPointer<PatientIndex>::create();
    // The two lists are read in turns: whole reads its first page, durand reads two, then whole
    // goes on. A pattern or last row kept in the shared index instead of the model would make one
    // continue from the other's position.
    PatientListModel whole(nullptr, index), durand(nullptr, index);
    QVERIFY(whole.selectAll());
    QVERIFY(durand.selectPrefix(QStringLiteral("durand")));
    QVERIFY(durand.canFetchMore());
    durand.fetchMore();
    const QString prefix = QStringLiteral("durand");
    QCOMPARE(fetchAll(whole), serverOrder(nullptr));
    QCOMPARE(fetchAll(durand), serverOrder(&prefix));
}

void TestPatientList::columnsHeadersAndText()
{
    PatientListModel model;
    QVERIFY(model.selectPrefix(QStringLiteral("Zola")));
    QCOMPARE(model.columnCount(), 5);
    const QStringList names = {QStringLiteral("FchGnrl_IDDos"), QStringLiteral("FchGnrl_NomDos"),
                               QStringLiteral("FchGnrl_Prenom"), QStringLiteral("FchGnrl_Type"),
                               QStringLiteral("FchGnrl_DateNais")};
    for (int c = 0; c < names.size(); ++c)
        QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), names.at(c));
    QCOMPARE(model.rowCount(), 1);

    const QString id = model.data(model.index(0, PatientIndex::IdColumn)).toString();
    const QVariant firstName =
        TestDb::scalar(QStringLiteral(
                           "SELECT FchGnrl_Prenom FROM IndexNomPrenom WHERE FchGnrl_IDDos = ?"),
                       {id});
    // Formatted by the server as text, because the model gives its cells as text too; a NULL date
    // becomes an empty string on both sides of the comparison below.
    const QVariant birthDate =
        TestDb::scalar(QStringLiteral(
                           "SELECT DATE_FORMAT(FchGnrl_DateNais, '%Y-%m-%d') FROM IndexNomPrenom "
                           "WHERE FchGnrl_IDDos = ?"),
                       {id});
    QCOMPARE(model.data(model.index(0, PatientIndex::FamilyNameColumn)),
             QVariant(QStringLiteral("Zola")));
    QCOMPARE(model.data(model.index(0, PatientIndex::FirstNameColumn)),
             QVariant(firstName.toString()));
    QCOMPARE(model.data(model.index(0, PatientIndex::UnusedColumn)), QVariant(QStringLiteral("P")));
    // Every cell is text; a NULL shows as the empty text.
    QCOMPARE(model.data(model.index(0, 4)).userType(), int(QMetaType::QString));
    QCOMPARE(model.data(model.index(0, 4)).toString(), birthDate.toString());

    // NULL names sort first, so row 0 of the whole index has no family name. Its displayed value
    // is an empty string, while the edit role gives an invalid value.
    PatientListModel all;
    QVERIFY(all.selectAll());
    QCOMPARE(all.data(all.index(0, PatientIndex::FamilyNameColumn)),
             QVariant(QString(QLatin1String(""))));
    QVERIFY(!all.data(all.index(0, PatientIndex::FamilyNameColumn), Qt::EditRole).isValid());
}

void TestPatientList::readOnly()
{
    PatientListModel model;
    QVERIFY(model.selectPrefix(QStringLiteral("Martin")));
    const QModelIndex cell = model.index(0, PatientIndex::FamilyNameColumn);
    QVERIFY(!(model.flags(cell) & Qt::ItemIsEditable));
    QVERIFY(model.flags(cell) & Qt::ItemIsSelectable);
    QVERIFY(!model.setData(cell, QStringLiteral("Changé")));
    // Counted on the server, so that a write made behind a refused setData would show. The name is
    // compared whole: "100% Martin" is not among the 7.
    QCOMPARE(TestDb::count(QStringLiteral("IndexNomPrenom"),
                           QStringLiteral("FchGnrl_NomDos = 'Martin'")),
             7);

    // Through a view: a double click opens no editor.
    QTableView view;
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Must be set before the call that triggers it. Qt prints this warning when a cell refuses
    // editing, and Qt Test fails the test if an expected message does not come, so the line is
    // itself a check.
    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    view.edit(cell);
    QVERIFY(!view.indexWidget(cell));
    QVERIFY(!view.findChild<QLineEdit *>());
}

// The proxy passes canFetchMore and fetchMore on to the model, and the view calls them when its
// scroll bar reaches the end. The test never calls fetchMore itself.
void TestPatientList::theViewFetchesAsItScrolls()
{
    PatientListModel model;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QTableView view;
    view.resize(258, 200);
    view.setModel(&proxy);
    QVERIFY(model.selectAll());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Showing the view must not pull in a second page: the rows of the first one more than fill
    // its 200 pixels.
    QCOMPARE(proxy.rowCount(), int(PatientListModel::PageSize));

    const int total = serverOrder(nullptr).size();
    // Each turn scrolls to the end of what is loaded, then lets the view handle its events. The
    // limit of 100 turns makes a list that stops growing fail on the count below instead of
    // looping.
    for (int i = 0; i < 100 && proxy.rowCount() < total; ++i) {
        view.scrollToBottom();
        QCoreApplication::processEvents();
    }
    QCOMPARE(proxy.rowCount(), total);
    QCOMPARE(proxy.data(proxy.index(total - 1, PatientIndex::IdColumn)).toString(),
             serverOrder(nullptr).constLast());
}

void TestPatientList::theEntryDialogListsAPageAtATime()
{
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.proxy->rowCount(), int(PatientListModel::PageSize));

    const QString prefix = QStringLiteral("durand");
    // The unfiltered list comes first, on the untouched field; the second pass types the prefix
    // key by key, so the dialog goes through the shorter prefixes before reaching the one
    // compared.
    for (const bool filtered : {false, true}) {
        if (filtered)
            QTest::keyClicks(d.lineEdit, prefix);
        const QStringList expected = serverOrder(filtered ? &prefix : nullptr);
        // Checked without waiting: the first page has to be there as soon as the typing returns,
        // unlike the pages after it.
        QCOMPARE(d.proxy->rowCount(), qMin(int(expected.size()), int(PatientListModel::PageSize)));
        // The next pages are read off the window's thread: each one joins
        // the list when it comes.
        for (int i = 0; i < 100 && d.proxy->rowCount() < expected.size(); ++i) {
            d.tableView->scrollToBottom();
            QCoreApplication::processEvents();
            // Waits for the page under way before scrolling again. Otherwise the 100 turns could
            // run out before the worker had delivered anything.
            QTRY_VERIFY(!d.model->isFetching());
        }
        QStringList shown;
        for (int row = 0; row < d.proxy->rowCount(); ++row)
            shown << d.proxy->data(d.proxy->index(row, PatientIndex::IdColumn)).toString();
        QCOMPARE(shown, expected);
    }
}

// The first search fills the list on purpose: after the failed one, its rows must be gone and not
// left standing under a filter they do not answer.
void TestPatientList::failedSelectLeavesTheListEmpty()
{
    PatientListModel model;
    QVERIFY(model.selectPrefix(QStringLiteral("D")));
    QVERIFY(model.rowCount() > 0);

    TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom TO IndexNomPrenom_absent"));
    LogCatcher log(lcEntry());
    // The result is kept and checked once the table has its name back, so that a wrong value does
    // not end the test with the table still renamed.
    const bool ok = model.selectPrefix(QStringLiteral("Du"));
    QVERIFY(!log.messages().isEmpty());
    TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom_absent TO IndexNomPrenom"));
    QVERIFY(!ok);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.canFetchMore());
    QVERIFY(model.lastError().isValid());

    // The next change of the field finds the table again.
    QVERIFY(model.selectPrefix(QStringLiteral("Dup")));
    // Only the 5 Dupont start with Dup; Du Bellay has a space in third place.
    QCOMPARE(model.rowCount(), 5);

    // A model that could not read the table's columns reads them later.
    TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom TO IndexNomPrenom_absent"));
    PatientListModel fresh;
    const bool freshOk = fresh.selectAll();
    // The catcher is the one set up for the first failure, so its count covers both: at least two
    // messages, not one more.
    QVERIFY(log.messages().size() >= 2);
    TestDb::exec(QStringLiteral("RENAME TABLE IndexNomPrenom_absent TO IndexNomPrenom"));
    QVERIFY(!freshOk);
    // No columns at all, not a guess at them. The same model then succeeds, which shows that a
    // failed first reading is not remembered.
    QCOMPARE(fresh.columnCount(), 0);
    QVERIFY(fresh.selectAll());
    QCOMPARE(fresh.columnCount(), 5);
}

void TestPatientList::columnDroppedWhileListed()
{
    auto index = QSharedPointer<PatientIndex>::create();
    // Both lists are opened while the table has five columns. One meets the dropped column as an
    // error, the other only after the shared index has been read again.
    PatientListModel first(nullptr, index), second(nullptr, index);
    QVERIFY(first.selectAll());
    QVERIFY(second.selectAll());
    QCOMPARE(first.columnCount(), 5);

    TestDb::exec(QStringLiteral("ALTER TABLE IndexNomPrenom DROP COLUMN FchGnrl_DateNais"));
    // The list keeps what it shows and stops fetching.
    LogCatcher log(lcEntry());
    // This fetch fails on the server. Unlike a failed select, it leaves the page already shown in
    // place and only ends the paging.
    second.fetchMore();
    QVERIFY(!log.messages().isEmpty());
    QCOMPARE(second.rowCount(), int(PatientListModel::PageSize));
    QVERIFY(!second.canFetchMore());

    // The next list reads the table's columns again; a list of the old shape
    // takes no rows of the new one.
    PatientListModel third(nullptr, index);
    QVERIFY(third.selectAll());
    QCOMPARE(third.columnCount(), 4);
    // By now the index describes four columns while this list was built on five. The fetch has to
    // add nothing, since a four-column row would leave the fifth cell without a value.
    first.fetchMore();
    QCOMPARE(first.rowCount(), int(PatientListModel::PageSize));
    QCOMPARE(first.columnCount(), 5);
    QVERIFY(!first.canFetchMore());
    // The last cell of the old shape can still be read as text, although the table no longer has
    // that column.
    QCOMPARE(first.data(first.index(PatientListModel::PageSize - 1, 4)).userType(),
             int(QMetaType::QString));

    // Gives the table its five columns again, with the date last as before. The dates themselves
    // are not restored: they are NULL on every row from here on.
    TestDb::exec(
        QStringLiteral("ALTER TABLE IndexNomPrenom ADD COLUMN FchGnrl_DateNais DATE NULL"));
}

QTEST_MAIN(TestPatientList)
#include "tst_patientlist.moc"
