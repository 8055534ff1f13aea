// SPDX-License-Identifier: GPL-3.0-or-later

// The text forms that need no server: the document filed into a record,
// the literals and LIKE patterns put into statements, the server's error
// texts made readable, the host list of the settings. Runs anywhere, with no
// test server.

#include <QRegularExpression>
#include <QSqlError>
#include <QTest>

#include "alarmreader/alarmpages.h"
#include "shared/cluster.h"
#include "shared/fileddocument.h"
#include "shared/sqltext.h"

namespace {

// The UTF-8 bytes that a literal of SqlText::literal() stands for; sets
// *ok to false when the literal is not of that form.
QByteArray literalBytes(const QString &literal, bool *ok)
{
    static const QRegularExpression form(QStringLiteral("^_utf8mb4 X'((?:[0-9a-f]{2})*)'$"));
    const QRegularExpressionMatch m = form.match(literal);
    *ok = m.hasMatch();
    return QByteArray::fromHex(m.captured(1).toLatin1());
}

// The Latin-1 reading of the UTF-8 bytes of a text, as the MySQL driver
// reads the server's messages.
QString garbled(const QString &text)
{
    return QString::fromLatin1(text.toUtf8());
}

} // namespace

class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void documentBody_data();
    void documentBody();
    void documentFits_data();
    void documentFits();
    void literal_data();
    void literal();
    void textNeverNull();
    void patientCondition_data();
    void patientCondition();
    void redecoded_data();
    void redecoded();
    void errorText_data();
    void errorText();
    void hosts_data();
    void hosts();
};

void TestTexts::documentBody_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    // What starts markup and what does not, at the ends of the text too.
    QTest::newRow("less-than last") << s("a<") << s("a&lt;");
    QTest::newRow("less-than alone") << s("<") << s("&lt;");
    QTest::newRow("less-than before a digit") << s("<3") << s("&lt;3");
    QTest::newRow("less-than before a space") << s("a < b") << s("a &lt; b");
    QTest::newRow("less-than twice") << s("<<b>") << s("&lt;<b>");
    QTest::newRow("less-than before a line feed") << s("<\nx") << s("&lt;<br/>x");
    QTest::newRow("tag of a non-Latin letter stays") << s("<é>") << s("<é>");
    QTest::newRow("closing tag stays") << s("</p>") << s("</p>");
    QTest::newRow("declaration stays") << s("<!x") << s("<!x");
    QTest::newRow("instruction stays") << s("<?x") << s("<?x");
    // Entities: a name or a number, then ';'.
    QTest::newRow("ampersand last") << s("a&") << s("a&amp;");
    QTest::newRow("ampersand alone") << s("&") << s("&amp;");
    QTest::newRow("name without semicolon") << s("&amp") << s("&amp;amp");
    QTest::newRow("name with digits") << s("&sup2;") << s("&sup2;");
    QTest::newRow("name starting with a digit") << s("&2x;") << s("&amp;2x;");
    QTest::newRow("non-ASCII name") << s("&é;") << s("&amp;é;");
    QTest::newRow("empty name") << s("&;") << s("&amp;;");
    QTest::newRow("number") << s("&#38;") << s("&#38;");
    QTest::newRow("number without semicolon") << s("&#38") << s("&amp;#38");
    QTest::newRow("hexadecimal number, either case") << s("&#xe9;&#XE9;") << s("&#xe9;&#XE9;");
    QTest::newRow("hexadecimal without digits") << s("&#x;") << s("&amp;#x;");
    QTest::newRow("hexadecimal digit in a decimal number") << s("&#1a;") << s("&amp;#1a;");
    QTest::newRow("not a hexadecimal digit") << s("&#xg;") << s("&amp;#xg;");
    QTest::newRow("space inside") << s("&a b;") << s("&amp;a b;");
    QTest::newRow("ampersand before an entity") << s("&&lt;") << s("&amp;&lt;");
    // Nothing else changes.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("carriage return alone") << s("a\rb") << s("a\rb");
    QTest::newRow("greater-than and quotes") << s("> \" '") << s("> \" '");
    QTest::newRow("four-byte character") << s("\xF0\x9F\x98\xB7 <") << s("\xF0\x9F\x98\xB7 &lt;");
}

