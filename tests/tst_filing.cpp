// SPDX-License-Identifier: GPL-3.0-or-later

#include <QMutex>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include "alarmreader/filing.h"
#include "alarmreader/lecturedialog.h"
#include "shared/boxes.h"
#include "shared/dbworker.h"
#include "shared/fileddocument.h"
#include "shared/logging.h"
#include "shared/servererror.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"
#include "tests/support/windowwatch.h"

namespace {

// Files due alarms against a real database server and checks what the filing leaves in Alarmes,
// RubriquesBlobs and RubriquesHead. Some cases call Filing::fileDue() directly and compare its
// Summary with the tables; the others build the window, click its button and also check the boxes
// and the progress dialog. The cases share one database, which initTestCase() creates and init()
// puts back in its starting form before each data row, so a case may change engines, columns,
// indexes and triggers and need not undo them. Cases with sessions of their own open named
// connections and remove them when they end.
const QString Prefix = QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\"/></head>"
                                      "<body style=\"font-size:20pt;font-family:Arial\"><p>");
// The expected document is Prefix, the converted text, then Suffix. Both are written out here and
// not taken from FiledDocument, so a change of the wrapper there makes the comparisons fail
// instead of passing along with it.
const QString Suffix = QStringLiteral("</p></body></html>");

// Limits the search to DATABASE(), because a table of the same name in another schema of the
// server would match too. The result is compared without regard to case in setEngine().
QString engineOf(const QString &table)
{
    return TestDb::scalar(QStringLiteral("SELECT ENGINE FROM information_schema.TABLES "
                                         "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?"),
                          {table})
        .toString();
}

// Compares first because ALTER TABLE ... ENGINE rebuilds the table even when the engine is already
// the one asked for, and init() comes through here three times before every data row. Table and
// engine names cannot be bound as values, so they are put into the statement's text.
void setEngine(const QString &table, const QString &engine)
{
    if (engineOf(table).compare(engine, Qt::CaseInsensitive) != 0)
        TestDb::exec(QStringLiteral("ALTER TABLE %1 ENGINE=%2").arg(table, engine));
}

// Refuses, from a trigger, the statement of one step for one patient.
void refuse(const QString &step, const QString &patient)
{
    QString table;
    QString when;
    // The claim marks a row that exists, so its trigger is on UPDATE; the body and the header are
    // new rows, so theirs are on INSERT. A step that is neither "claim" nor "body" is taken for
    // the header.
    if (step == QLatin1String("claim")) {
        table = QStringLiteral("Alarmes");
        when = QStringLiteral("BEFORE UPDATE");
    } else if (step == QLatin1String("body")) {
        table = QStringLiteral("RubriquesBlobs");
        when = QStringLiteral("BEFORE INSERT");
    } else {
        table = QStringLiteral("RubriquesHead");
        when = QStringLiteral("BEFORE INSERT");
    }
    const QString column = table == QLatin1String("Alarmes") ? QStringLiteral("Alarm_IDDos")
                                                             : QStringLiteral("RbDate_IDDos");
    // SQLSTATE 45000 is the state for errors raised by a user's own SQL. The message carries the
    // step but not the patient, e.g. "entrée refusée par le test (header)", so a log line quoting
    // it does not by itself reveal an identifier. The trigger's name is fixed, so one refusal can
    // be in place at a time. The patient goes between quotes as it stands and must contain none.
    TestDb::exec(QStringLiteral("CREATE TRIGGER refus_test %1 ON %2 FOR EACH ROW BEGIN "
                                "IF NEW.%3 = '%4' THEN SIGNAL SQLSTATE '45000' "
                                "SET MESSAGE_TEXT = 'entrée refusée par le test (%5)'; END IF; END")
                     .arg(when, table, column, patient, step));
}

// Problems of the record tables: a body without exactly one header, a header
// without its body, or a header whose patient differs from its body's.
QString orphans()
{
    QStringList problems;
    // The test is "<> 1" and not "= 0", so a body with two headers counts as a problem just as one
    // without any does.
    const int bodiesWithoutOne =
        TestDb::scalar(
            QStringLiteral(
                "SELECT COUNT(*) FROM RubriquesBlobs b WHERE (SELECT COUNT(*) FROM RubriquesHead h "
                "WHERE h.RbDate_RefBlobs_Primkey = b.RbDate_PrimKey) <> 1"))
            .toInt();
    if (bodiesWithoutOne)
        problems << QStringLiteral("%1 corps sans exactement une entête").arg(bodiesWithoutOne);
    // The comparison <=> treats NULL as a value. With a body of 'P1' and a header whose patient is
    // NULL it gives 0, and NOT makes that a problem; a plain "=" would give NULL and the row would
    // go uncounted. A header whose reference is NULL joins no body and is counted by the first
    // condition.
    const int headersWithout =
        TestDb::scalar(
            QStringLiteral(
                "SELECT COUNT(*) FROM RubriquesHead h LEFT JOIN RubriquesBlobs b "
                "ON b.RbDate_PrimKey = h.RbDate_RefBlobs_Primkey "
                "WHERE b.RbDate_PrimKey IS NULL OR NOT (b.RbDate_IDDos <=> h.RbDate_IDDos)"))
            .toInt();
    if (headersWithout)
        problems << QStringLiteral("%1 entêtes sans leur corps").arg(headersWithout);
    // Empty when the tables agree, so cases compare the result with QString() and a failure prints
    // which problem was found and how many times. The lone 'decoy' header of rowsWritten() would
    // be reported here, so that case does not call this.
    return problems.join(QStringLiteral(", "));
}

// Counts headers only. Whether each of them has its body is the business of orphans().
int entriesOf(const QString &patient)
{
    return TestDb::count(QStringLiteral("RubriquesHead"), QStringLiteral("RbDate_IDDos = ?"),
                         {patient});
}

// The column is a BLOB, so the value comes as bytes and is decoded here as UTF-8. The query gives
// no order, so it suits patients with a single body, as in the cases that call it.
QString documentOf(const QString &patient)
{
    return QString::fromUtf8(
        TestDb::scalar(QStringLiteral(
                           "SELECT RbDate_DataRub FROM RubriquesBlobs WHERE RbDate_IDDos = ?"),
                       {patient})
            .toByteArray());
}

// A filed flag as text, "NULL" for NULL.
QString flagText(const QVariant &flag)
{
    // toInt() gives 0 for a NULL as well, so without the first test an alarm never marked and one
    // marked 0 would look alike, and a case could not tell that a mark was left untouched.
    return flag.isNull() ? QStringLiteral("NULL") : QString::number(flag.toInt());
}

QString flagOf(qlonglong key)
{
    return flagText(
        TestDb::scalar(QStringLiteral("SELECT Alarm_valid FROM Alarmes WHERE ID_Primkey = ?"),
                       {key}));
}

// Shorthand for the cases that need neither a connection of their own nor the progress callback.
Filing::Summary fileDue()
{
    return Filing().fileDue();
}

// The message for checks that join several conditions: on failure it shows all these counts, where
// the condition alone would not say which part was wrong. The error text is substituted last, so a
// "%1" inside it is not taken for a placeholder.
QString describe(const Filing::Summary &b)
{
    return QStringLiteral("due %1 filed %2 skipped %3 failed %4 maybe %5 readFailed %6 "
                          "lost %7 : %8")
        .arg(b.due)
        .arg(b.filed)
        .arg(b.skipped)
        .arg(b.failed)
        .arg(b.maybeFiled)
        .arg(b.readFailed)
        .arg(b.sessionLost)
        .arg(b.firstError.text());
}

} // namespace

// Filing due alarms into the records, on a real server.
class TestFiling : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the cases. The cases then run in the order they are declared,
    // and a slot ending in _data supplies the rows of the case with the same name.
    void initTestCase();
    // Called again for each data row and not just for each case, so two rows of one case do not
    // see each other's alarms either.
    void init();

    void storedDocument_data();
    void storedDocument();
    void rowsWritten_data();
    void rowsWritten();
    void whichAlarmsAreFiled_data();
    void whichAlarmsAreFiled();
    void documentReadsAsTyped_data();
    void documentReadsAsTyped();
    void markupStillRenders();
    void laterAlarmIsFiledOnItsOwnDay();
    void marksAndDaysDecideAsBefore_data();
    void marksAndDaysDecideAsBefore();
    void noDueAlarm();
    void failureLeavesAlarmUnfiled_data();
    void failureLeavesAlarmUnfiled();
    void unreadableAlarms();
    void lostSessionStopsTheWalk_data();
    void lostSessionStopsTheWalk();
    void filedAsItStandsAtItsClaim_data();
    void filedAsItStandsAtItsClaim();
    void concurrentReaders_data();
    void concurrentReaders();
    void deadlockVictimIsSentAgain();
    void repeatedConflictsCountAsFailure();
    void lockedAlarmWaitsAlone();

    // The cases from here on go through the Lecturalarme window and its buttons; those above call
    // the filing directly.
    void fermerFilesThenCloses();
    void titleBarCloseFilesNothing();
    void incompleteBox_data();
    void incompleteBox();
    void progressOnlyWhenSlow_data();
    void progressOnlyWhenSlow();
    void lostSessionMidFiling_data();
    void lostSessionMidFiling();
    void tooLargeAlarmIsRefusedAlone();
    void noOtherActionWhileFiling();
    void windowAnswersWhileFilingWaits();
    void bodyKeyNotGivenByServer_data();
    void bodyKeyNotGivenByServer();
};

void TestFiling::initTestCase()
{
    // Comes first because the next two calls need the server. A skip in initTestCase() makes Qt
    // Test pass over the cases, so they do not check for a server themselves.
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("filing"));
    QVERIFY(TestDb::openProgram());
}

