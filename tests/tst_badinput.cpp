// SPDX-License-Identifier: GPL-3.0-or-later

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/lecturedialog.h"
#include "shared/fileddocument.h"
#include "shared/sqltext.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/recordcheck.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

enum Outcome {
    // Stored and filed exactly as given.
    Stored,
    // Stored and filed, the family name cut to the column's 50 characters
    // (the identifier and the text exactly).
    StoredNameCut,
    // Refused with the save's box; nothing stored.
    Refused
};

// A table's content as one figure, over the rows whose key is at most
// maxKey: the same figure means no row of them changed.
QString fingerprint(const QString &table, const QString &key, qlonglong maxKey)
{
    QStringList columns;
    QSqlQuery q(TestDb::admin());
    q.prepare(
        QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                       "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION"));
    q.addBindValue(table);
    q.exec();
    while (q.next())
        columns << QStringLiteral("IFNULL(HEX(`%1`), 'NULL')").arg(q.value(0).toString());
    const QString rows = QStringLiteral(
                             "SELECT COUNT(*), IFNULL(SUM(CRC32(CONCAT_WS('|', %1))), 0), "
                             "IFNULL(BIT_XOR(CRC32(CONCAT_WS('|', %1))), 0) FROM `%2`")
                             .arg(columns.join(QLatin1String(", ")), table);
    QSqlQuery f(TestDb::admin());
    if (key.isEmpty()) {
        f.exec(rows);
    } else {
        f.prepare(rows + QStringLiteral(" WHERE `%1` <= ?").arg(key));
        f.addBindValue(maxKey);
        f.exec();
    }
    if (!f.next())
        return QStringLiteral("?");
    return f.value(0).toString() + QLatin1Char('/') + f.value(1).toString() + QLatin1Char('/')
           + f.value(2).toString();
}

qlonglong maxKey(const QString &table, const QString &key)
{
    return TestDb::scalar(QStringLiteral("SELECT IFNULL(MAX(`%1`), 0) FROM `%2`").arg(key, table))
        .toLongLong();
}

// Statements whose own text holds the value: plain queries and the text of
// prepared statements. The values of a prepared statement travel apart
// (logged by the server under Execute, with the values put in).
int statementsHolding(const QString &value, const char *commands = "'Query', 'Prepare'")
{
    const QString sql = QStringLiteral(
        "SELECT COUNT(*) FROM mysql.general_log WHERE command_type IN (%1) AND "
        "LOCATE(CONVERT(? USING utf8mb4) COLLATE utf8mb4_bin, "
        "CONVERT(argument USING utf8mb4) COLLATE utf8mb4_bin) > 0");
    return TestDb::scalar(sql.arg(QLatin1String(commands)), {value}).toInt();
}

// A slice that no statement of the programs would hold by chance.
QString probeOf(const QString &value)
{
    return value.size() > 200 ? value.mid(value.size() / 2, 200) : value;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

// Texts and patients that have broken programs elsewhere, through the real
// save of the entry dialog and the real filing of the reader's "fermer":
// each is stored and filed as given, or refused with the save's box; nothing
// else in the database changes; and no statement's text holds the value,
// which travels only as a bound parameter or as a hexadecimal literal of its
// UTF-8 bytes.
class TestBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void saveAndFile_data();
    void saveAndFile();

private:
    TestServer server{QStringLiteral("badinput")};
};

void TestBadInput::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    // Every statement the server receives goes into mysql.general_log.
    QVERIFY(
        server.start({QStringLiteral("--general-log=1"), QStringLiteral("--log-output=TABLE")}));
    server.useForTestDb();
    TestDb::createDatabase(QStringLiteral("badinput"));
    QVERIFY(TestDb::openProgram());
}

void TestBadInput::cleanupTestCase()
{
    server.stop();
}