// The document around its body is the same for every text; only the body
// is compared here (the whole document, as filed, in tst_filing).
void TestTexts::documentBody()
{
    QFETCH(QString, text);
    QFETCH(QString, body);
    const QString marker = QStringLiteral("MARQUE");
    const QString around = FiledDocument::document(marker);
    const int at = around.indexOf(marker);
    QVERIFY(at > 0);
    QCOMPARE(around.indexOf(marker, at + 1), -1);
    const QString prefix = around.left(at), suffix = around.mid(at + marker.size());
    QVERIFY(prefix.startsWith(QLatin1String("<html>")));
    QVERIFY(suffix.endsWith(QLatin1String("</html>")));

    const QString document = FiledDocument::document(text);
    QVERIFY2(document.startsWith(prefix) && document.endsWith(suffix), qPrintable(document));
    QCOMPARE(document.mid(prefix.size(), document.size() - prefix.size() - suffix.size()), body);
}

void TestTexts::documentFits_data()
{
    QTest::addColumn<QString>("text");
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("empty") << QString();
    QTest::newRow("ASCII") << s("rappeler le patient");
    // Sizes in bytes of UTF-8, after the escaping.
    QTest::newRow("accents") << s("été à Noël");
    QTest::newRow("four-byte characters") << s("\xF0\x9F\x98\xB7\xF0\x9F\x98\xB7");
    QTest::newRow("escaped characters") << s("a<b & c\nd");
    QTest::newRow("large") << QString(300000, QLatin1Char('x'));
}

// The request sends the document as two hexadecimal digits a byte, beside
// RequestOverhead bytes of statements: it fits exactly up to the limit.
void TestTexts::documentFits()
{
    QFETCH(QString, text);
    const qint64 needed = 2 * qint64(FiledDocument::document(text).toUtf8().size())
                          + FiledDocument::RequestOverhead;
    QVERIFY(needed > 2 * qint64(text.toUtf8().size()));
    QVERIFY(FiledDocument::fits(text, needed));
    QVERIFY(FiledDocument::fits(text, needed + 1));
    QVERIFY(!FiledDocument::fits(text, needed - 1));
    QVERIFY(!FiledDocument::fits(text, 1));
    // A limit the server did not tell lets everything through.
    QVERIFY(FiledDocument::fits(text, 0));
    QVERIFY(FiledDocument::fits(text, -1));
}

void TestTexts::literal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("null") << QString() << s("_utf8mb4 X''");
    QTest::newRow("empty") << s("") << s("_utf8mb4 X''");
    QTest::newRow("ASCII") << s("Ab") << s("_utf8mb4 X'4162'");
    QTest::newRow("quote, backslash, NUL") << (s("'\\") + QChar(0)) << s("_utf8mb4 X'275c00'");
    QTest::newRow("accent") << s("é") << s("_utf8mb4 X'c3a9'");
    QTest::newRow("four bytes") << s("\xF0\x9F\x98\xB7") << s("_utf8mb4 X'f09f98b7'");
    QTest::newRow("statement") << s("x'); DROP TABLE Alarmes; --") << QString();
    QTest::newRow("line ends and tab") << s("\r\n\t") << s("_utf8mb4 X'0d0a09'");
}

// Whatever the text, the literal is made of hexadecimal digits only between
// its quotes, and stands for exactly the text's UTF-8 bytes.
void TestTexts::literal()
{
    QFETCH(QString, text);
    QFETCH(QString, literal);
    const QString made = SqlText::literal(text);
    if (!literal.isEmpty())
        QCOMPARE(made, literal);
    bool ok = false;
    const QByteArray bytes = literalBytes(made, &ok);
    QVERIFY2(ok, qPrintable(made));
    QCOMPARE(bytes, text.toUtf8());
}