void TestFiling::init()
{
    // The cleaning is done before a case and not after it, because a failed QVERIFY or QCOMPARE
    // returns at once and would jump over anything at its end. The triggers go first, so that none
    // of them acts on the statements below.
    TestDb::exec(QStringLiteral("DROP TRIGGER IF EXISTS refus_test"));
    TestDb::exec(QStringLiteral("DROP TRIGGER IF EXISTS ralenti_test"));
    // The name cle_test is used for both a trigger and a table, hence two drops. The trigger's
    // body reads and updates the table.
    TestDb::exec(QStringLiteral("DROP TRIGGER IF EXISTS cle_test"));
    TestDb::exec(QStringLiteral("DROP TABLE IF EXISTS cle_test"));
    // bodyKeyNotGivenByServer() takes the AUTO_INCREMENT away from this key. It is given back only
    // when missing, which spares an ALTER TABLE before every other row.
    if (!TestDb::scalar(QStringLiteral("SELECT EXTRA FROM information_schema.COLUMNS WHERE "
                                       "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                                       "'RubriquesBlobs' AND COLUMN_NAME = 'RbDate_PrimKey'"))
             .toString()
             .contains(QLatin1String("auto_increment"))) {
        TestDb::exec(QStringLiteral(
            "ALTER TABLE RubriquesBlobs MODIFY RbDate_PrimKey BIGINT NOT NULL AUTO_INCREMENT"));
    }
    // Left by the "with the indexes" row of marksAndDaysDecideAsBefore(); the other cases run
    // without these two indexes.
    TestDb::exec(QStringLiteral("DROP INDEX IF EXISTS Alarm_valid_Date ON Alarmes"));
    TestDb::exec(QStringLiteral("DROP INDEX IF EXISTS Alarm_IDDos ON Alarmes"));
    for (const QString &table : {QStringLiteral("Alarmes"), QStringLiteral("RubriquesBlobs"),
                                 QStringLiteral("RubriquesHead")}) {
        // The engine is put right before the rows are deleted. Deleting rows is no promise that
        // the keys start again at 1, so cases keep the key that insertAlarm() returns or read it
        // from the table.
        setEngine(table, QStringLiteral("InnoDB"));
        TestDb::exec(QStringLiteral("DELETE FROM ") + table);
    }
    const QString bodyType =
        TestDb::scalar(
            QStringLiteral(
                "SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                "AND TABLE_NAME = 'RubriquesBlobs' AND COLUMN_NAME = 'RbDate_DataRub'"))
            .toString();
    // The "too long" rows of failureLeavesAlarmUnfiled() narrow this column to BLOB. A case that
    // stopped before widening it again would otherwise leave the limit in place for the next ones.
    if (bodyType.compare(QLatin1String("longblob"), Qt::CaseInsensitive) != 0)
        TestDb::exec(
            QStringLiteral("ALTER TABLE RubriquesBlobs MODIFY RbDate_DataRub LONGBLOB NULL"));
}

void TestFiling::storedDocument_data()
{
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QString>("stored");
    // The literals are UTF-8 bytes, so accents, Greek, Cyrillic, Chinese and Hebrew letters must
    // be decoded explicitly before they are compared.
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("plain") << QVariant(s("rappeler le patient")) << s("rappeler le patient");
    QTest::newRow("line feed") << QVariant(s("un\ndeux")) << s("un<br/>deux");
    // Only the line feed becomes a tag. In "un\r\ndeux" the CR stays where it was, which gives
    // "un", CR, "<br/>", "deux".
    QTest::newRow("CR LF keeps the CR") << QVariant(s("un\r\ndeux")) << s("un\r<br/>deux");
    QTest::newRow("several, untrimmed")
        << QVariant(s("\n  a\n\nb  \n")) << s("<br/>  a<br/><br/>b  <br/>");
    QTest::newRow("backslash n stays") << QVariant(s("c:\\new\\n")) << s("c:\\new\\n");
    // QString(QLatin1String("")) is empty but not null, unlike QString(), so this row stores an
    // empty text and the next one a NULL. Both give a document with nothing between Prefix and
    // Suffix, yet the alarm must keep the one it had.
    QTest::newRow("empty") << QVariant(QString(QLatin1String(""))) << QString();
    QTest::newRow("NULL") << QVariant() << QString();
    QTest::newRow("markup stays markup")
        << QVariant(s("<b>gras</b> &amp; <i>x</i>")) << s("<b>gras</b> &amp; <i>x</i>");
    // A "<" that opens no tag is escaped: here a digit follows it, in the next row a space. The
    // "<b>" of the row above is kept as markup, and a ">" is left as it is, as "créat>100" shows.
    QTest::newRow("lone less-than")
        << QVariant(s("TA<140/90 à contrôler")) << s("TA&lt;140/90 à contrôler");
    QTest::newRow("spaced less-than")
        << QVariant(s("HbA1c < 7 % ; créat>100")) << s("HbA1c &lt; 7 % ; créat>100");
    // An ampersand is kept only when it begins a complete reference. "&#;" has no number and "&x"
    // no semicolon, so both become "&amp;" plus the rest, while the named, decimal and hexadecimal
    // references of the next row stay untouched.
    QTest::newRow("lone ampersands")
        << QVariant(s("R&D, Q & R, &#; &x")) << s("R&amp;D, Q &amp; R, &amp;#; &amp;x");
    QTest::newRow("entities and comments stay")
        << QVariant(s("&eacute;&#233;&#xE9; <!-- c --> <?p?>"))
        << s("&eacute;&#233;&#xE9; <!-- c --> <?p?>");
    // These characters mean something in SQL but nothing in the document. They must come back
    // unchanged, neither doubled nor stripped, which shows that the text travels as a value and
    // not as part of a statement.
    QTest::newRow("apostrophes and backslashes")
        << QVariant(s("l'oreille d\\'Aude \\\\ ''")) << s("l'oreille d\\'Aude \\\\ ''");
    QTest::newRow("quotes and SQL")
        << QVariant(s("\"x\"'); DELETE FROM Alarmes; --")) << s("\"x\"'); DELETE FROM Alarmes; --");
    QTest::newRow("non-Latin letters")
        << QVariant(s("Ελένη Чехов 李小龍 עברית é")) << s("Ελένη Чехов 李小龍 עברית é");
}

void TestFiling::storedDocument()
{
    QFETCH(QVariant, text);
    QFETCH(QString, stored);
    // Pins the lengths of the two expected strings, so that an accidental edit of the constants at
    // the top is caught here and not mistaken for a fault of the filing.
    QCOMPARE(Prefix.size(), 105);
    QCOMPARE(Suffix.size(), 18);
    const qlonglong key = TestDb::insertAlarm(text, TestDb::day(0), QStringLiteral("N"),
                                              QStringLiteral("P"), QStringLiteral("D1"));
    const Filing::Summary summary = fileDue();
    QVERIFY2(summary.complete() && summary.filed == 1, qPrintable(describe(summary)));
    // The same expectation is checked twice: on the bytes read back from the table, then on the
    // result of the conversion alone. If only the first fails, the difference arose on the way to
    // or from the database.
    QCOMPARE(documentOf(QStringLiteral("D1")), Prefix + stored + Suffix);
    QCOMPARE(FiledDocument::document(text.toString()), Prefix + stored + Suffix);
    // The alarm itself is left as it was, only marked.
    const QVariant kept = TestDb::scalar(QStringLiteral("SELECT TextAlarme FROM Alarmes"));
    // A NULL text also reads as an empty string, so the comparison of the strings alone would not
    // notice a NULL replaced by ''.
    QCOMPARE(kept.isNull(), text.isNull());
    QCOMPARE(kept.toString(), text.toString());
    QCOMPARE(flagOf(key), QStringLiteral("1"));
}

void TestFiling::rowsWritten_data()
{
    QTest::addColumn<QVariant>("identifier");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QVariant(QStringLiteral("PAT-0001")) << QStringLiteral("PAT-0001");
    QTest::newRow("spaces kept") << QVariant(QStringLiteral(" P 2 ")) << QStringLiteral(" P 2 ");
    QTest::newRow("apostrophe, backslash")
        << QVariant(QStringLiteral("O'Neil\\7")) << QStringLiteral("O'Neil\\7");
    // An alarm with an empty identifier and one without any are both filed under an empty string.
    // rowsWritten() checks that neither column is NULL, since NULL would read as empty as well.
    QTest::newRow("empty") << QVariant(QString(QLatin1String(""))) << QString(QLatin1String(""));
    QTest::newRow("NULL") << QVariant() << QString(QLatin1String(""));
}

void TestFiling::rowsWritten()
{
    QFETCH(QVariant, identifier);
    QFETCH(QString, stored);
    // A decoy alarm filed first, so that the keys of body and header differ.
    TestDb::exec(QStringLiteral("INSERT INTO RubriquesHead (RbDate_IDDos) VALUES ('decoy')"));
    // Dated four days back, so that the header's date, checked further down, can tell the day of
    // filing from the alarm's own day.
    TestDb::insertAlarm(QStringLiteral("texte"), TestDb::day(-4), QStringLiteral("N"),
                        QStringLiteral("P"), identifier);
    const Filing::Summary summary = fileDue();
    QVERIFY2(summary.complete() && summary.filed == 1, qPrintable(describe(summary)));

    QSqlQuery body(TestDb::admin());
    QVERIFY(body.exec(QStringLiteral("SELECT RbDate_PrimKey, RbDate_IDDos, RbDate_DataRub "
                                     "FROM RubriquesBlobs")));
    QVERIFY(body.next());
    const qlonglong bodyKey = body.value(0).toLongLong();
    // The NULL check comes before the text because toString() gives an empty string for NULL,
    // which the "empty" and "NULL" rows would accept.
    QVERIFY(!body.value(1).isNull());
    QCOMPARE(body.value(1).toString(), stored);
    QCOMPARE(QString::fromUtf8(body.value(2).toByteArray()),
             Prefix + QStringLiteral("texte") + Suffix);
    QVERIFY(!body.next());

    QSqlQuery header(TestDb::admin());
    // The patient is allowed to be NULL here because NULL <> 'decoy' is not true: a header written
    // without a patient would drop out of the result and escape the check meant for it.
    QVERIFY(header.exec(QStringLiteral(
        "SELECT RbDate_PrimKey, RbDate_IDDos, RbDate_TypeRub, RbDate_NomDate, RbDate_SubTypeRub, "
        "DATE_FORMAT(RbDate_Date, '%Y-%m-%d %H:%i:%s'), RbDate_CreateUser, "
        "RbDate_CreateSignUser, RbDate_Duree, RbDate_Ref_NumDoss, RbDate_RefBlobs_Primkey "
        "FROM RubriquesHead WHERE RbDate_IDDos IS NULL OR RbDate_IDDos <> 'decoy'")));
    QVERIFY(header.next());
    // Makes the comparison of the reference below worth something. If both keys were equal, a
    // header that referred to its own key instead of the body's would pass unnoticed.
    QVERIFY(header.value(0).toLongLong() != bodyKey);
    QVERIFY(!header.value(1).isNull());
    QCOMPARE(header.value(1).toString(), stored);
    QCOMPARE(header.value(2).toInt(), 20030000);
    QCOMPARE(header.value(3).toString(), QStringLiteral("Alarme"));
    QVERIFY(header.value(4).isNull());
    // The day of the filing, not the alarm's own day, and no time of day.
    QCOMPARE(header.value(5).toString(), TestDb::day(0) + QStringLiteral(" 00:00:00"));
    QCOMPARE(header.value(6).toString(), QStringLiteral("admin"));
    QCOMPARE(header.value(7).toString(), QStringLiteral("admin"));
    // The value and the NULL check go together for this column and the next: toInt() gives 0 for
    // NULL, and the columns must hold a real 0.
    QCOMPARE(header.value(8).toInt(), 0);
    QVERIFY(!header.value(8).isNull());
    QCOMPARE(header.value(9).toInt(), 0);
    QVERIFY(!header.value(9).isNull());
    QCOMPARE(header.value(10).toLongLong(), bodyKey);
    QVERIFY(!header.next());
}

void TestFiling::whichAlarmsAreFiled_data()
{
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<QVariant>("flag");
    QTest::addColumn<bool>("filed");
    const QVariant null;
    // The rows cover the rule from both sides: an alarm is filed when it has a date, that date is
    // today or earlier, and its flag is not 1. A flag of 2 counts as not filed, and an alarm
    // without a date never falls due.
    QTest::newRow("yesterday, NULL") << QVariant(TestDb::day(-1)) << null << true;
    QTest::newRow("today, NULL") << QVariant(TestDb::day(0)) << null << true;
    QTest::newRow("tomorrow, NULL") << QVariant(TestDb::day(1)) << null << false;
    QTest::newRow("no date, NULL") << null << null << false;
    QTest::newRow("today, 0") << QVariant(TestDb::day(0)) << QVariant(0) << true;
    QTest::newRow("today, 1") << QVariant(TestDb::day(0)) << QVariant(1) << false;
    QTest::newRow("last year, 1") << QVariant(TestDb::day(-365)) << QVariant(1) << false;
    QTest::newRow("today, 2") << QVariant(TestDb::day(0)) << QVariant(2) << true;
    QTest::newRow("tomorrow, 2") << QVariant(TestDb::day(1)) << QVariant(2) << false;
}

void TestFiling::whichAlarmsAreFiled()
{
    QFETCH(QVariant, date);
    QFETCH(QVariant, flag);
    QFETCH(bool, filed);
    const qlonglong key = TestDb::insertAlarm(QStringLiteral("x"), date, QStringLiteral("N"),
                                              QStringLiteral("P"), QStringLiteral("D"), flag);
    const Filing::Summary summary = fileDue();
    QVERIFY2(summary.complete(), qPrintable(describe(summary)));
    QCOMPARE(summary.filed, filed ? 1 : 0);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), filed ? 1 : 0);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), filed ? 1 : 0);
    // An alarm that is not filed keeps exactly the flag it had; flagText() makes NULL and 0
    // different here.
    QCOMPARE(flagOf(key), filed ? QStringLiteral("1") : flagText(flag));
    // A second close files nothing more.
    QCOMPARE(fileDue().filed, 0);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), filed ? 1 : 0);
}