void TestBadInput::saveAndFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("familyName");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("id");
    QTest::addColumn<Outcome>("outcome");

    const QString mega = [] {
        // 1 MiB of text with accents, no line end: the field is one line.
        QString s;
        for (int i = 0; s.size() < (1 << 20); ++i)
            s += QStringLiteral("ligne n°%1 : « contrôle » ; ").arg(i);
        return s.left(1 << 20);
    }();
    const QString familyName51 = QStringLiteral(
        "Nom-De-Cinquante-Et-Un-Caractères-Exactement-Ici-Xy");
    const QString id31 = QStringLiteral("ID-4567890123456789012345678901");

    QTest::newRow("quotes") << QStringLiteral("L'alarme \"urgente\" d'aujourd'hui `x`")
                            << QStringLiteral("D'Artagnan") << QStringLiteral("Jean-\"Jo\"")
                            << QStringLiteral("ID'1\"") << Stored;
    QTest::newRow("backslashes") << QStringLiteral("C:\\dossiers\\new\\t \\\\ \\' \\\" \\0 \\n")
                                 << QStringLiteral("Back\\slash") << QStringLiteral("Anti\\")
                                 << QStringLiteral("B\\1\\") << Stored;
    QTest::newRow("percent and underscore")
        << QStringLiteral("100 % _ %_% \\% \\_") << QStringLiteral("Pour%cent_")
        << QStringLiteral("_%") << QStringLiteral("P%_1") << Stored;
    QTest::newRow("statement ended, table dropped")
        << QStringLiteral("'; DROP TABLE Alarmes; --")
        << QStringLiteral("Robert'); DROP TABLE IndexNomPrenom;--") << QStringLiteral("x\"; --")
        << QStringLiteral("x'; DELETE FROM Alarmes; --") << Stored;
    QTest::newRow("always-true condition")
        << QStringLiteral("' OR '1'='1") << QStringLiteral("' OR 1=1 --")
        << QStringLiteral("\" OR \"\"=\"") << QStringLiteral("' OR ''='") << Stored;
    QTest::newRow("NUL character")
        << (QStringLiteral("avant") + QChar(0) + QStringLiteral("après")) << QStringLiteral("Nulle")
        << QStringLiteral("Zéro") << QStringLiteral("NUL-1") << Stored;
    QTest::newRow("non-Latin scripts")
        << QStringLiteral("Приём у врача · 診察の予約 · Ελληνικά · हिन्दी · 한국어")
        << QStringLiteral("Иванов") << QStringLiteral("明") << QStringLiteral("ИД-診-1") << Stored;
    QTest::newRow("right-to-left")
        << QStringLiteral("موعد الطبيب ‏שלום‏ \u202Eabc\u202C fin")
        << QStringLiteral("אברהם") << QStringLiteral("محمد") << QStringLiteral("ע-1") << Stored;
    QTest::newRow("markup") << QStringLiteral("<b>gras</b> &amp; <script>x</script>")
                            << QStringLiteral("<i>Nom</i>") << QStringLiteral("&eacute;")
                            << QStringLiteral("<ID>") << Stored;
    QTest::newRow("4-byte characters")
        << QStringLiteral("rendez-vous 😀 𝄞") << QStringLiteral("Quatre") << QStringLiteral("Octets")
        << QStringLiteral("Q-1") << Refused;
    QTest::newRow("1 MiB text") << mega << QStringLiteral("Long") << QStringLiteral("Texte")
                                << QStringLiteral("MEGA-1") << Stored;
    QTest::newRow("51-character name")
        << QStringLiteral("nom trop long") << familyName51 << QStringLiteral("Cinquante")
        << QStringLiteral("N51-1") << StoredNameCut;
    QTest::newRow("31-character identifier")
        << QStringLiteral("identifiant trop long") << QStringLiteral("Trente")
        << QStringLiteral("Et-Un") << id31 << Refused;
}