void TestTexts::textNeverNull()
{
    const QVariant fromNull = SqlText::text(QString());
    QVERIFY(!fromNull.isNull());
    QCOMPARE(fromNull.toString(), QString());
    QVERIFY(!fromNull.toString().isNull());
    const QVariant fromEmpty = SqlText::text(QLatin1String(""));
    QVERIFY(!fromEmpty.isNull());
    QCOMPARE(SqlText::text(QStringLiteral(" a ")).toString(), QStringLiteral(" a "));
}

void TestTexts::patientCondition_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("pattern");
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    QTest::newRow("nothing typed: no condition") << QString() << QString();
    QTest::newRow("plain") << s("Dup") << s("Dup%");
    // '!' is the escape character: doubled, it stands for itself.
    QTest::newRow("escape character") << s("A!") << s("A!!%");
    QTest::newRow("escape characters") << s("!!x!") << s("!!!!x!!%");
    // The wildcards keep their meaning; a backslash is a backslash.
    QTest::newRow("wildcards") << s("D_p%") << s("D_p%%");
    QTest::newRow("backslash") << s("a\\b\\") << s("a\\b\\%");
    QTest::newRow("quotes") << s("l'É\"") << s("l'É\"%");
    QTest::newRow("statement") << s("'; DELETE FROM Alarmes; --")
                               << s("'; DELETE FROM Alarmes; --%");
    QTest::newRow("spaces kept") << s(" a ") << s(" a %");
}

// "Nom LIKE <literal> ESCAPE '!'": the typed prefix reaches the server only
// inside the literal, as its UTF-8 bytes.
void TestTexts::patientCondition()
{
    QFETCH(QString, prefix);
    QFETCH(QString, pattern);
    const QString condition = AlarmPages::namePrefixCondition(prefix);
    if (pattern.isNull()) {
        QCOMPARE(condition, QString());
        return;
    }
    static const QRegularExpression form(QStringLiteral("^Nom LIKE (\\S+ X'[^']*') ESCAPE '!'$"));
    const QRegularExpressionMatch m = form.match(condition);
    QVERIFY2(m.hasMatch(), qPrintable(condition));
    bool ok = false;
    const QByteArray bytes = literalBytes(m.captured(1), &ok);
    QVERIFY2(ok, qPrintable(condition));
    QCOMPARE(QString::fromUtf8(bytes), pattern);
}

void TestTexts::redecoded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readable");
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    const QString french = s("Accès refusé pour l'utilisateur « lecteur »");
    QTest::newRow("ASCII") << s("Access denied") << s("Access denied");
    QTest::newRow("UTF-8 read as Latin-1") << garbled(french) << french;
    QTest::newRow("four-byte character read as Latin-1")
        << garbled(s("table \xF0\x9F\x98\xB7")) << s("table \xF0\x9F\x98\xB7");
    // Already readable: Latin-1 text that is not UTF-8, text beyond Latin-1.
    QTest::newRow("Latin-1 that is no UTF-8") << s("été") << s("été");
    QTest::newRow("beyond Latin-1") << s("Ελένη é") << s("Ελένη é");
    QTest::newRow("empty") << QString() << QString();
}

void TestTexts::redecoded()
{
    QFETCH(QString, text);
    QFETCH(QString, readable);
    QCOMPARE(SqlText::redecoded(text), readable);
}

void TestTexts::errorText_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("code");
    // What the text starts with (the French explanation), then the text
    // that must end it.
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("ends");
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    const QString refused = s("Accès refusé pour l'utilisateur 'lecteur'@'localhost'");
    QTest::newRow("server's words first")
        << s("QMYSQL: Unable to execute query") << s(" Table 'x' doesn't exist \n") << s("1146")
        << s("Table 'x' doesn't exist") << s("Table 'x' doesn't exist");
    QTest::newRow("driver's words without the server's")
        << s("QMYSQL: Unable to connect") << QString() << QString()
        << s("QMYSQL: Unable to connect") << s("QMYSQL: Unable to connect");
    QTest::newRow("accents read as Latin-1")
        << s("QMYSQL: Unable to connect") << garbled(refused) << s("1045") << refused << refused;
    QTest::newRow("accents in the driver's words")
        << garbled(refused) << QString() << QString() << refused << refused;
    QTest::newRow("character the column cannot hold")
        << s("QMYSQL: Unable to execute query")
        << s("Incorrect string value: '\\xF0\\x9F\\x98\\xB7' for column `Nom` at row 1")
        << s("1366") << s("Un caractère ne peut pas être enregistré")
        << s("\nIncorrect string value: '\\xF0\\x9F\\x98\\xB7' for column `Nom` at row 1");
    QTest::newRow("value too long for its column")
        << s("QMYSQL: Unable to execute query") << s("Data too long for column 'Nom' at row 1")
        << s("1406") << s("Une valeur est plus longue que ce que sa colonne")
        << s("\nData too long for column 'Nom' at row 1");
    QTest::newRow("node that may not run statements")
        << s("QMYSQL: Unable to execute query")
        << s("WSREP has not yet prepared node for application use") << s("1047")
        << s("Le serveur, un nœud d'une grappe Galera, n'est pas prêt")
        << s("(WSREP has not yet prepared node for application use).");
}