void TestFiling::documentReadsAsTyped_data()
{
    QTest::addColumn<QString>("text");
    // The text doubles as the name of its row, so a failure shows which input did not survive.
    const auto row = [](const char *utf8) { QTest::newRow(utf8) << QString::fromUtf8(utf8); };
    row("TA<140/90 à contrôler");
    row("HbA1c < 7 % ; créat>100");
    row("K+ <3,5 ou >5,0 : recontrôler");
    row("INR<2 & TP>70%");
    row("<< urgent >> rappeler");
    row("glycémie <1,10 g/l\nà jeun");
    row("x<-1 ou x>=1");
    row("<3 mois");
    row("R&D, Q&R, AT&T");
    row("a&&b & &");
    row("&nbsp sans point-virgule, &#; &#x;");
    row("3 < 4 & 5 > 2");
    row("<");
    row("&");
    row("fin <");
}

// What the record shows of the stored document is the text as it was typed.
void TestFiling::documentReadsAsTyped()
{
    QFETCH(QString, text);
    TestDb::insertAlarm(text, TestDb::day(0), QStringLiteral("N"), QStringLiteral("P"),
                        QStringLiteral("D1"));
    const Filing::Summary summary = fileDue();
    QVERIFY2(summary.complete() && summary.filed == 1, qPrintable(describe(summary)));
    // Reads the stored document back with Qt's own HTML reader. "3 < 4 & 5 > 2" is stored as "3
    // &lt; 4 &amp; 5 > 2" and shows as typed again; a "\n" is stored as "<br/>", which
    // toPlainText() gives back as a line feed.
    QTextDocument shown;
    shown.setHtml(documentOf(QStringLiteral("D1")));
    QCOMPARE(shown.toPlainText(), text);
}

void TestFiling::markupStillRenders()
{
    QTextDocument shown;
    // Mixes tags, a lone ampersand and a named entity in one text, so that escaping what is not
    // markup is seen not to harm what is.
    shown.setHtml(
        FiledDocument::document(QStringLiteral("<b>gras</b> & normal <i>x</i> &eacute;")));
    QCOMPARE(shown.toPlainText(), QString::fromUtf8("gras & normal x é"));
    QTextCursor cursor(&shown);
    // charFormat() gives the format of the character before the cursor. In "gras & normal x é",
    // position 2 looks at the "r" of the bold word, 9 at the "o" of "normal" and 15 at the italic
    // "x".
    cursor.setPosition(2);
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    cursor.setPosition(9);
    QVERIFY(cursor.charFormat().fontWeight() < int(QFont::Bold));
    cursor.setPosition(15);
    QVERIFY(cursor.charFormat().fontItalic());
}

void TestFiling::laterAlarmIsFiledOnItsOwnDay()
{
    // An apostrophe and a backslash in the identifier: the entries below are found only if it was
    // stored character for character.
    const QString patient = QStringLiteral("D'Artagnan\\01");
    const qlonglong first = TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(-3),
                                                QStringLiteral("N"), QStringLiteral("P"), patient);
    const qlonglong second = TestDb::insertAlarm(QStringLiteral("deux"), TestDb::day(0),
                                                 QStringLiteral("N"), QStringLiteral("P"), patient);
    const qlonglong later = TestDb::insertAlarm(QStringLiteral("trois"), TestDb::day(30),
                                                QStringLiteral("N"), QStringLiteral("P"), patient);
    Filing::Summary summary = fileDue();
    QVERIFY2(summary.complete() && summary.filed == 2, qPrintable(describe(summary)));
    QCOMPARE(entriesOf(patient), 2);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"), QStringLiteral("RbDate_IDDos = ?"),
                           {patient}),
             2);
    QCOMPARE(flagOf(first), QStringLiteral("1"));
    QCOMPARE(flagOf(second), QStringLiteral("1"));
    QCOMPARE(flagOf(later), QStringLiteral("NULL"));

    // A month later the third alarm is due: it is filed then, and only it.
    TestDb::exec(QStringLiteral("UPDATE Alarmes SET Alarm_Date = ? WHERE ID_Primkey = ?"),
                 {TestDb::day(0), later});
    summary = fileDue();
    // Three alarms are due by now. The two marked at the first close are counted as skipped and
    // not filed again, which leaves one.
    QVERIFY2(summary.complete() && summary.filed == 1 && summary.skipped == 2,
             qPrintable(describe(summary)));
    QCOMPARE(entriesOf(patient), 3);
    for (const char *text : {"un", "deux", "trois"}) {
        // Looks for each whole document and wants it exactly once. The total of three alone would
        // also be met by one alarm filed twice and another one missing.
        QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"),
                               QStringLiteral("RbDate_DataRub = ?"),
                               {Prefix + QLatin1String(text) + Suffix}),
                 1);
    }
    QCOMPARE(flagOf(later), QStringLiteral("1"));
    QCOMPARE(orphans(), QString());
}

void TestFiling::marksAndDaysDecideAsBefore_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::newRow("without the indexes") << false;
    QTest::newRow("with the indexes") << true;
}

// The filing reads only the due alarms not filed, yet decides for every
// mark and every day as when it read every due row and skipped the filed
// ones: filed exactly when the day has come and the mark is not 1 (NULL,
// 0, 2 and -1 alike); with or without the indexes that serve the reading.
void TestFiling::marksAndDaysDecideAsBefore()
{
    QFETCH(bool, indexed);
    if (indexed) {
        // The filing must decide alike whichever way the server chooses to read, so the
        // expectations below do not depend on this flag.
        TestDb::exec(QStringLiteral("CREATE INDEX Alarm_valid_Date ON Alarmes (Alarm_valid, "
                                    "Alarm_Date)"));
        TestDb::exec(QStringLiteral("CREATE INDEX Alarm_IDDos ON Alarmes (Alarm_IDDos)"));
    }
    // One alarm with what was put in and what is expected of it, kept so that every row can be
    // checked after a single filing of them all.
    struct Case
    {
        QString patient;
        QVariant mark;
        QVariant day;
        qlonglong key;
        bool filed;
    };
    QList<Case> cases;
    int due = 0;
    int alreadyFiled = 0;
    // Five marks by four days make twenty alarms. Ten of them are due (yesterday and today for
    // each mark), two of those already carry a 1, and so eight are to be filed.
    for (const QVariant &mark : {QVariant(), QVariant(0), QVariant(1), QVariant(2), QVariant(-1)}) {
        for (const QVariant &day : {QVariant(), QVariant(TestDb::day(-1)), QVariant(TestDb::day(0)),
                                    QVariant(TestDb::day(1))}) {
            Case c;
            // Built from the mark and the day, so each alarm has a patient of its own and
            // entriesOf() speaks of that alarm alone.
            c.patient = QStringLiteral("M%1J%2").arg(flagText(mark), day.toString());
            c.mark = mark;
            c.day = day;
            // Dates written as year, month, day sort as text in the order of the calendar, so
            // comparing the strings is enough. A missing day is ruled out first, because its empty
            // string would sort before today.
            const bool hasCome = !day.isNull() && day.toString() <= TestDb::day(0);
            c.filed = hasCome && !(!mark.isNull() && mark.toInt() == 1);
            due += int(hasCome);
            alreadyFiled += int(hasCome && !c.filed);
            c.key = TestDb::insertAlarm(QStringLiteral("texte de ") + c.patient, day,
                                        QStringLiteral("N"), QStringLiteral("P"), c.patient, mark);
            cases << c;
        }
    }
    const Filing::Summary summary = fileDue();
    QVERIFY2(summary.complete(), qPrintable(describe(summary)));
    // The summary counts as due the alarms already filed too, although the filing does not need to
    // read them: due is filed plus skipped, here 10 = 8 + 2.
    QCOMPARE(summary.due, due);
    QCOMPARE(summary.skipped, alreadyFiled);
    QCOMPARE(summary.filed, due - alreadyFiled);
    for (const Case &c : std::as_const(cases)) {
        QCOMPARE(entriesOf(c.patient), int(c.filed));
        QCOMPARE(flagOf(c.key), c.filed ? QStringLiteral("1") : flagText(c.mark));
    }
    QCOMPARE(orphans(), QString());
    // Filed once: the next close finds them all filed.
    const Filing::Summary again = fileDue();
    // After the first close the ten due alarms all carry a 1, so the second one skips ten and
    // files none.
    QVERIFY2(again.complete() && again.filed == 0 && again.skipped == due,
             qPrintable(describe(again)));
}

void TestFiling::noDueAlarm()
{
    TestDb::insertAlarm(QStringLiteral("futur"), TestDb::day(2), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("D"));
    int calls = 0;
    // With nothing to do the callback is still called, once, with 0 of 0. Code that shows progress
    // must therefore accept a total of 0.
    const Filing::Summary summary = Filing().fileDue([&calls](int done, int total) {
        ++calls;
        QCOMPARE(done, 0);
        QCOMPARE(total, 0);
    });
    QVERIFY2(summary.complete() && summary.due == 0 && summary.filed == 0,
             qPrintable(describe(summary)));
    QCOMPARE(calls, 1);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);
}