void TestBadInput::saveAndFile()
{
    QFETCH(QString, text);
    QFETCH(QString, familyName);
    QFETCH(QString, firstName);
    QFETCH(QString, id);
    QFETCH(Outcome, outcome);
    // More than the three letters typed, so that the search's own text
    // (the typed letters) is not the whole name.
    QVERIFY(familyName.size() > 3);

    // The patient comes from the host's index, written there as it stands.
    TestDb::insertPatient(id, familyName, firstName);

    const QStringList tablesBefore = TestDb::tables();
    const QString indexBefore = fingerprint(QStringLiteral("IndexNomPrenom"), QString(), 0);
    const qlonglong lastAlarm = maxKey(QStringLiteral("Alarmes"), QStringLiteral("ID_Primkey"));
    const QString alarmsBefore = fingerprint(QStringLiteral("Alarmes"),
                                             QStringLiteral("ID_Primkey"), lastAlarm);
    const qlonglong lastBody = maxKey(QStringLiteral("RubriquesBlobs"),
                                      QStringLiteral("RbDate_PrimKey"));
    const qlonglong lastHeader = maxKey(QStringLiteral("RubriquesHead"),
                                        QStringLiteral("RbDate_PrimKey"));
    const QString bodiesBefore = fingerprint(QStringLiteral("RubriquesBlobs"),
                                             QStringLiteral("RbDate_PrimKey"), lastBody);
    const QString headersBefore = fingerprint(QStringLiteral("RubriquesHead"),
                                              QStringLiteral("RbDate_PrimKey"), lastHeader);

    // The save: the name's first letters typed, the patient picked, the text
    // typed (or pasted) into the combo box.
    {
        BoxCatcher boxes;
        Alarmedialog dialog;
        dialog.show();
        dialog.lineEdit->setText(familyName.left(3));
        int row = -1;
        for (int i = 0; i < dialog.proxy->rowCount(); ++i) {
            if (dialog.proxy->data(dialog.proxy->index(i, PatientIndex::IdColumn)).toString() == id)
                row = i;
        }
        QVERIFY2(row >= 0, "the patient is not listed");
        dialog.tableView->selectRow(row);
        dialog.comboBox->setEditText(text);
        QCOMPARE(dialog.comboBox->currentText(), text);
        dialog.pushButton->click();
        QCoreApplication::processEvents();
        if (outcome == Refused) {
            QCOMPARE(boxes.boxes.size(), 1);
            QCOMPARE(boxes.boxes.first().title, QStringLiteral("Alarme non enregistrée"));
            // Nothing typed is lost: the text stays for a corrected save.
            QCOMPARE(dialog.comboBox->currentText(), text);
        } else {
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));
        }
    }

    const int added = TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("ID_Primkey > ?"),
                                    {lastAlarm});
    if (outcome == Refused) {
        QCOMPARE(added, 0);
    } else {
        QCOMPARE(added, 1);
        QSqlQuery q(TestDb::admin());
        QVERIFY(q.prepare(QStringLiteral("SELECT TextAlarme, Nom, Prenom, Alarm_IDDos, Alarm_valid "
                                         "FROM Alarmes WHERE ID_Primkey > ?")));
        q.addBindValue(lastAlarm);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toString(), text);
        QCOMPARE(q.value(1).toString(), outcome == StoredNameCut ? familyName.left(50) : familyName);
        QCOMPARE(q.value(2).toString(), firstName);
        QCOMPARE(q.value(3).toString(), id);
        QVERIFY(q.value(4).isNull());

        // The filing, by "fermer": every earlier alarm is filed already, so
        // this one alone becomes an entry.
        BoxCatcher boxes;
        Lecturalarme window;
        window.show();
        window.pushButton_4->click();
        QCoreApplication::processEvents();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text));

        QSqlQuery body(TestDb::admin());
        QVERIFY(body.prepare(QStringLiteral("SELECT RbDate_PrimKey, RbDate_DataRub, RbDate_IDDos "
                                            "FROM RubriquesBlobs WHERE RbDate_PrimKey > ?")));
        body.addBindValue(lastBody);
        QVERIFY(body.exec() && body.next());
        const qlonglong bodyKey = body.value(0).toLongLong();
        QCOMPARE(RecordCheck::utf8(body.value(1)), FiledDocument::document(text));
        QCOMPARE(body.value(2).toString(), id);
        QVERIFY(!body.next());
        QSqlQuery header(TestDb::admin());
        QVERIFY(header.prepare(
            QStringLiteral("SELECT RbDate_IDDos, RbDate_RefBlobs_Primkey, "
                           "RbDate_NomDate FROM RubriquesHead WHERE RbDate_PrimKey > ?")));
        header.addBindValue(lastHeader);
        QVERIFY(header.exec() && header.next());
        QCOMPARE(header.value(0).toString(), id);
        QCOMPARE(header.value(1).toLongLong(), bodyKey);
        QCOMPARE(header.value(2).toString(), QStringLiteral("Alarme"));
        QVERIFY(!header.next());
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes"),
                               QStringLiteral("ID_Primkey > ? AND Alarm_valid = 1"), {lastAlarm}),
                 1);
    }

    // Nothing else changed: no table gone or made, the index and the rows
    // written before as they were.
    QCOMPARE(TestDb::tables(), tablesBefore);
    QCOMPARE(fingerprint(QStringLiteral("IndexNomPrenom"), QString(), 0), indexBefore);
    QCOMPARE(fingerprint(QStringLiteral("Alarmes"), QStringLiteral("ID_Primkey"), lastAlarm),
             alarmsBefore);
    QCOMPARE(fingerprint(QStringLiteral("RubriquesBlobs"), QStringLiteral("RbDate_PrimKey"),
                         lastBody),
             bodiesBefore);
    QCOMPARE(fingerprint(QStringLiteral("RubriquesHead"), QStringLiteral("RbDate_PrimKey"),
                         lastHeader),
             headersBefore);

    // No statement text holds a value as it stands. The check is not idle:
    // the alarm's insert is in the log, its values written as hexadecimal
    // literals.
    if (outcome != Refused) {
        QCOMPARE(TestDb::scalar(QStringLiteral("SELECT COUNT(*) FROM mysql.general_log WHERE "
                                               "command_type = 'Query' AND argument LIKE "
                                               "'INSERT INTO Alarmes%' AND LOCATE(?, "
                                               "CONVERT(argument USING utf8mb4)) > 0"),
                                {SqlText::literal(id)})
                     .toInt(),
                 1);
    }
    QCOMPARE(statementsHolding(probeOf(text)), 0);
    // The values did reach the server, bound to the statements (the log
    // writes them escaped, so only a value without quote, backslash or NUL is
    // found as it stands).
    const auto plain = [](const QString &v) {
        return !v.contains(QLatin1Char('\'')) && !v.contains(QLatin1Char('"'))
               && !v.contains(QLatin1Char('\\')) && !v.contains(QChar(0));
    };
    if (outcome != Refused && plain(text))
        QVERIFY(statementsHolding(probeOf(text), "'Execute'") > 0);
    if (outcome != Refused && plain(id))
        QVERIFY(statementsHolding(id, "'Execute'") > 0);
    QCOMPARE(statementsHolding(familyName), 0);
    QCOMPARE(statementsHolding(id), 0);
    if (firstName.size() >= 3)
        QCOMPARE(statementsHolding(firstName), 0);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