void TestTexts::errorText()
{
    QFETCH(QString, driverText);
    QFETCH(QString, databaseText);
    QFETCH(QString, code);
    QFETCH(QString, starts);
    QFETCH(QString, ends);
    const QSqlError error(driverText, databaseText, QSqlError::StatementError, code);
    const QString text = SqlText::errorText(error);
    QVERIFY2(text.startsWith(starts), qPrintable(text));
    QVERIFY2(text.endsWith(ends), qPrintable(text));
    // The words given appear once, untouched but for the decoding.
    QCOMPARE(text.count(ends.trimmed()), 1);
}

void TestTexts::hosts_data()
{
    QTest::addColumn<QString>("setting");
    // "name:port" for each host, port 0 for the settings' port.
    QTest::addColumn<QStringList>("hosts");
    const auto l = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *h : list)
            out << QString::fromUtf8(h);
        return out;
    };
    QTest::newRow("one host") << QStringLiteral("srv") << l({"srv:0"});
    QTest::newRow("one host and port") << QStringLiteral("srv:3307") << l({"srv:3307"});
    QTest::newRow("a list, in order, spaces around")
        << QStringLiteral(" n1:3306 , n2 ,n3:3308") << l({"n1:3306", "n2:0", "n3:3308"});
    QTest::newRow("in quotes, as an INI writer puts a list")
        << QStringLiteral("\"n1:1,n2:2\"") << l({"n1:1", "n2:2"});
    QTest::newRow("empty entries left out") << QStringLiteral(",n1,,n2,") << l({"n1:0", "n2:0"});
    QTest::newRow("nothing") << QString() << QStringList();
    // IPv6: the driver gets the address without its brackets.
    QTest::newRow("IPv6 with port") << QStringLiteral("[::1]:3307") << l({"::1:3307"});
    QTest::newRow("IPv6 in brackets") << QStringLiteral("[::1]") << l({"::1:0"});
    QTest::newRow("IPv6 without port") << QStringLiteral("::1") << l({"::1:0"});
    QTest::newRow("IPv6 in a list") << QStringLiteral("[::1]:3307,127.0.0.1:3308,[fd00::2],::1")
                                    << l({"::1:3307", "127.0.0.1:3308", "fd00::2:0", "::1:0"});
    QTest::newRow("IPv6 with a port that is none") << QStringLiteral("[::1]:0") << l({"[::1]:0:0"});
    // A port that is none stays part of the name.
    QTest::newRow("port zero") << QStringLiteral("srv:0") << l({"srv:0:0"});
    QTest::newRow("port too large") << QStringLiteral("srv:65536") << l({"srv:65536:0"});
    QTest::newRow("port not a number") << QStringLiteral("srv:abc") << l({"srv:abc:0"});
    QTest::newRow("largest port") << QStringLiteral("srv:65535") << l({"srv:65535"});
}

void TestTexts::hosts()
{
    QFETCH(QString, setting);
    QStringList found;
    for (const Cluster::Host &host : Cluster::hosts(Cluster::hostSetting(setting)))
        found << QStringLiteral("%1:%2").arg(host.name).arg(host.port);
    QTEST(found, "hosts");
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