void TestFiling::failureLeavesAlarmUnfiled_data()
{
    QTest::addColumn<QString>("recordsEngine");
    QTest::addColumn<QString>("alarmesEngine");
    QTest::addColumn<QString>("step");
    // The refused alarm must keep the mark it had, so the rows vary it between NULL, 0 and 2. A
    // filing that put back one fixed value after a failure would be caught.
    QTest::addColumn<QVariant>("flag");
    // Alarms of other patients around the five, half before and half after
    // them in key order: with many, the refused alarm is in the middle of a
    // request's transaction.
    QTest::addColumn<int>("around");
    const QString innodb = QStringLiteral("InnoDB");
    const QString myisam = QStringLiteral("MyISAM");
    QTest::newRow("InnoDB, header refused") << innodb << innodb << "header" << QVariant() << 0;
    QTest::newRow("InnoDB, body refused") << innodb << innodb << "body" << QVariant(0) << 0;
    QTest::newRow("InnoDB, body too long") << innodb << innodb << "too long" << QVariant() << 0;
    QTest::newRow("InnoDB, claim refused") << innodb << innodb << "claim" << QVariant() << 0;
    QTest::newRow("InnoDB, header refused amid 150")
        << innodb << innodb << "header" << QVariant() << 150;
    QTest::newRow("InnoDB, body refused amid 150")
        << innodb << innodb << "body" << QVariant(0) << 150;
    QTest::newRow("InnoDB, body too long amid 150")
        << innodb << innodb << "too long" << QVariant() << 150;
    QTest::newRow("InnoDB, claim refused amid 150")
        << innodb << innodb << "claim" << QVariant(2) << 150;
    // MyISAM knows no transactions, so a rollback does not take back what was already written
    // there. With these rows the filing itself has to leave no body and no changed mark behind
    // after a refused step.
    QTest::newRow("MyISAM records, header refused")
        << myisam << innodb << "header" << QVariant() << 0;
    QTest::newRow("MyISAM records, body refused") << myisam << innodb << "body" << QVariant(2) << 0;
    QTest::newRow("MyISAM records, body too long")
        << myisam << innodb << "too long" << QVariant() << 0;
    QTest::newRow("MyISAM Alarmes, header refused")
        << innodb << myisam << "header" << QVariant(2) << 0;
    QTest::newRow("all MyISAM, header refused") << myisam << myisam << "header" << QVariant() << 0;
    QTest::newRow("all MyISAM, header refused, flag 0")
        << myisam << myisam << "header" << QVariant(0) << 0;
}

void TestFiling::failureLeavesAlarmUnfiled()
{
    QFETCH(QString, recordsEngine);
    QFETCH(QString, alarmesEngine);
    QFETCH(QString, step);
    QFETCH(QVariant, flag);
    QFETCH(int, around);
    setEngine(QStringLiteral("RubriquesBlobs"), recordsEngine);
    setEngine(QStringLiteral("RubriquesHead"), recordsEngine);
    setEngine(QStringLiteral("Alarmes"), alarmesEngine);

    const QString failing = QStringLiteral("P3");
    const QString secret = QStringLiteral("texte confidentiel de P3");
    QString failingText = secret;
    if (step == QLatin1String("too long")) {
        // More than the 64 KiB that a BLOB column holds.
        TestDb::exec(QStringLiteral("ALTER TABLE RubriquesBlobs MODIFY RbDate_DataRub BLOB NULL"));
        // 70000 characters of one byte each, past the 65535 bytes of a BLOB. No trigger is needed
        // here: the server refuses the row itself, and its error names the column.
        failingText += QString(70000, QLatin1Char('x'));
    } else {
        refuse(step, failing);
    }
    // With 150 alarms around, 75 are entered before the five and 75 after them, so the refused one
    // shares its request with alarms that must still be filed.
    QVERIFY(around == 0 || TestDb::insertDueAlarms(around / 2, 40, 3));
    QList<qlonglong> keys;
    for (int i = 1; i <= 5; ++i) {
        const QString patient = QStringLiteral("P%1").arg(i);
        // Only P3 gets the failing text and the flag of the data row. It is the third alarm
        // entered, so its key is keys.at(2).
        keys << TestDb::insertAlarm(patient == failing ? failingText
                                                       : QStringLiteral("texte %1").arg(i),
                                    TestDb::day(-i), QStringLiteral("N"), QStringLiteral("P"),
                                    patient, patient == failing ? flag : QVariant());
    }
    QVERIFY(around == 0 || TestDb::insertDueAlarms(around - around / 2, 40, 3));

    Filing::Summary summary;
    QStringList warnings;
    {
        LogCatcher log;
        summary = fileDue();
        warnings = log.messages();
    }
    // With 150 around, 155 alarms are due, 154 are filed and one fails: a refusal in a shared
    // transaction must not take its neighbours down with it.
    QCOMPARE(summary.due, 5 + around);
    QCOMPARE(summary.filed, 4 + around);
    QCOMPARE(summary.failed, 1);
    QVERIFY(!summary.complete());
    // The two kinds of failure speak differently: the overlong body is refused by the server,
    // which names the column, and the other steps by the trigger with its own message.
    const QString expectedError = step == QLatin1String("too long")
                                      ? QStringLiteral("RbDate_DataRub")
                                      : QStringLiteral("par le test");
    QVERIFY2(summary.firstError.databaseText().contains(expectedError),
             qPrintable(describe(summary)));

    // Nothing of the failed alarm is left, and it is not marked.
    QCOMPARE(entriesOf(failing), 0);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs"), QStringLiteral("RbDate_IDDos = ?"),
                           {failing}),
             0);
    QCOMPARE(flagOf(keys.at(2)), flagText(flag));
    // The others are filed, once each.
    for (int i : {0, 1, 3, 4}) {
        // The indexes are those of keys, from 0, while the patients count from 1: 0, 1, 3 and 4
        // are P1, P2, P4 and P5, with P3 left out.
        QCOMPARE(entriesOf(QStringLiteral("P%1").arg(i + 1)), 1);
        QCOMPARE(flagOf(keys.at(i)), QStringLiteral("1"));
    }
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), 4 + around);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")),
             4 + around);
    QCOMPARE(orphans(), QString());

    // The administrator is told, without the patient's data.
    QVERIFY2(!warnings.isEmpty(), "no warning logged");
    for (const QString &w : warnings) {
        // The server's own message may be logged, since the trigger leaves the patient out of it.
        // Neither the alarm's text nor its identifier may appear in a warning.
        QVERIFY2(!w.contains(QLatin1String("confidentiel")), qPrintable(w));
        QVERIFY2(!w.contains(failing), qPrintable(w));
    }

    // Once the cause is gone, the next close files it, and only it.
    TestDb::exec(QStringLiteral("DROP TRIGGER IF EXISTS refus_test"));
    // The column has to be wide again before the next close, or the same text would be refused a
    // second time.
    if (step == QLatin1String("too long"))
        TestDb::exec(
            QStringLiteral("ALTER TABLE RubriquesBlobs MODIFY RbDate_DataRub LONGBLOB NULL"));
    summary = fileDue();
    QVERIFY2(summary.complete() && summary.filed == 1 && summary.skipped == 4 + around,
             qPrintable(describe(summary)));
    QCOMPARE(entriesOf(failing), 1);
    QCOMPARE(documentOf(failing), Prefix + failingText + Suffix);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 5 + around);
    QCOMPARE(orphans(), QString());
}

void TestFiling::unreadableAlarms()
{
    TestDb::insertAlarm(QStringLiteral("x"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("D"));
    // Renaming the table makes the reading fail while the alarm stays stored. The name is put back
    // before the first check on the summary: a failed check returns at once, and init() does not
    // undo a rename.
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    Filing::Summary summary;
    {
        LogCatcher log;
        summary = fileDue();
        QVERIFY(!log.messages().isEmpty());
    }
    TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QVERIFY(summary.readFailed);
    QVERIFY(!summary.complete());
    // Nothing was read, so nothing counts as due. A caller must look at readFailed to tell this
    // from a day without alarms.
    QCOMPARE(summary.due, 0);
    QVERIFY2(summary.firstError.databaseText().contains(QLatin1String("Alarmes")),
             qPrintable(describe(summary)));
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);

    // A connection name that was never registered does not fall back on Qt's
    // default connection, nor on the program's session.
    {
        LogCatcher log;
        summary = Filing(QStringLiteral("jamais ouverte")).fileDue();
    }
    QVERIFY(summary.readFailed);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);
    // The alarm is still due and unmarked, so neither attempt touched it through another
    // connection.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid IS NULL")), 1);
}

void TestFiling::lostSessionStopsTheWalk_data()
{
    QTest::addColumn<QString>("recordsEngine");
    // Alarm by alarm: the walk stops at the alarm after the cut.
    QTest::newRow("MyISAM records") << QStringLiteral("MyISAM");
    // Many alarms a request: the request in flight at the cut may have been
    // committed in part; the later ones are not sent.
    QTest::newRow("InnoDB") << QStringLiteral("InnoDB");
}

void TestFiling::lostSessionStopsTheWalk()
{
    QFETCH(QString, recordsEngine);
    setEngine(QStringLiteral("RubriquesBlobs"), recordsEngine);
    setEngine(QStringLiteral("RubriquesHead"), recordsEngine);
    // The two engines are filed differently: alarm by alarm with MyISAM records, many to a request
    // with InnoDB. The second needs three requests' worth of alarms, so that one is complete, one
    // is cut and one is not sent.
    const bool oneByOne = recordsEngine == QLatin1String("MyISAM");
    const int alarms = oneByOne ? 40 : 3 * Filing::AlarmsPerRequest;
    QVERIFY(TestDb::insertDueAlarms(alarms, alarms, 1));

    const ConnectionSettings settings = TestDb::settings();
    const QString name = QStringLiteral("coupee");
    Filing::Summary summary;
    {
        // The filing gets a session of its own to lose. The connection that the other cases use
        // stays up.
        QSqlDatabase db = TestDb::openNamed(name, settings);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QSqlQuery id(db);
        QVERIFY(id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next());
        // The server's number for this session, which KILL needs. It is asked on the same
        // connection that the filing is then given.
        const qlonglong session = id.value(0).toLongLong();

        {
            LogCatcher log;
            // The administrator cuts the reader's session at the third alarm
            // of the second request (one by one: after the third alarm).
            const int cutAt = oneByOne ? 3 : Filing::AlarmsPerRequest + 3;
            summary = Filing(name).fileDue([&](int done, int) {
                if (done == cutAt)
                    TestDb::exec(QStringLiteral("KILL CONNECTION %1").arg(session));
            });
            // A handful of lines for the lost session, not one per remaining alarm.
            QVERIFY2(log.messages().size() < 15, qPrintable(log.messages().join(QLatin1Char('\n'))));
        }
        // The server ends the killed session's work in its own time.
        for (int i = 0; i < 1000
                        && TestDb::count(QStringLiteral("information_schema.PROCESSLIST"),
                                         QStringLiteral("ID = ?"), {session})
                               > 0;
             ++i)
            QTest::qWait(10);
        QCOMPARE(summary.due, alarms);
        QVERIFY(summary.sessionLost);
        QVERIFY(!summary.complete());
        QCOMPARE(summary.firstError.nativeErrorCode().isEmpty(), false);
        // What the server did of the request cut is read on a new session
        // once the cut one is over: no alarm is left "maybe filed".
        QCOMPARE(summary.maybeFiled, 0);
        // Each alarm ends up either filed or failed, with none in doubt. With MyISAM records that
        // is 3 and 37 out of 40; with InnoDB the cut request may fall on either side, so only a
        // lower bound is checked for each count.
        QCOMPARE(summary.filed + summary.failed, alarms);
        if (oneByOne) {
            QCOMPARE(summary.filed, 3);
            QCOMPARE(summary.failed, alarms - 3);
        } else {
            // The first request is committed whole, the later ones are not
            // sent.
            QVERIFY2(summary.filed >= Filing::AlarmsPerRequest
                         && summary.failed >= Filing::AlarmsPerRequest,
                     qPrintable(describe(summary)));
        }
    }
    // Stands outside the block because Qt wants no QSqlDatabase or QSqlQuery of a connection alive
    // when its name is removed.
    QSqlDatabase::removeDatabase(name);
    // What was committed is whole: an entry for each alarm marked, no more.
    const int marked = TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1"));
    // Ties the summary to the tables: what it reports as filed is what the server holds as marked,
    // even though the session died on the way.
    QCOMPARE(marked, summary.filed);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), marked);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), marked);
    QCOMPARE(orphans(), QString());

    // The next close files the rest, once each.
    const Filing::Summary rest = Filing().fileDue();
    QVERIFY2(rest.complete(), qPrintable(describe(rest)));
    QCOMPARE(rest.filed, alarms - marked);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
    QCOMPARE(orphans(), QString());
}

void TestFiling::filedAsItStandsAtItsClaim_data()
{
    QTest::addColumn<QString>("recordsEngine");
    // What another workstation does to the alarm between the reading and
    // the claim: an SQL assignment, or "DELETE".
    QTest::addColumn<QString>("change");
    // Where and what it is filed as; no patient: not filed, left as it is.
    QTest::addColumn<QString>("filedPatient");
    QTest::addColumn<QString>("filedText");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("postponed");
    QTest::addColumn<int>("deleted");
    // Every change is tried with both engines, because the filing handles one alarm at a time with
    // MyISAM records and many together with InnoDB.
    for (const QString &engine : {QStringLiteral("InnoDB"), QStringLiteral("MyISAM")}) {
        const QByteArray e = engine.toLatin1() + " records: ";
        QTest::newRow(e + "moved to another patient")
            << engine << QStringLiteral("Alarm_IDDos = 'P9', Nom = 'Autre'") << QStringLiteral("P9")
            << QStringLiteral("contrôle") << 1 << 0 << 0;
        QTest::newRow(e + "text edited")
            << engine << QStringLiteral("TextAlarme = 'contrôle du bilan'") << QStringLiteral("P1")
            << QStringLiteral("contrôle du bilan") << 1 << 0 << 0;
        // The columns' collation takes these for equal; the filing does not.
        QTest::newRow(e + "text edited in case and accent only")
            << engine << QStringLiteral("TextAlarme = 'CONTROLE'") << QStringLiteral("P1")
            << QStringLiteral("CONTROLE") << 1 << 0 << 0;
        // Moved past today, the alarm is no longer due when it is claimed. It stays unmarked, to
        // be filed when its new day comes.
        QTest::newRow(e + "postponed 30 days")
            << engine << QStringLiteral("Alarm_Date = DATE_ADD(CURRENT_DATE, INTERVAL 30 DAY)")
            << QString() << QString() << 0 << 1 << 0;
        QTest::newRow(e + "deleted")
            << engine << QStringLiteral("DELETE") << QString() << QString() << 0 << 0 << 1;
    }
}

// Another workstation changes an alarm while "fermer" files: it is filed as
// it stands when claimed, with its patient and text of that moment, or left
// alone once postponed or deleted; the alarms around it are filed.
void TestFiling::filedAsItStandsAtItsClaim()
{
    QFETCH(QString, recordsEngine);
    QFETCH(QString, change);
    QFETCH(QString, filedPatient);
    QFETCH(QString, filedText);
    QFETCH(int, changed);
    QFETCH(int, postponed);
    QFETCH(int, deleted);
    setEngine(QStringLiteral("RubriquesBlobs"), recordsEngine);
    setEngine(QStringLiteral("RubriquesHead"), recordsEngine);
    // More alarms than one request takes, so the filing needs at least two and the changed alarm
    // is not alone in its own.
    const int around = Filing::AlarmsPerRequest + 10;
    QVERIFY(TestDb::insertDueAlarms(around, 20, 3));
    const qlonglong key = TestDb::insertAlarm(QStringLiteral("contrôle"), TestDb::day(-2),
                                              QStringLiteral("Durand"), QStringLiteral("Paul"),
                                              QStringLiteral("P1"));

    // The change is a piece of SQL from the data row, put into the statement as it is; "DELETE" is
    // a keyword of this test that selects the other statement.
    const QString sql =
        change == QLatin1String("DELETE")
            ? QStringLiteral("DELETE FROM Alarmes WHERE ID_Primkey = ?")
            : QStringLiteral("UPDATE Alarmes SET %1 WHERE ID_Primkey = ?").arg(change);
    // The call with 0 done comes after the alarms are read and before the first is claimed. The
    // due count checked below proves it: had a deletion or a postponement come before the reading,
    // it would be one lower.
    const Filing::Summary summary = Filing().fileDue([&](int done, int) {
        if (done == 0)
            TestDb::exec(sql, {key});
    });
    QVERIFY2(summary.complete(), qPrintable(describe(summary)));
    QCOMPARE(summary.due, around + 1);
    QCOMPARE(summary.changed, changed);
    QCOMPARE(summary.postponed, postponed);
    QCOMPARE(summary.deleted, deleted);
    const int filed = filedPatient.isEmpty() ? around : around + 1;
    QCOMPARE(summary.filed, filed);
    // A postponed or deleted alarm counts among the skipped ones, so skipped is 1 there. An alarm
    // that was merely changed is filed, and skipped is 0.
    QCOMPARE(summary.skipped, around + 1 - filed);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), filed);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), filed);
    QCOMPARE(orphans(), QString());
    // An alarm moved to P9 must leave nothing under the patient it had when it was read.
    QCOMPARE(entriesOf(QStringLiteral("P1")), filedPatient == QLatin1String("P1") ? 1 : 0);
    if (filedPatient.isEmpty()) {
        // A deleted alarm has no row left whose mark could be looked at.
        if (deleted == 0)
            QCOMPARE(flagOf(key), QStringLiteral("NULL"));
        return;
    }
    QCOMPARE(entriesOf(filedPatient), 1);
    QCOMPARE(documentOf(filedPatient), Prefix + filedText + Suffix);
    QCOMPARE(flagOf(key), QStringLiteral("1"));
}

void TestFiling::concurrentReaders_data()
{
    QTest::addColumn<QString>("recordsEngine");
    QTest::addColumn<QString>("alarmesEngine");
    QTest::newRow("InnoDB") << QStringLiteral("InnoDB") << QStringLiteral("InnoDB");
    QTest::newRow("MyISAM records") << QStringLiteral("MyISAM") << QStringLiteral("InnoDB");
    QTest::newRow("MyISAM Alarmes") << QStringLiteral("InnoDB") << QStringLiteral("MyISAM");
}

void TestFiling::concurrentReaders()
{
    QFETCH(QString, recordsEngine);
    QFETCH(QString, alarmesEngine);
    setEngine(QStringLiteral("RubriquesBlobs"), recordsEngine);
    setEngine(QStringLiteral("RubriquesHead"), recordsEngine);
    setEngine(QStringLiteral("Alarmes"), alarmesEngine);

    const int alarms = 400;
    QSqlQuery insert(TestDb::admin());
    insert.prepare(QStringLiteral("INSERT INTO Alarmes (TextAlarme, Alarm_Date, Nom, Prenom, "
                                  "Alarm_IDDos, Alarm_valid) VALUES (?, ?, 'N', 'P', ?, ?)"));
    // One commit for the 400 rows instead of one for each, which only saves time; with MyISAM the
    // rows are stored at once all the same.
    TestDb::admin().transaction();
    for (int i = 0; i < alarms; ++i) {
        insert.bindValue(0, QStringLiteral("alarme %1").arg(i));
        // Spread over today and the six days before, so all 400 are due.
        insert.bindValue(1, TestDb::day(-(i % 7)));
        // Several alarms per patient, so that marking by patient would show.
        insert.bindValue(2, QStringLiteral("P%1").arg(i % 60));
        // One alarm in three starts with 0 and the others with NULL. Both mean not filed, and a
        // claim must work from either.
        insert.bindValue(3, i % 3 == 0 ? QVariant(0) : QVariant());
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }
    TestDb::admin().commit();

    // Two readers on connections of their own, released at the same moment.
    const ConnectionSettings settings = TestDb::settings();
    // Two gates: each reader releases "ready" once its connection has been tried, and the test
    // opens "go" for both only when both have reported. Otherwise the first reader could be done
    // before the second has connected.
    QSemaphore ready;
    QSemaphore go;
    const int readers = 2;
    // Sized before the threads start, and each thread writes its own element, so no lock is
    // needed. The list of errors is shared by both and has a mutex.
    std::vector<Filing::Summary> summaries(readers);
    QStringList openErrors;
    QMutex openErrorsMutex;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back(QThread::create([&, r] {
            const QString name = QStringLiteral("lecteur%1").arg(r);
            {
                // Opened inside the thread because a Qt SQL connection may be used only by the
                // thread that created it.
                QSqlDatabase db = TestDb::openNamed(name, settings);
                if (!db.isOpen()) {
                    QMutexLocker lock(&openErrorsMutex);
                    openErrors << db.lastError().text();
                }
                // Released even when the connection did not open. The test waits for both readers
                // and would otherwise wait forever.
                ready.release();
                go.acquire();
                summaries[r] = Filing(name).fileDue();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }));
        threads.back()->start();
    }
    ready.acquire(readers);
    go.release(readers);
    for (auto &thread : threads)
        QVERIFY(thread->wait(120000));
    QVERIFY2(openErrors.isEmpty(), qPrintable(openErrors.join(QLatin1Char('\n'))));

    int filed = 0;
    for (const Filing::Summary &b : summaries) {
        // Each reader sees the 400 alarms as due and counts the ones taken by the other as
        // skipped. The two filed counts, added up below, must make 400, so no alarm was claimed
        // twice.
        QVERIFY2(b.complete() && b.due == alarms && b.filed + b.skipped == alarms,
                 qPrintable(describe(b)));
        filed += b.filed;
    }
    QCOMPARE(filed, alarms);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
    // Every alarm has a text of its own, so 400 different bodies rule out one alarm filed twice in
    // place of another.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT COUNT(DISTINCT RbDate_DataRub) "
                                           "FROM RubriquesBlobs"))
                 .toInt(),
             alarms);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), alarms);
    QCOMPARE(orphans(), QString());
}

// A real deadlock: a competing session holds every gap of RubriquesHead, so
// the filing's header insert waits; the competitor then wants the row that
// the filing has claimed. The competitor has changed many rows, so the server
// rolls the filing's transaction back, which sends it again, claim first.
void TestFiling::deadlockVictimIsSentAgain()
{
    const qlonglong key = TestDb::insertAlarm(QStringLiteral("verrou"), TestDb::day(0),
                                              QStringLiteral("N"), QStringLiteral("P"),
                                              QStringLiteral("V1"));
    const QString other = QStringLiteral("rival");
    QSqlDatabase rival = TestDb::openNamed(other, TestDb::settings());
    QVERIFY2(rival.isOpen(), qPrintable(rival.lastError().text()));
    {
        QSqlQuery q(rival);
        // Created before the transaction begins and filled inside it. The 2000 changed rows give
        // the competitor its weight when InnoDB picks the lighter transaction as the one to roll
        // back. The seq_1_to_2000 table comes from MariaDB's Sequence engine.
        QVERIFY(q.exec(QStringLiteral("CREATE TEMPORARY TABLE poids (n INT) ENGINE=InnoDB")));
        QVERIFY(q.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO poids SELECT seq FROM seq_1_to_2000")));
        // RubriquesHead is empty, so this locks no row, but the gap it locks keeps every other
        // session from inserting until the transaction ends.
        QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM RubriquesHead FOR UPDATE")),
                 qPrintable(q.lastError().text()));
    }

    const QString name = QStringLiteral("classeur");
    Filing::Summary summary;
    QStringList warnings;
    // Written by the filing's thread and read by the test's, hence atomic. It stays 0 until the
    // session is known, and the polling below then finds nothing.
    QAtomicInteger<qint64> filerSession(0);
    std::unique_ptr<QThread> filer(QThread::create([&] {
        {
            QSqlDatabase db = TestDb::openNamed(name, TestDb::settings());
            QSqlQuery id(db);
            if (id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next())
                filerSession.storeRelease(id.value(0).toLongLong());
            id.finish();
            summary = Filing(name).fileDue();
        }
        QSqlDatabase::removeDatabase(name);
    }));
    // Whatever the outcome, the competitor's transaction ends and the filer
    // is waited for, so that a failure here cannot hold locks over the next
    // cases.
    struct EndRival
    {
        // Declared after the thread and the competitor's connection, so it is destroyed before
        // them: the locks are released and the thread has ended before the QThread object goes.
        // After a normal run the connection is closed already, so no ROLLBACK is sent and the wait
        // returns at once.
        QSqlDatabase &rival;
        QThread &filer;
        ~EndRival()
        {
            if (rival.isOpen())
                QSqlQuery(rival).exec(QStringLiteral("ROLLBACK"));
            filer.wait(120000);
        }
    } endRival{rival, *filer};
    {
        LogCatcher log;
        filer->start();
        // Until the filing waits for the competitor's lock.
        bool waiting = false;
        // At most 2000 waits of 10 ms, about twenty seconds and more on a slow server. The
        // competitor must not go on before the filing is really held, or the two would simply take
        // turns and no deadlock would arise.
        for (int i = 0; i < 2000 && !waiting; ++i) {
            QTest::qWait(10);
            // On a loaded server the waiting transaction may be missing from
            // INNODB_TRX for a long while; the session's own statement, held
            // at the header insert, tells the same.
            const qint64 session = filerSession.loadAcquire();
            waiting =
                TestDb::scalar(QStringLiteral(
                                   "SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                                   "WHERE trx_state = 'LOCK WAIT' AND trx_mysql_thread_id = ?"),
                               {session})
                        .toInt()
                    > 0
                || TestDb::scalar(QStringLiteral(
                                      "SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                      "WHERE ID = ? AND COMMAND = 'Query' AND TIME >= 1 "
                                      "AND INFO LIKE 'INSERT INTO RubriquesHead%'"),
                                  {session})
                           .toInt()
                       > 0;
        }
        if (!waiting) {
            // What the server's transactions were doing, to tell why.
            QSqlQuery trx(TestDb::admin());
            trx.exec(QStringLiteral("SELECT trx_mysql_thread_id, trx_state, trx_query "
                                    "FROM information_schema.INNODB_TRX"));
            QString state = QStringLiteral("classeur %1").arg(filerSession.loadAcquire());
            while (trx.next()) {
                state += QStringLiteral(" | %1 %2 %3")
                             .arg(trx.value(0).toString(), trx.value(1).toString(),
                                  trx.value(2).toString().left(100));
            }
            QFAIL(qPrintable(state));
        }
        QSqlQuery q(rival);
        // Closes the circle: the filing holds this row and waits for the gap, and the competitor
        // holds the gap and now wants the row. The name written is the one already there, so the
        // alarm reads the same when the filing claims it again.
        QVERIFY2(q.exec(
                     QStringLiteral("UPDATE Alarmes SET Nom = 'N' WHERE ID_Primkey = %1").arg(key)),
                 qPrintable(q.lastError().text()));
        // Lets go of the gap, without which the filing's second attempt would be held at the
        // header again.
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        QVERIFY(filer->wait(60000));
        warnings = log.messages();
    }
    rival.close();
    // Drops the last handle on the connection, so that its name can be removed on the next line.
    rival = QSqlDatabase();
    QSqlDatabase::removeDatabase(other);

    // Shows that a deadlock really took place. Without this check the case would also pass if the
    // filing had never been disturbed.
    QVERIFY2(warnings.join(QLatin1Char('\n')).contains(QLatin1String("Deadlock")),
             qPrintable(warnings.join(QLatin1Char('\n'))));
    QVERIFY2(summary.complete() && summary.filed == 1, qPrintable(describe(summary)));
    QCOMPARE(entriesOf(QStringLiteral("V1")), 1);
    QCOMPARE(flagOf(key), QStringLiteral("1"));
    QCOMPARE(orphans(), QString());
}

// A conflict that comes back at every try: after a few, the alarm counts as
// failed and stays unfiled; the others are filed.
void TestFiling::repeatedConflictsCountAsFailure()
{
    for (int i = 1; i <= 3; ++i) {
        TestDb::insertAlarm(QStringLiteral("texte %1").arg(i), TestDb::day(0), QStringLiteral("N"),
                            QStringLiteral("P"), QStringLiteral("C%1").arg(i));
    }
    // Raises the server's own deadlock code, 1213 with SQLSTATE 40001, instead of the plain
    // refusal of refuse(), so the filing takes it for a conflict worth another try. It comes back
    // for C2 on each attempt.
    TestDb::exec(QStringLiteral(
        "CREATE TRIGGER refus_test BEFORE INSERT ON RubriquesHead FOR EACH ROW BEGIN "
        "IF NEW.RbDate_IDDos = 'C2' THEN SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, "
        "MESSAGE_TEXT = 'conflit du test'; END IF; END"));
    Filing::Summary summary;
    QStringList warnings;
    {
        LogCatcher log;
        summary = fileDue();
        warnings = log.messages();
    }
    QCOMPARE(summary.filed, 2);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.firstError.nativeErrorCode(), QStringLiteral("1213"));
    // Each sending again is logged with the server's code of the conflict.
    QCOMPARE(warnings.filter(QRegularExpression(QStringLiteral("\\b1213\\b"))).size(),
             ConflictRetry::MaxResends);
    QCOMPARE(entriesOf(QStringLiteral("C2")), 0);
    // C2 keeps its NULL mark after the last attempt, so a later close takes it up again.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'C2' "
                                                                     "AND Alarm_valid IS NULL")),
             1);
    QCOMPARE(orphans(), QString());
}

// Another session holds one alarm's row past the lock wait timeout, in the
// middle of a request: the others are filed, and only that alarm fails,
// after two waits (its request's claim, then its own), not one a half.
void TestFiling::lockedAlarmWaitsAlone()
{
    const int alarms = 150;
    QVERIFY(TestDb::insertDueAlarms(alarms, 40, 3));
    // LIMIT 59, 1 gives the sixtieth alarm in the order of the keys.
    const qlonglong key = TestDb::scalar(QStringLiteral("SELECT ID_Primkey FROM Alarmes ORDER "
                                                        "BY ID_Primkey LIMIT 59, 1"))
                              .toLongLong();
    const QString other = QStringLiteral("verrou");
    const QString name = QStringLiteral("classeur");
    Filing::Summary summary;
    QStringList warnings;
    {
        QSqlDatabase rival = TestDb::openNamed(other, TestDb::settings());
        QSqlDatabase db = TestDb::openNamed(name, TestDb::settings());
        QVERIFY2(rival.isOpen() && db.isOpen(), qPrintable(rival.lastError().text()));
        QSqlQuery q(rival);
        QVERIFY(q.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(q.exec(
            QStringLiteral("SELECT * FROM Alarmes WHERE ID_Primkey = %1 FOR UPDATE").arg(key)));
        QSqlQuery wait(db);
        // Set on the filing's session alone. The server's usual timeout is much longer and would
        // be waited out in full each time the filing meets the held row.
        QVERIFY(wait.exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 1")));
        {
            LogCatcher log;
            summary = Filing(name).fileDue();
            warnings = log.messages();
        }
        QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        rival.close();
        db.close();
    }
    QSqlDatabase::removeDatabase(other);
    QSqlDatabase::removeDatabase(name);
    // 149 of the 150 alarms are filed although one row of their batch could not be locked. The
    // error kept is 1205, the server's code for a lock wait timeout.
    QCOMPARE(summary.filed, alarms - 1);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.firstError.nativeErrorCode(), QStringLiteral("1205"));
    QVERIFY2(warnings.filter(QStringLiteral("Lock wait timeout")).size() <= 2,
             qPrintable(warnings.join(QLatin1Char('\n'))));
    QCOMPARE(flagOf(key), QStringLiteral("NULL"));
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms - 1);
    QCOMPARE(orphans(), QString());

    // With the row free again the next close files that one alarm, which shows that the timeout
    // left nothing half done.
    const Filing::Summary rest = fileDue();
    QVERIFY2(rest.complete() && rest.filed == 1, qPrintable(describe(rest)));
    QCOMPARE(flagOf(key), QStringLiteral("1"));
}

void TestFiling::fermerFilesThenCloses()
{
    TestDb::insertAlarm(QStringLiteral("listée"), TestDb::day(-1), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("D1"));
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Due, yet not listed since the window was built before it was entered:
    // the filing works from the database as it is at the click.
    TestDb::insertAlarm(QStringLiteral("pas listée"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("D2"));
    // The window still lists one alarm although two are due, so the second can only be filed from
    // a fresh reading of the table.
    QCOMPARE(w.model->rowCount(), 1);
    BoxCatcher boxes;
    // The click returns when the filing is over and the window has closed, so the tables can be
    // checked straight away.
    QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QCOMPARE(entriesOf(QStringLiteral("D1")), 1);
    QCOMPARE(entriesOf(QStringLiteral("D2")), 1);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 2);
    // Gives a box that came up late the time to be caught.
    QTest::qWait(50);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestFiling::titleBarCloseFilesNothing()
{
    TestDb::insertAlarm(QStringLiteral("x"), TestDb::day(0), QStringLiteral("N"),
                        QStringLiteral("P"), QStringLiteral("D1"));
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Closes the window as its title bar would, without going through the button, and the alarm
    // must stay unmarked.
    QVERIFY(w.close());
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid IS NULL")), 1);
}

void TestFiling::incompleteBox_data()
{
    QTest::addColumn<int>("failing");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<QString>("says");
    // The box has its own wording for one alarm and for several, so both are checked.
    QTest::newRow("one alarm") << 1 << false << QStringLiteral("1 alarme n'a pas pu être classée");
    QTest::newRow("three alarms") << 3 << false
                                  << QStringLiteral("3 alarmes n'ont pas pu être classées");
    QTest::newRow("alarms unreadable")
        << 0 << true << QStringLiteral("Les alarmes échues n'ont pas pu être lues");
}

void TestFiling::incompleteBox()
{
    QFETCH(int, failing);
    QFETCH(bool, unreadable);
    QFETCH(QString, says);
    // The refused alarms share one patient, so a single trigger refuses one or three of the five.
    // In the unreadable row no alarm has that patient and the trigger finds nothing to refuse.
    for (int i = 0; i < 5; ++i) {
        TestDb::insertAlarm(QStringLiteral("texte %1").arg(i), TestDb::day(0), QStringLiteral("N"),
                            QStringLiteral("P"),
                            i < failing ? QStringLiteral("REFUS") : QStringLiteral("OK%1").arg(i));
    }
    refuse(QStringLiteral("header"), QStringLiteral("REFUS"));
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Done after the window is up, so that its own reading of the table succeeds and only the one
    // made by the filing fails.
    if (unreadable)
        TestDb::exec(QStringLiteral("RENAME TABLE Alarmes TO Alarmes_cachee"));
    // In place before the click, because the box comes up while the click is still being handled.
    BoxCatcher boxes;
    {
        LogCatcher log;
        QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
    }
    // Put back before the checks, since a failed one returns at once and the table would stay
    // hidden for the cases that follow.
    if (unreadable)
        TestDb::exec(QStringLiteral("RENAME TABLE Alarmes_cachee TO Alarmes"));
    QCOMPARE(boxes.boxes.size(), 1);
    const BoxCatcher::Box box = boxes.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Classement incomplet"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY2(box.text.contains(says), qPrintable(box.text));
    // The server's own words.
    QVERIFY2(box.text.contains(unreadable ? QStringLiteral("Alarmes' doesn't exist")
                                          : QStringLiteral("entrée refusée par le test (header)")),
             qPrintable(box.text));
    // The window closes after the box all the same.
    QVERIFY(!w.isVisible());
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), unreadable ? 0 : 5 - failing);
    QCOMPARE(orphans(), QString());
}

void TestFiling::progressOnlyWhenSlow_data()
{
    QTest::addColumn<int>("alarms");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("shown");
    // The pause applies to each alarm: 20 alarms of 4 ms make 80 ms, well below the half second
    // before the dialog may show, and 30 of 40 ms make 1.2 seconds, well above it.
    QTest::newRow("quick") << 30 << 0 << false;
    // Well under half a second even on a loaded machine.
    QTest::newRow("a tenth of a second") << 20 << 4 << false;
    QTest::newRow("over a second") << 30 << 40 << true;
}

void TestFiling::progressOnlyWhenSlow()
{
    QFETCH(int, alarms);
    QFETCH(int, pauseMs);
    QFETCH(bool, shown);
    for (int i = 0; i < alarms; ++i) {
        TestDb::insertAlarm(QStringLiteral("texte %1").arg(i), TestDb::day(0), QStringLiteral("N"),
                            QStringLiteral("P"), QStringLiteral("D%1").arg(i));
    }
    if (pauseMs > 0) {
        // SLEEP counts in seconds, so 40 ms is written as 0.04. The trigger runs for every body
        // inserted and slows the filing without changing what it stores.
        TestDb::exec(QStringLiteral("CREATE TRIGGER ralenti_test BEFORE INSERT ON RubriquesBlobs "
                                    "FOR EACH ROW SET @pause = SLEEP(%1)")
                         .arg(pauseMs / 1000.0));
    }
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Looks for the progress dialog whenever events are processed.
    QStringList seen;
    QList<int> values;
    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(10);
    // Runs during the click, whenever the filing lets events through, and looks for the dialog
    // among the top-level windows. A failed comparison in here ends only this call, but Qt Test
    // still records the failure.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *progress = qobject_cast<QProgressDialog *>(top);
            if (progress && progress->isVisible()) {
                seen << progress->labelText();
                QCOMPARE(progress->windowModality(), Qt::WindowModal);
                QCOMPARE(progress->maximum(), alarms);
                values << progress->value();
            }
        }
    });
    watch.start();
    clock.start();
    QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
    const qint64 elapsed = clock.elapsed();
    // Nothing pops up once the filing is over.
    QTest::qWait(700);
    watch.stop();

    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
    QVERIFY(!w.isVisible());
    if (shown) {
        // Thirty pauses of 40 ms take at least 1.2 seconds. Less would mean that the trigger did
        // not slow the filing and that the row proves nothing.
        QVERIFY2(elapsed > 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), QStringLiteral("Classement des alarmes…"));
        // Shown while the work goes on, and moving.
        QVERIFY(!values.isEmpty() && values.first() < alarms && values.last() > values.first());
    } else {
        // The dialog may show only once the filing has lasted its minimum
        // duration (half a second): a machine so loaded that the short
        // filing took that long says nothing of the rule.
        if (elapsed >= 500)
            QSKIP(qPrintable(
                QStringLiteral("classement de %1 ms : machine trop chargée").arg(elapsed)));
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char(','))));
    }
}

// The reader's session is cut in the middle of a walk that had already met
// a refused alarm: the box names the lost server, and counts exactly the
// alarms left, those whose transactions were sent but not answered among
// them.
void TestFiling::lostSessionMidFiling_data()
{
    // Whether a new session can be had after the cut: the filing then goes
    // on there; otherwise (the account locked with the cut) the lost server
    // outranks the earlier refusal in the box.
    QTest::addColumn<bool>("newSession");
    QTest::newRow("new session, the filing goes on") << true;
    QTest::newRow("no new session, the loss is said") << false;
}

void TestFiling::lostSessionMidFiling()
{
    QFETCH(bool, newSession);
    const int alarms = 3 * Filing::AlarmsPerRequest;
    QVERIFY(TestDb::insertDueAlarms(alarms, alarms, 1));
    // Refused in the second request, so that the first one's commit comes
    // early and the cut falls in the middle of the walk.
    refuse(QStringLiteral("header"), QStringLiteral("D150"));
    // Two milliseconds for each body, so that the filing lasts long enough for the watching thread
    // to catch it under way.
    TestDb::exec(QStringLiteral("CREATE TRIGGER ralenti_test BEFORE INSERT ON RubriquesBlobs "
                                "FOR EACH ROW SET @pause = SLEEP(0.002)"));
    // The programs' session under an account of its own (one for each
    // build's database), locked with the cut where no new session is to be
    // had.
    ConnectionSettings own = TestDb::settings();
    own.userName = QStringLiteral("perte_%1").arg(own.databaseName);
    own.password = QStringLiteral("perte-test");
    const QString account = QStringLiteral("'%1'@'%'").arg(own.userName);
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
    TestDb::exec(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'perte-test'").arg(account));
    TestDb::exec(QStringLiteral("GRANT ALL ON `%1`.* TO %2").arg(own.databaseName, account));
    // Runs on every way out, a failed check included: it drops the account and opens the program's
    // connection again, which the next line has replaced by one under that account.
    const auto dropAccount = qScopeGuard([account] {
        TestDb::exec(QStringLiteral("DROP USER IF EXISTS %1").arg(account));
        QVERIFY(TestDb::openProgram());
    });
    QVERIFY(CreateConnection(own));

    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The filing runs on the session of the window's worker.
    const qlonglong session = w.filingWorker()->run<qlonglong>([](Session &filing) {
        QSqlQuery id(filing.database());
        return id.exec(QStringLiteral("SELECT CONNECTION_ID()")) && id.next()
                   ? id.value(0).toLongLong()
                   : qlonglong(0);
    });
    QVERIFY(session > 0);
    // Watches from a connection of its own, and cuts the filing's session
    // once some alarms are filed.
    std::unique_ptr<QThread> cutter(QThread::create([session, account, newSession] {
        const QString name = QStringLiteral("coupeur");
        {
            // Opened under the test's usual account, so that neither the lock nor the KILL touches
            // it.
            QSqlDatabase db = TestDb::openNamed(name, TestDb::settings());
            QSqlQuery q(db);
            for (int i = 0; i < 5000; ++i) {
                // This session sees only what others have committed, so twenty headers mean that a
                // request has gone through and the filing is under way. The loop gives up after
                // 5000 looks about a millisecond apart.
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM RubriquesHead")) && q.next()
                    && q.value(0).toInt() >= 20) {
                    // The account is locked before the session is cut. The other way round, the
                    // filing could open a new session in between.
                    if (!newSession)
                        q.exec(QStringLiteral("ALTER USER %1 ACCOUNT LOCK").arg(account));
                    q.exec(QStringLiteral("KILL CONNECTION %1").arg(session));
                    break;
                }
                QThread::msleep(1);
            }
        }
        QSqlDatabase::removeDatabase(name);
    }));
    BoxCatcher boxes;
    {
        LogCatcher log;
        cutter->start();
        QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
        QVERIFY(cutter->wait(60000));
    }
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes.first().text;
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Classement incomplet"));
    // The test for NULL is needed besides "<> 1": comparing NULL with 1 gives NULL, and alarms
    // never marked would not be counted.
    const int unfiled = TestDb::count(QStringLiteral("Alarmes"),
                                      QStringLiteral("Alarm_valid IS NULL OR Alarm_valid <> 1"));
    if (newSession) {
        // The filing went on on a new session: the refused alarm alone is
        // left, and said.
        QCOMPARE(unfiled, 1);
        QVERIFY2(text.contains(QLatin1String("par le test")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("perdue")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("peut-être")), qPrintable(text));
    } else {
        QVERIFY2(text.contains(QStringLiteral("La connexion avec le serveur a été perdue")),
                 qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("par le test")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("verrouillé")), qPrintable(text));
        // No new session to read what the cut one did: those whose commit
        // went unanswered are counted apart.
        const int failed = QRegularExpression(
                               QStringLiteral("(\\d+) alarmes n'ont pas pu être classées"))
                               .match(text)
                               .captured(1)
                               .toInt();
        // An alarm in doubt may or may not have been filed. If the box says 100 failed and 100
        // perhaps filed, between 100 and 200 must still be unmarked. A sentence missing from the
        // box counts as 0, because its capture is empty.
        const int maybe = QRegularExpression(QStringLiteral("(\\d+) alarmes? (ont|a) peut-être"))
                              .match(text)
                              .captured(1)
                              .toInt();
        QVERIFY2(failed <= unfiled && unfiled <= failed + maybe,
                 qPrintable(QStringLiteral("%1 à classer : %2").arg(unfiled).arg(text)));
    }

    // Both are dropped so that the last close can file the refused alarm as well, and quickly.
    TestDb::exec(QStringLiteral("DROP TRIGGER refus_test"));
    TestDb::exec(QStringLiteral("DROP TRIGGER ralenti_test"));
    // The program's session was cut and its account may be locked, so a connection under the usual
    // account is needed before the filing is called directly.
    QVERIFY(TestDb::openProgram());
    const Filing::Summary rest = fileDue();
    QVERIFY2(rest.complete(), qPrintable(describe(rest)));
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), alarms);
    QCOMPARE(orphans(), QString());
}

// An alarm whose entry the server could not take in one request is refused
// on its own, named in the box; the others are filed, at this close and the
// next.
void TestFiling::tooLargeAlarmIsRefusedAlone()
{
    const qint64 packet = TestDb::scalar(QStringLiteral("SELECT @@max_allowed_packet")).toLongLong();
    // The text made below is half as long as the packet limit. Beyond 64 MiB it would be too heavy
    // for a test.
    if (packet > 64 * 1024 * 1024)
        QSKIP("max_allowed_packet du serveur de test trop grand pour ce test");
    // Fits in the alarm table, not in the request that files it.
    const QString huge(int(packet / 2), QLatin1Char('x'));
    TestDb::insertAlarm(QStringLiteral("avant"), TestDb::day(-1), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("M1"));
    const qlonglong big = TestDb::insertAlarm(huge, TestDb::day(-1), QStringLiteral("Durand"),
                                              QStringLiteral("Paul"), QStringLiteral("G1"));
    TestDb::insertAlarm(QStringLiteral("après"), TestDb::day(0), QStringLiteral("Petit"),
                        QStringLiteral("Zoé"), QStringLiteral("M2"));
    // The second close meets the large alarm again, since it was never marked, together with a new
    // one. It must refuse the first once more and still file the other.
    for (int close = 0; close < 2; ++close) {
        if (close == 1) {
            TestDb::insertAlarm(QStringLiteral("encore"), TestDb::day(0), QStringLiteral("Roux"),
                                QStringLiteral("Léon"), QStringLiteral("M3"));
        }
        Lecturalarme w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        BoxCatcher boxes;
        {
            LogCatcher log;
            QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
        }
        QCOMPARE(boxes.boxes.size(), 1);
        const QString text = boxes.boxes.first().text;
        QVERIFY2(text.contains(QStringLiteral("1 alarme n'a pas pu être classée")),
                 qPrintable(text));
        // The box names the refused alarm by its name and, in brackets, its patient's identifier,
        // along with the server's limit. An alarm that was filed is not named.
        QVERIFY2(text.contains(QLatin1String("Durand Paul (G1)")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("max_allowed_packet")), qPrintable(text));
        QVERIFY(!text.contains(QLatin1String("Martin")));
        QCOMPARE(entriesOf(QStringLiteral("G1")), 0);
        QCOMPARE(flagOf(big), QStringLiteral("NULL"));
        QCOMPARE(entriesOf(QStringLiteral("M1")), 1);
        QCOMPARE(entriesOf(QStringLiteral("M2")), 1);
    }
    QCOMPARE(entriesOf(QStringLiteral("M3")), 1);
    QCOMPARE(orphans(), QString());
}

// While it files, the window takes no other action: Escape or closing the
// progress leaves it up, and a click on "effacer" does not reach the window.
void TestFiling::noOtherActionWhileFiling()
{
    const int alarms = 30;
    for (int i = 0; i < alarms; ++i) {
        TestDb::insertAlarm(QStringLiteral("texte %1").arg(i), TestDb::day(0), QStringLiteral("N"),
                            QStringLiteral("P"), QStringLiteral("D%1").arg(i));
    }
    // Thirty pauses of 50 ms make a second and a half, enough for the dialog to appear while most
    // of the work is still to come.
    TestDb::exec(QStringLiteral("CREATE TRIGGER ralenti_test BEFORE INSERT ON RubriquesBlobs "
                                "FOR EACH ROW SET @pause = SLEEP(0.05)"));
    Lecturalarme w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Gives "effacer" a row to act on, so that a click which got through would have an effect.
    w.tableView->selectRow(0);

    bool tried = false;
    bool stayedUp = false;
    bool blocked = false;
    QTimer poke;
    poke.setInterval(50);
    connect(&poke, &QTimer::timeout, this, [&] {
        QProgressDialog *progress = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *p = qobject_cast<QProgressDialog *>(top); p && p->isVisible())
                progress = p;
        }
        // Waits until the dialog is up, then acts once. The timer goes on firing, and a second
        // round of keys and clicks would only blur the result.
        if (!progress || tried)
            return;
        tried = true;
        QTest::keyClick(progress, Qt::Key_Escape);
        progress->close();
        // The results are kept in variables and checked after the filing, because a failed QVERIFY
        // in here would leave only this function and not the case.
        stayedUp = progress->isVisible() && !progress->wasCanceled();
        blocked = QApplication::activeModalWidget() == progress;
        // A click as the window system would give it.
        const QPoint at = w.pushButton_3->mapTo(&w, w.pushButton_3->rect().center());
        // Sent to the native window and not to the button, so that Qt applies the blocking of a
        // modal dialog as it would to a real mouse. The position is therefore in the window's
        // coordinates.
        QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    });
    poke.start();
    BoxCatcher boxes(QMessageBox::Yes);
    QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
    poke.stop();

    // Without this the other checks would say nothing if the dialog had never shown.
    QVERIFY(tried);
    QVERIFY(stayedUp);
    QVERIFY(blocked);
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).title));
    // All thirty alarms are still there and no box came up, so the click on "effacer" did not get
    // through.
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
    QVERIFY(!w.isVisible());
}

// A due alarm's row held by another workstation for ten seconds: "fermer"
// waits for it in the worker's thread while the window goes on processing
// its events (timers fire, it repaints) but takes no other action, then
// files every alarm, the held one included, and closes.
void TestFiling::windowAnswersWhileFilingWaits()
{
    const int alarms = 20;
    for (int i = 0; i < alarms; ++i) {
        TestDb::insertAlarm(QStringLiteral("texte %1").arg(i), TestDb::day(0), QStringLiteral("N"),
                            QStringLiteral("P"), QStringLiteral("W%1").arg(i));
    }
    const qlonglong key = TestDb::scalar(QStringLiteral("SELECT ID_Primkey FROM Alarmes ORDER "
                                                        "BY ID_Primkey LIMIT 7, 1"))
                              .toLongLong();
    const QString other = QStringLiteral("verrou");
    // Must stay below the server's lock wait timeout, or the wait would end in the error that
    // lockedAlarmWaitsAlone() provokes instead of in a filed alarm.
    const int holdMs = 10000;
    int ticks = 0;
    int paintsDuringWait = 0;
    qint64 filingMs = 0;
    {
        QSqlDatabase rival = TestDb::openNamed(other, TestDb::settings());
        QVERIFY2(rival.isOpen(), qPrintable(rival.lastError().text()));
        QSqlQuery q(rival);
        QVERIFY(q.exec(QStringLiteral("START TRANSACTION")));
        QVERIFY(q.exec(
            QStringLiteral("SELECT * FROM Alarmes WHERE ID_Primkey = %1 FOR UPDATE").arg(key)));

        Lecturalarme w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Timers of the window's thread: one asks for a repaint every 100 ms,
        // the other ends the rival's transaction after ten seconds.
        WindowWatch watch(&w);
        bool released = false;
        QElapsedTimer clock;
        clock.start();
        // The row is freed from the window's own thread. If the filing blocked that thread, this
        // timer could not fire while the filing waits for the very lock it releases.
        QTimer::singleShot(holdMs, Qt::PreciseTimer, this, [&] {
            paintsDuringWait = watch.paintsSinceStart();
            released = q.exec(QStringLiteral("COMMIT"));
        });
        // Before the progress shows, a click on "effacer" reaches nothing.
        w.tableView->selectRow(0);
        bool clickedEarly = false;
        // At 200 ms the progress dialog is not yet up, so the window must already refuse the click
        // by itself.
        QTimer::singleShot(200, this, [&] {
            const QPoint at = w.pushButton_3->mapTo(&w, w.pushButton_3->rect().center());
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            clickedEarly = true;
        });
        BoxCatcher boxes;
        watch.start();
        QTest::mouseClick(w.pushButton_4, Qt::LeftButton);
        filingMs = clock.elapsed();
        watch.stop();
        ticks = watch.ticks;
        QVERIFY(released);
        QVERIFY(clickedEarly);
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        QVERIFY(!w.isVisible());
        rival.close();
    }
    QSqlDatabase::removeDatabase(other);
    qInfo("classement en attente de %d ms : %d tops de minuterie, %d dessins de la fenêtre",
          int(filingMs), ticks, paintsDuringWait);
    // The filing cannot have ended before the row was released; a shorter time would mean that it
    // never waited.
    QVERIFY2(filingMs >= holdMs, qPrintable(QString::number(filingMs)));
    // About one every 100 ms while the row was held.
    QVERIFY2(ticks >= holdMs / 100 / 2, qPrintable(QString::number(ticks)));
    // 10000 / 100 / 2 is 50, half of the hundred repaints expected, which leaves room for a slow
    // machine. The count was taken just before the release, so it covers the wait alone.
    QVERIFY2(paintsDuringWait >= holdMs / 100 / 2, qPrintable(QString::number(paintsDuringWait)));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
    QCOMPARE(flagOf(key), QStringLiteral("1"));
    QCOMPARE(orphans(), QString());
}

// A host whose body key a trigger fills, instead of the server's
// AUTO_INCREMENT: the last insert id is then not the new body's key, and a
// header would name another patient's body, or none. The whole filing is
// refused with a box, and nothing is written.
void TestFiling::bodyKeyNotGivenByServer_data()
{
    QTest::addColumn<bool>("autoIncrement");
    QTest::addColumn<QString>("engine");
    QTest::newRow("key without AUTO_INCREMENT, requests of many alarms")
        << false << QStringLiteral("InnoDB");
    QTest::newRow("key without AUTO_INCREMENT, alarm by alarm (MyISAM)")
        << false << QStringLiteral("MyISAM");
    // The column says AUTO_INCREMENT, but the trigger sets the key itself.
    QTest::newRow("AUTO_INCREMENT overridden by the trigger") << true << QStringLiteral("InnoDB");
}

void TestFiling::bodyKeyNotGivenByServer()
{
    QFETCH(bool, autoIncrement);
    QFETCH(QString, engine);
    setEngine(QStringLiteral("RubriquesBlobs"), engine);
    setEngine(QStringLiteral("RubriquesHead"), engine);
    if (!autoIncrement)
        TestDb::exec(
            QStringLiteral("ALTER TABLE RubriquesBlobs MODIFY RbDate_PrimKey BIGINT NOT NULL"));
    // A one-row counter stands in for the host's own numbering. It starts at 5000, so the first
    // body would get the key 5001 and the next 5002.
    TestDb::exec(QStringLiteral("CREATE TABLE cle_test (n BIGINT NOT NULL) ENGINE=InnoDB"));
    TestDb::exec(QStringLiteral("INSERT INTO cle_test VALUES (5000)"));
    TestDb::exec(QStringLiteral("CREATE TRIGGER cle_test BEFORE INSERT ON RubriquesBlobs FOR EACH "
                                "ROW BEGIN UPDATE cle_test SET n = n + 1; "
                                "SET NEW.RbDate_PrimKey = (SELECT n FROM cle_test); END"));
    for (int i = 0; i < 250; ++i) {
        TestDb::insertAlarm(QStringLiteral("texte %1").arg(i), TestDb::day(0), QStringLiteral("N"),
                            QStringLiteral("P"), QStringLiteral("K%1").arg(i));
    }
    Lecturalarme w;
    w.show();
    BoxCatcher boxes;
    {
        LogCatcher log;
        w.pushButton_4->click();
    }
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Classement incomplet"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("RbDate_PrimKey"))
                 && boxes.boxes.first().text.contains(QStringLiteral("rien n'a été écrit")),
             qPrintable(boxes.boxes.first().text));
    // Zero bodies also with MyISAM, where a rollback could not have removed them.
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), 0);
}

// Creates the QApplication that the windows need and runs the slots. The include after it is the
// moc output for this class, needed because Q_OBJECT is used in a source file and not in a header.
QTEST_MAIN(TestFiling)
#include "tst_filing.moc"
