// SPDX-License-Identifier: GPL-3.0-or-later

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/testdb.h"

namespace {

// A Qt message handler is a plain function pointer and can carry no state of its own, so the
// messages land here. passwordNeverLogged() clears the list before it installs the handler.
QStringList capturedMessages;

// While this handler is installed it replaces the previous one, so messages are collected here
// instead of being printed. The severity and the context are dropped; only the text matters to the
// check.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

// The bytes go out unchanged, without text mode, so line ends and a byte-order mark reach the
// reader exactly as a row gives them. An existing file is truncated, and the file is closed on
// return, before anything loads it. A failed QVERIFY marks the test as failed but returns from
// this helper only; the caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// Checks how connection settings are found, read and refused, and how the program's connection is
// opened from them. Qt Test runs the slots in the order declared here, and a slot with a matching
// _data function runs once for each of its rows. Most paths go from an INI file through
// ConnectionSettings to CreateConnection(), with BoxCatcher and LogCatcher collecting what the
// user and the log would see. The slots share the temporary folder, the ALARMES_CONFIG variable
// and the program's session, so a slot that changes one of them affects those after it.
class TestConnection : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the user-scope location is fixed at the first use of a
    // scope-based QSettings in the process.
    void userScopeFileWithoutEnvironment();
    void settings_data();
    void settings();
    void unusableSettings_data();
    void unusableSettings();
    void noSettingsFileSaysSo();
    void sampleFile();
    void passwordsAsWritten_data();
    void passwordsAsWritten();
    void defaultTimeouts_data();
    void defaultTimeouts();
    void connectOptionsRead_data();
    void connectOptionsRead();
    void opensDefaultConnection();
    void openingReadsServerFacts();
    void namedSessionIsItsOwn();
    void refusedLoginShowsOneBox();
    void unknownDatabaseShowsOneBox();
    void missingDriverIsNamed();
    void passwordNeverLogged();

private:
    // The folder that holds the user's "alarmes/connexion.ini": the test's
    // own through XDG_CONFIG_HOME on Unix; the (private) Wine prefix's
    // application data on Windows, whose place no variable changes.
    QString userConfigRoot() const;

    // Serves both as the user's configuration root on Unix and as the place for the INI files the
    // tests write. It lives as long as the test object and is deleted with its content.
    QTemporaryDir dir;
};

QString TestConnection::userConfigRoot() const
{
#ifdef Q_OS_WIN
    // QSettings is asked only for the path it would use, <root>/alarmes/connexion.ini. Taking the
    // parent twice, first <root>/alarmes and then <root>, gives the folder wanted.
    const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                   QStringLiteral("alarmes"), QStringLiteral("connexion"))
                             .fileName();
    return QFileInfo(QFileInfo(file).path()).path();
#else
    // True only once userScopeFileWithoutEnvironment() has pointed XDG_CONFIG_HOME at this folder.
    return dir.path();
#endif
}

void TestConnection::userScopeFileWithoutEnvironment()
{
    // With the variable set, its file would be read in place of the user's.
    qunsetenv("ALARMES_CONFIG");
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    QDir().mkpath(userConfigRoot() + QStringLiteral("/alarmes"));
    // Only databaseName is given, so the user name checked below has to come from the defaults.
    // The file stays in place until noSettingsFileSaysSo() removes it.
    writeFile(userConfigRoot() + QStringLiteral("/alarmes/connexion.ini"),
              "[database]\ndatabaseName=ParUtilisateur\n");
    const ConnectionSettings s = ConnectionSettings::load();
    QCOMPARE(s.databaseName, QStringLiteral("ParUtilisateur"));
    QCOMPARE(s.userName, QStringLiteral("root"));
    QCOMPARE(ConnectionSettings::location(),
             userConfigRoot() + QStringLiteral("/alarmes/connexion.ini"));
}

void TestConnection::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("options");

    // The default values under short names, so that a row spells out only what differs from them.
    // An absent port reads as 0, and absent password and options read as empty.
    const QString d = QStringLiteral("QMYSQL"), h = QStringLiteral("localhost"),
                  b = QStringLiteral("ZelmoTest"), u = QStringLiteral("root");
    QTest::newRow("group without keys: defaults")
        << QByteArray("[database]\n") << d << h << b << u << QString() << 0 << QString();
    // The expected user is "u": neither the indented comment before it nor the userName of [suite]
    // after it may replace it. In the same way databaseName=X in [autre] leaves the default
    // database.
    QTest::newRow("other groups and comments ignored")
        << QByteArray("; réglages\n# du poste\n[autre]\ndatabaseName=X\n[database]\n"
                      "  ; userName=commenté\nuserName=u\n[suite]\nuserName=Y\n")
        << d << h << b << QStringLiteral("u") << QString() << 0 << QString();
    // A line is split at its first equals sign only, and a semicolon inside a value starts no
    // comment: connectOptions holds both and comes back whole.
    QTest::newRow("every key") << QByteArray(
        "[database]\ndriver=QMARIADB\nhostName=srv.cabinet\nport=3307\n"
        "databaseName=Cabinet\nuserName=lecteur\npassword=s3cret\n"
        "connectOptions=SSL_CA=/etc/ca.pem;MYSQL_OPT_READ_TIMEOUT=5\n")
                               << QStringLiteral("QMARIADB") << QStringLiteral("srv.cabinet")
                               << QStringLiteral("Cabinet") << QStringLiteral("lecteur")
                               << QStringLiteral("s3cret") << 3307
                               << QStringLiteral("SSL_CA=/etc/ca.pem;MYSQL_OPT_READ_TIMEOUT=5");
    // An authority folder counts as an authority just as SSL_CA does. The same key and certificate
    // without one are refused in unusableSettings_data().
    QTest::newRow("client certificate with an authority folder")
        << QByteArray("[database]\nconnectOptions=SSL_KEY=c.key;SSL_CERT=c.pem;"
                      "SSL_CAPATH=/etc/ssl/cabinet\n")
        << d << h << b << u << QString() << 0
        << QStringLiteral("SSL_KEY=c.key;SSL_CERT=c.pem;SSL_CAPATH=/etc/ssl/cabinet");
    // An ordinary QSettings INI read would cut this value at the semicolon, split it at the comma
    // and drop the quotes.
    QTest::newRow("password with ; , = and quotes, as written")
        << QByteArray("[database]\npassword=a;b,c=d\"e\"\n") << d << h << b << u
        << QStringLiteral("a;b,c=d\"e\"") << 0 << QString();
    QTest::newRow("password in quotes keeps them")
        << QByteArray("[database]\npassword=\"entre guillemets\"\n") << d << h << b << u
        << QStringLiteral("\"entre guillemets\"") << 0 << QString();
    // Once the C++ escapes are undone, the file holds C:\x\\y\n as typed characters. The reader
    // must not turn \n into a line break, nor halve the double backslash.
    QTest::newRow("backslashes and a comment sign inside")
        << QByteArray("[database]\npassword=C:\\x\\\\y\\n #pas un commentaire\n") << d << h << b
        << u << QStringLiteral("C:\\x\\\\y\\n #pas un commentaire") << 0 << QString();
    QTest::newRow("spaces at both ends of values")
        << QByteArray("[database]\nuserName=  compte \npassword= deux  \n") << d << h << b
        << QStringLiteral("  compte ") << QStringLiteral(" deux  ") << 0 << QString();
    QTest::newRow("non-ASCII, UTF-8")
        << QByteArray("[database]\nuserName=Hélène\npassword=Łódź-été-東京\n") << d << h << b
        << QStringLiteral("Hélène") << QStringLiteral("Łódź-été-東京") << 0 << QString();
    // The mark must not become part of the group name, and the carriage return must not become
    // part of a value. The space before it does belong to the password: "p;w " keeps four
    // characters.
    QTest::newRow("Windows line ends and byte-order mark")
        << QByteArray("\xEF\xBB\xBF[database]\r\nuserName=poste\r\npassword=p;w \r\n") << d << h
        << b << QStringLiteral("poste") << QStringLiteral("p;w ") << 0 << QString();
    // A key given with nothing after the equals sign is accepted and reads as an empty password;
    // it is no fault in the file.
    QTest::newRow("empty password given")
        << QByteArray("[database]\npassword=\n") << d << h << b << u << QString() << 0 << QString();
    QTest::newRow("key names with spaces around")
        << QByteArray("[database]\n  hostName =srv\n") << d << QStringLiteral("srv") << b << u
        << QString() << 0 << QString();
    // What the header says is read otherwise than as written.
    QTest::newRow("hostName trimmed and unquoted, port trimmed")
        << QByteArray("[database]\nhostName=  \" srv1:3307,srv2 \"  \nport= 3306 \n") << d
        << QStringLiteral("srv1:3307,srv2") << b << u << QString() << 3306 << QString();
    // Unlike hostName and port in the row above, this value is not trimmed. ConnectOptions copes
    // with the spaces when it parses the options.
    QTest::newRow("connectOptions keeps its spaces")
        << QByteArray("[database]\nconnectOptions= UNIX_SOCKET=/s.sock \n") << d << h << b << u
        << QString() << 0 << QStringLiteral(" UNIX_SOCKET=/s.sock ");
    // One pair of quotes around the whole value is taken off here, whereas a password keeps its
    // quotes.
    QTest::newRow("connectOptions of the earlier sample, in quotes")
        << QByteArray("[database]\nconnectOptions=\"SSL_CA=/etc/ca.pem;SSL_KEY=/k.pem\"\n") << d
        << h << b << u << QString() << 0 << QStringLiteral("SSL_CA=/etc/ca.pem;SSL_KEY=/k.pem");
    QTest::newRow("socket option")
        << QByteArray("[database]\nconnectOptions=UNIX_SOCKET=/run/mysqld/mysqld.sock\n") << d << h
        << b << u << QString() << 0 << QStringLiteral("UNIX_SOCKET=/run/mysqld/mysqld.sock");
}

// Loads each row's file by way of ALARMES_CONFIG and compares every field with the row. The fault
// text is checked first, so that a refused file shows its reason rather than a mismatch in some
// field.
void TestConnection::settings()
{
    QFETCH(QByteArray, ini);
    // The row's tag names the file, so no row can read what another left behind. A tag with a
    // slash in it would point into a folder that does not exist.
    const QString path = dir.path() + QStringLiteral("/%1.ini").arg(QTest::currentDataTag());
    writeFile(path, ini);
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
    const ConnectionSettings s = ConnectionSettings::load();
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QTEST(s.driver, "driver");
    QTEST(s.hostName, "host");
    QTEST(s.databaseName, "database");
    QTEST(s.userName, "user");
    QTEST(s.password, "password");
    QTEST(s.port, "port");
    QTEST(s.connectOptions, "options");
    QCOMPARE(s.file, path);
    QCOMPARE(ConnectionSettings::location(), path);
}

void TestConnection::unusableSettings_data()
{
    // The kind says what is put at the path: nothing, a folder, a socket, or a file holding the
    // bytes of "ini". "why" is a fragment of the message, looked for both in the settings' error
    // and in the box.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("why");

    // This kind matches no branch of the test, so nothing is created at the path.
    QTest::newRow("missing") << QStringLiteral("missing") << QByteArray()
                             << QStringLiteral("n'existe pas");
    QTest::newRow("a directory") << QStringLiteral("directory") << QByteArray()
                                 << QStringLiteral("c'est un dossier");
    // Binding a Unix socket creates an entry in the file system that stays after the Python
    // process has ended. It exists and is no folder, but opening it as a file fails.
    QTest::newRow("cannot be opened")
        << QStringLiteral("socket") << QByteArray() << QStringLiteral("ne peut pas être lu");
    QTest::newRow("empty") << QStringLiteral("file") << QByteArray()
                           << QStringLiteral("il est vide");
    QTest::newRow("blank lines only")
        << QStringLiteral("file") << QByteArray("\n  \n") << QStringLiteral("il est vide");
    QTest::newRow("not INI") << QStringLiteral("file")
                             << QByteArray("{\"database\": {\"password\": \"x\"}}\n")
                             << QStringLiteral("la ligne 1 n'est ni un groupe");
    // Group names are compared with their case. The message quotes the spelling found, so the
    // reader is not merely told that a group is missing.
    QTest::newRow("group spelt [Database]")
        << QStringLiteral("file") << QByteArray("[Database]\nuserName=u\n")
        << QStringLiteral("le groupe s'écrit [database], en minuscules, et non [Database]");
    QTest::newRow("no group") << QStringLiteral("file") << QByteArray("userName=u\n")
                              << QStringLiteral("pas de groupe [database]");
    QTest::newRow("key in other case")
        << QStringLiteral("file") << QByteArray("[database]\nhostname=srv\n")
        << QStringLiteral("ligne 2, la clé « hostname » s'écrit « hostName »");
    QTest::newRow("key twice") << QStringLiteral("file")
                               << QByteArray("[database]\npassword=a\nuserName=u\npassword=b\n")
                               << QStringLiteral(
                                      "la clé password est donnée deux fois (lignes 2 et 4)");
    // The third character is the letter o. The port is refused rather than read as 33 or replaced
    // by the default.
    QTest::newRow("port not a number")
        << QStringLiteral("file") << QByteArray("[database]\nport=33o6\n")
        << QStringLiteral("port=33o6 n'est pas un numéro de port");
    // TLS that checks no server: any server, a false one too, would get
    // the password over an encrypted session, and nothing would say so.
    QTest::newRow("cipher without authority")
        << QStringLiteral("file")
        << QByteArray("[database]\nconnectOptions=SSL_CIPHER=AES256-GCM-SHA384\n")
        << QStringLiteral(
               "ligne 2, connectOptions demande une connexion chiffrée (SSL_CIPHER) sans "
               "l'autorité qui vérifie le serveur");
    // Only the TLS options are listed in the message: MYSQL_OPT_CONNECT_TIMEOUT, in the same
    // value, is left out of the brackets.
    QTest::newRow("client certificate without authority")
        << QStringLiteral("file")
        << QByteArray("[database]\nuserName=u\nconnectOptions=\"SSL_KEY=c.key;SSL_CERT=c.pem;"
                      "MYSQL_OPT_CONNECT_TIMEOUT=5\"\n")
        << QStringLiteral("(SSL_KEY, SSL_CERT) sans l'autorité");
    // SSL_CA with nothing after it names no authority, so it must not satisfy the check.
    QTest::newRow("empty authority")
        << QStringLiteral("file")
        << QByteArray("[database]\nconnectOptions=SSL_CA=;SSL_CIPHER=AES256-SHA\n")
        << QStringLiteral("Ajoutez SSL_CA=");
    QTest::newRow("Qt 6's TLS option without authority")
        << QStringLiteral("file")
        << QByteArray("[database]\nconnectOptions=MYSQL_OPT_SSL_CERT=c.pem\n")
        << QStringLiteral("(MYSQL_OPT_SSL_CERT)");
    // In UTF-8 the byte E9 opens a three-byte sequence, and the "t" after it cannot continue one,
    // so decoding fails.
    QTest::newRow("Latin-1, not UTF-8")
        << QStringLiteral("file") << QByteArray("[database]\npassword=\xE9t\xE9\n")
        << QStringLiteral("n'est pas enregistré en UTF-8");
}

// The settings file is named, with what is wrong with it, in the box and on
// standard error; the programs do not fall back to other values.
void TestConnection::unusableSettings()
{
    // Each row is checked twice: first on the loaded settings, then on CreateConnection(), which
    // must refuse them with one box and one log entry.
    QFETCH(QString, kind);
    QFETCH(QByteArray, ini);
    QFETCH(QString, why);
    // The prefix keeps these files apart from those of settings(), which go into the same folder.
    // Spaces in the tag become underscores.
    const QString path = dir.path()
                         + QStringLiteral("/inutilisable-%1.ini")
                               .arg(QString::fromLatin1(QTest::currentDataTag())
                                        .replace(QLatin1Char(' '), QLatin1Char('_')));
    if (kind == QLatin1String("file")) {
        writeFile(path, ini);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("socket")) {
#ifdef Q_OS_WIN
        QSKIP("A Unix socket in place of the file: Unix only");
#endif
        // A file that exists and that no one can open, not even root.
        QCOMPARE(QProcess::execute(QStringLiteral("python3"),
                                   {QStringLiteral("-c"),
                                    QStringLiteral(
                                        "import socket,sys; "
                                        "socket.socket(socket.AF_UNIX).bind(sys.argv[1])"),
                                    path}),
                 0);
    }
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
    const ConnectionSettings s = ConnectionSettings::load();
    QVERIFY2(s.error.contains(path), qPrintable(s.error));
    QVERIFY2(s.error.contains(why), qPrintable(s.error));

    // An earlier row or test may have left the program's connection registered. It has to go
    // first, or the last check could not tell whether this opening registered one.
    QSqlDatabase::removeDatabase(Session::program().name());
    QStringList logged;
    BoxCatcher boxes;
    // Declared outside the block, as is the list of messages, because both are checked after the
    // log catcher is gone. The box catcher stays until the end of the test.
    bool opened = false;
    {
        LogCatcher log(lcCore());
        opened = CreateConnection();
        // A list of whole messages: the contains() further down asks for an entry equal to the
        // error text, not for one that merely includes it.
        logged = log.messages();
    }
    QVERIFY(!opened);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY2(boxes.boxes.first().text.contains(path), qPrintable(boxes.boxes.first().text));
    QVERIFY2(boxes.boxes.first().text.contains(why), qPrintable(boxes.boxes.first().text));
    // The reason, whole, for the administrator.
    QVERIFY2(logged.contains(s.error), qPrintable(logged.join(QLatin1Char('\n'))));
    // No connection with default values behind the administrator's back.
    QVERIFY(!QSqlDatabase::contains(Session::program().name()));
}

// Without ALARMES_CONFIG and without any settings file, the defaults stand;
// a failed connection then says that no file was found, and where it was
// looked for.
void TestConnection::noSettingsFileSaysSo()
{
    qunsetenv("ALARMES_CONFIG");
    // Removes the file that userScopeFileWithoutEnvironment() wrote. The result is not checked,
    // since a file that is already absent is just as good.
    QFile::remove(userConfigRoot() + QStringLiteral("/alarmes/connexion.ini"));
    // Such a file would be found after the user's, so the settings would no longer be the
    // defaults.
    if (QFileInfo::exists(QStringLiteral("/etc/xdg/alarmes/connexion.ini")))
        QSKIP("this machine has a settings file for all its users");
    const ConnectionSettings s = ConnectionSettings::load();
    QVERIFY(s.error.isEmpty());
    QVERIFY(s.file.isEmpty());
    QCOMPARE(s.userName, QStringLiteral("root"));
    // The user's file is the first place looked in. This relies on XDG_CONFIG_HOME as the first
    // test set it.
    QCOMPARE(s.searched.value(0), userConfigRoot() + QStringLiteral("/alarmes/connexion.ini"));

    ConnectionSettings unreachable = s;
    // An address rather than "localhost", for which the MySQL client library on Unix uses the
    // local socket and ignores the port. Port 1 normally has no listener, so the connection is
    // refused at once.
    unreachable.hostName = QStringLiteral("127.0.0.1");
    unreachable.port = 1;
    BoxCatcher boxes;
    LogCatcher log(lcCore());
    QVERIFY(!CreateConnection(unreachable));
    QVERIFY(!log.messages().isEmpty());
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes.first().text;
    QVERIFY2(text.contains(QStringLiteral("Aucun fichier de réglages")), qPrintable(text));
    QVERIFY2(text.contains(s.searched.value(0)), qPrintable(text));
}

// The shipped sample reads without a fault, names an account that the
// shipped grant files create, and each of its commented examples of
// connectOptions reads as the driver needs it.
void TestConnection::sampleFile()
{
    const QString sample = QStringLiteral(ALARMES_SOURCE_DIR "/packaging/connexion.ini");
    const ConnectionSettings s = ConnectionSettings::fromFile(sample);
    QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
    QStringList accounts;
    // Collects the account names from both grant files. The multiline option lets ^ match at each
    // line start, so a statement behind a comment sign is not counted. The capture is the text
    // between the first pair of quotes, without the host.
    for (const char *grants : {"grants.sql", "grants-installation.sql"}) {
        QFile f(QStringLiteral(ALARMES_SOURCE_DIR "/packaging/") + QLatin1String(grants));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QRegularExpression create(QStringLiteral("^CREATE USER IF NOT EXISTS '([^']+)'@"),
                                        QRegularExpression::MultilineOption);
        auto it = create.globalMatch(QString::fromUtf8(f.readAll()));
        while (it.hasNext())
            accounts << it.next().captured(1);
    }
    QVERIFY2(accounts.contains(s.userName),
             qPrintable(s.userName + QStringLiteral(" not in ") + accounts.join(QLatin1Char(','))));

    QFile f(sample);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArrayList lines = f.readAll().split('\n');
    int examples = 0;
    for (const QByteArray &line : lines) {
        // Only lines with the semicolon directly before the key count as examples; ";
        // connectOptions=" with a space would be passed over.
        if (!line.startsWith(";connectOptions="))
            continue;
        const QString path = dir.path() + QStringLiteral("/exemple.ini");
        // mid(1) drops the comment sign, which turns the example into a live setting. The same
        // file is overwritten for each example.
        writeFile(path, "[database]\n" + line.mid(1) + "\n");
        const ConnectionSettings example = ConnectionSettings::fromFile(path);
        QVERIFY2(example.error.isEmpty(), qPrintable(example.error));
        for (const QString &option : example.connectOptions.split(QLatin1Char(';'))) {
            // Each part must be a name in capitals, an equals sign and a value that is not empty.
            // SSL_CA=/etc/ca.pem passes; a quote left over at either end, or an empty part after a
            // trailing semicolon, does not.
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z_]+=[^\"]+$")).match(option).hasMatch(),
                     qPrintable(option));
        }
        ++examples;
    }
    // Without this, a sample that had lost its examples would pass, because the loop would have
    // checked nothing.
    QVERIFY(examples > 0);
}

// Passwords and account names the INI reader used to cut, split or decode
// reach the server as written.
void TestConnection::passwordsAsWritten_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The Qt major version is part of the account name, so builds with Qt 5 and Qt 6 that use one
    // server do not drop each other's accounts. With Qt 5 the first row uses alarmes_t5_mdp1.
    const QString u = QStringLiteral("alarmes_t%1_mdp").arg(QT_VERSION_MAJOR);
    QTest::newRow("semicolon") << u + QStringLiteral("1") << QStringLiteral("avant;après");
    QTest::newRow("comma") << u + QStringLiteral("2") << QStringLiteral("un,deux,trois");
    QTest::newRow("double quotes") << u + QStringLiteral("3") << QStringLiteral("\"cité\"");
    QTest::newRow("backslashes") << u + QStringLiteral("4") << QStringLiteral("C:\\dos\\\\n\\");
    QTest::newRow("equals signs") << u + QStringLiteral("5") << QStringLiteral("a=b==c");
    QTest::newRow("spaces at the ends") << u + QStringLiteral("6") << QStringLiteral("  espacé ");
    QTest::newRow("non-ASCII") << u + QStringLiteral("7") << QStringLiteral("Łódź-été-東京-Ωμέγα");
    // Combines the cases above in one value, with a space at both ends and brackets that could
    // pass for a group line.
    QTest::newRow("everything at once")
        << u + QStringLiteral("8") << QStringLiteral(" ;,\"\\=é#[x] ");
    QTest::newRow("non-ASCII account name")
        << QStringLiteral("hélène_t%1").arg(QT_VERSION_MAJOR) << QStringLiteral("mot;passe");
}

// Takes each password the whole way: written to a settings file, read back by CreateConnection()
// and given to the server, which accepts it only if every byte survived.
void TestConnection::passwordsAsWritten()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QFETCH(QString, user);
    QFETCH(QString, password);
    const QString name = TestDb::createDatabase(QStringLiteral("connection"));
    // The account's password hash made by the server from the UTF-8 bytes
    // of the password, so that nothing in the test's own statement text
    // reinterprets them.
    const QString hash = TestDb::scalar(QStringLiteral("SELECT PASSWORD(_utf8mb4 X'%1')")
                                            .arg(QString::fromLatin1(password.toUtf8().toHex())))
                             .toString();
    // The native password hash is an asterisk followed by hexadecimal digits. Anything else stops
    // the row here, before it is made into an account.
    QVERIFY(hash.startsWith(QLatin1Char('*')));
    // Clears an account left by a run that stopped before its last line. The '%' host survives
    // arg(), which replaces only a percent sign followed by a digit.
    TestDb::exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(user));
    // The hash is stored as it stands, so the password itself never appears in a statement. Both
    // values go into one arg() call, so a place marker inside the first would not be replaced by
    // the second.
    TestDb::exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY PASSWORD '%2'").arg(user, hash));
    // The account needs some right on the database, or the server would refuse to select it when
    // the session opens.
    TestDb::exec(QStringLiteral("GRANT SELECT ON `%1`.* TO '%2'@'%'").arg(name, user));

    ConnectionSettings s = TestDb::settings();
    s.userName = user;
    s.password = password;
    const QString path = dir.path() + QStringLiteral("/mot-de-passe.ini");
    TestDb::writeSettings(path, s);
    qputenv("ALARMES_CONFIG", path.toLocal8Bit());
    BoxCatcher boxes;
    const bool opened = CreateConnection();
    // Put back before the checks, because a failed QVERIFY leaves the function at once and the
    // next tests would then read this row's file.
    qputenv("ALARMES_CONFIG", TestDb::settingsFile().toLocal8Bit());
    // A failed opening should have left a box whose text explains it. The list is tested first,
    // since first() must not be called on an empty one.
    QVERIFY2(opened, boxes.boxes.isEmpty() ? "" : qPrintable(boxes.boxes.first().text));
    QVERIFY(boxes.boxes.isEmpty());
    QSqlQuery q{TestDb::program()};
    QVERIFY(q.exec(QStringLiteral("SELECT CURRENT_USER()")));
    QVERIFY(q.next());
    // CURRENT_USER() gives the account the server matched, with its host pattern, so this also
    // shows that no other account let the login in.
    QCOMPARE(q.value(0).toString(), user + QStringLiteral("@%"));
    TestDb::exec(QStringLiteral("DROP USER '%1'@'%'").arg(user));
}

// The driver gets connect, read and write timeouts unless connectOptions
// sets them itself.
void TestConnection::defaultTimeouts_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("driver");
    const QString c = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"),
                  r = QStringLiteral("MYSQL_OPT_READ_TIMEOUT=30"),
                  w = QStringLiteral("MYSQL_OPT_WRITE_TIMEOUT=30");
    // The given options come first, unchanged, and the missing timeouts follow in the order
    // connect, read, write.
    QTest::newRow("none given") << QString() << QStringList{c, r, w}.join(QLatin1Char(';'));
    QTest::newRow("other options")
        << QStringLiteral("SSL_CA=/ca.pem")
        << QStringList{QStringLiteral("SSL_CA=/ca.pem"), c, r, w}.join(QLatin1Char(';'));
    // The read timeout is present, so only the other two are added: the result is READ=300, then
    // CONNECT=10, then WRITE=30, each under its full option name.
    QTest::newRow("one overridden")
        << QStringLiteral("MYSQL_OPT_READ_TIMEOUT=300")
        << QStringList{QStringLiteral("MYSQL_OPT_READ_TIMEOUT=300"), c, w}.join(QLatin1Char(';'));
    // A timeout of 0 counts as given, and so does one with spaces around its equals sign. Nothing
    // is added and the text is not tidied.
    QTest::newRow("all overridden, 0 for none")
        << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=0;MYSQL_OPT_READ_TIMEOUT = 0;"
                          "MYSQL_OPT_WRITE_TIMEOUT=0")
        << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=0;MYSQL_OPT_READ_TIMEOUT = 0;"
                          "MYSQL_OPT_WRITE_TIMEOUT=0");
}

void TestConnection::defaultTimeouts()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QFETCH(QString, given);
    ConnectionSettings s = TestDb::adminSettings();
    s.connectOptions = given;
    // Checked twice: on the text computed from the settings, then on the open connection, which
    // shows that CreateConnection() really passes that text to the driver.
    QTEST(s.driverOptions(), "driver");
    QVERIFY(CreateConnection(s));
    QTEST(TestDb::program().connectOptions(), "driver");
}

// What the opening, the reopening and the cluster code ask of the options,
// read once: the patience, whether TLS is asked for, and TLS asked without an
// authority to check the server with.
void TestConnection::connectOptionsRead_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<qint64>("patienceMs");
    QTest::addColumn<bool>("asksForTls");
    QTest::addColumn<QString>("withoutAuthority");
    QTest::newRow("none") << QString() << qint64(10000) << false << QString();
    QTest::newRow("connect timeout")
        << QStringLiteral(" MYSQL_OPT_CONNECT_TIMEOUT = 3 ") << qint64(3000) << false << QString();
    // 0 gives the default patience of 10 seconds, the same as no option at all, and not a patience
    // of 0 ms.
    QTest::newRow("0 is the default")
        << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=0") << qint64(10000) << false << QString();
    // Seconds become milliseconds, and the first of two equal names counts: 4 gives 4000, and the
    // later 2 is ignored.
    QTest::newRow("the first of two timeouts")
        << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=4;MYSQL_OPT_CONNECT_TIMEOUT=2") << qint64(4000)
        << false << QString();
    QTest::newRow("authority") << QStringLiteral("SSL_CA=/ca.pem;SSL_KEY=/k.pem") << qint64(10000)
                               << true << QString();
    QTest::newRow("Qt 6 names, authority folder")
        << QStringLiteral("MYSQL_OPT_SSL_CAPATH=/certs;MYSQL_OPT_SSL_KEY=/k.pem") << qint64(10000)
        << true << QString();
    // An option with an empty value is still listed. The names are joined in the order given, with
    // a comma and a space.
    QTest::newRow("no authority") << QStringLiteral("SSL_CIPHER=;SSL_KEY=/k.pem") << qint64(10000)
                                  << true << QStringLiteral("SSL_CIPHER, SSL_KEY");
    // The empty SSL_CA is neither an authority nor part of the list. Names are recognised whatever
    // their case and reported as they were written.
    QTest::newRow("empty authority") << QStringLiteral("SSL_CA=;ssl_cert=/c.pem") << qint64(10000)
                                     << true << QStringLiteral("ssl_cert");
    // The two answers differ here: a version alone does not count as asking for TLS, yet it is
    // reported as lacking an authority.
    QTest::newRow("TLS version alone") << QStringLiteral("TLS_VERSION=TLSv1.3") << qint64(10000)
                                       << false << QStringLiteral("TLS_VERSION");
}

void TestConnection::connectOptionsRead()
{
    QFETCH(QString, options);
    const ConnectOptions read = ConnectOptions::parse(options);
    QTEST(read.patienceMs(), "patienceMs");
    QTEST(read.asksForTls, "asksForTls");
    QTEST(read.tlsWithoutAuthority, "withoutAuthority");
    // with() appends after a semicolon and keeps the earlier text as it is, spaces included. For
    // blank options it returns the addition alone, with no leading semicolon.
    QCOMPARE(read.with(QStringLiteral("X=1")),
             options.trimmed().isEmpty() ? QStringLiteral("X=1") : options + QStringLiteral(";X=1"));
}

void TestConnection::opensDefaultConnection()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    const QString name = TestDb::createDatabase(QStringLiteral("connection"));
    BoxCatcher boxes;
    QVERIFY(CreateConnection());
    // Lets events still in the queue run, so that a box shown only then would be caught too.
    QCoreApplication::processEvents();
    QVERIFY(boxes.boxes.isEmpty());
    QSqlQuery q{TestDb::program()};
    QVERIFY(q.exec(QStringLiteral("SELECT DATABASE()")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), name);
}

// What the session learns of its server in its opening request is what the
// server says of it when asked afterwards.
void TestConnection::openingReadsServerFacts()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    TestDb::createDatabase(QStringLiteral("connection"));
    QVERIFY(CreateConnection());
    const ServerFacts &facts = Session::program().facts();
    QVERIFY(facts.known);
    // The query has to use the program's own connection: CONNECTION_ID() and the @@SESSION values
    // would differ on another one.
    QSqlQuery q{TestDb::program()};
    QVERIFY(q.exec(QStringLiteral(
        "SELECT @@version, @@max_allowed_packet, @@SESSION.binlog_format, CONNECTION_ID(), "
        "@@SESSION.sql_mode, @@SESSION.default_storage_engine, "
        "(SELECT COUNT(*) FROM information_schema.ENGINES WHERE TRANSACTIONS = 'YES')")));
    QVERIFY(q.next());
    QCOMPARE(facts.version, q.value(0).toString());
    QCOMPARE(facts.maxPacket, q.value(1).toLongLong());
    QCOMPARE(facts.binlogFormat, q.value(2).toString());
    QCOMPARE(facts.sessionId, q.value(3).toLongLong());
    QCOMPARE(facts.sqlMode, q.value(4).toString());
    // Strict mode is required of the session, beyond the two sides agreeing on its mode.
    QVERIFY(facts.sqlMode.contains(QLatin1String("STRICT_ALL_TABLES")));
    QCOMPARE(facts.defaultEngine, q.value(5).toString());
    QCOMPARE(facts.transactionalEngines.size(), q.value(6).toInt());
    QVERIFY(facts.isTransactional(QStringLiteral("InnoDB")));
    QVERIFY(facts.hasInnoDB());
    // The test server is a single server.
    QVERIFY(!facts.galera);
    // -1 stands for having no cluster view, as on a server outside a cluster.
    QCOMPARE(facts.clusterView, -1);
    QVERIFY(!facts.serverIdentity.isEmpty());
    // The start time is in seconds since the epoch and must lie within 31,536,000 seconds, a year,
    // of now. An uptime or a value in milliseconds would be far outside that range.
    QVERIFY(qAbs(facts.started - QDateTime::currentSecsSinceEpoch()) < 24 * 3600 * 365);
}

// A Session of its own (a worker's) opens its own connection beside the
// program's, and takes it away when it ends.
void TestConnection::namedSessionIsItsOwn()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    const QString name = TestDb::createDatabase(QStringLiteral("connection"));
    QVERIFY(CreateConnection());
    const qlonglong programSession = Session::program().facts().sessionId;
    {
        Session worker(QStringLiteral("worker"));
        // Constructing a Session does not connect it; open() does.
        QVERIFY(!worker.isOpen());
        const DbResult<void> opened = worker.open(Session::program().settings());
        QVERIFY2(opened.ok(), qPrintable(opened.error().text()));
        QVERIFY(worker.isOpen());
        QCOMPARE(worker.databaseName(), name);
        // Different connection ids prove that the worker has not been given the program's
        // connection under another name.
        QVERIFY(worker.facts().sessionId != programSession);
        // Declared after the worker, so destroyed before it: the query must be gone when the
        // Session takes its connection away.
        QSqlQuery q(worker.database());
        QVERIFY(q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next());
        QCOMPARE(q.value(0).toLongLong(), worker.facts().sessionId);
    }
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("worker")));
    QVERIFY(Session::program().isOpen());
    // Settings that cannot be used: nothing is registered, the failure says
    // why.
    ConnectionSettings unusable = TestDb::adminSettings();
    // The other fields would open a connection. A non-empty error alone must be enough to refuse
    // the settings before anything is registered.
    unusable.error = QStringLiteral("réglages inutilisables");
    Session other(QStringLiteral("other"));
    const DbResult<void> refused = other.open(unusable);
    QCOMPARE(refused.kind(), DbFailure::Unusable);
    QCOMPARE(refused.error().text(), unusable.error);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("other")));
}

void TestConnection::refusedLoginShowsOneBox()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    ConnectionSettings s = TestDb::adminSettings();
    // Everything else is valid, so the server is reached and it is the server that refuses.
    s.password = QStringLiteral("pas-le-bon");
    BoxCatcher boxes;
    QVERIFY(!CreateConnection(s));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Access denied")),
             qPrintable(boxes.boxes.first().text));
    // The box reports and offers no choice: one button only, with the critical icon.
    QCOMPARE(boxes.boxes.first().buttonCount, 1);
    QCOMPARE(boxes.boxes.first().icon, QMessageBox::Critical);
    // The failed connection stays registered, closed: later statements fail.
    QVERIFY(QSqlDatabase::contains(Session::program().name()));
    QVERIFY(!TestDb::program().isOpen());
    QSqlQuery q{TestDb::program()};
    QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
}

// The session chooses its database itself: a database that is not there
// fails the opening all the same, with the server's words.
void TestConnection::unknownDatabaseShowsOneBox()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    ConnectionSettings s = TestDb::adminSettings();
    // The backtick would end a quoted identifier early if it were not doubled in the statement.
    // The message must show the name with its single backtick.
    s.databaseName = QStringLiteral("base`absente");
    BoxCatcher boxes;
    // One call accounts for one message, and an announced message that does not come fails the
    // test. The two calls therefore require the warning twice.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*Unknown database.*")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*Unknown database.*")));
    QVERIFY(!CreateConnection(s));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Erreur ouverture de base"));
    QVERIFY2(boxes.boxes.first().text.contains(QLatin1String("Unknown database 'base`absente'")),
             qPrintable(boxes.boxes.first().text));
    // The login itself succeeds here, so the connection has to be closed again once the database
    // cannot be chosen.
    QVERIFY(!TestDb::program().isOpen());
}

void TestConnection::missingDriverIsNamed()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    ConnectionSettings s = TestDb::adminSettings();
    s.driver = QStringLiteral("QPASLA");
    BoxCatcher boxes;
    // Accepts one warning whatever its text; the wording that matters is checked in the box.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!CreateConnection(s));
    QCOMPARE(boxes.boxes.size(), 1);
    const QString text = boxes.boxes.first().text;
    // The box must name the driver asked for and also QMYSQL, so that the administrator sees a
    // name that can be used.
    QVERIFY2(text.contains(QLatin1String("QPASLA")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("QMYSQL")), qPrintable(text));
}

void TestConnection::passwordNeverLogged()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    ConnectionSettings s = TestDb::adminSettings();
    // A wrong password makes the opening fail, which is when messages and a box are produced that
    // might quote it.
    s.password = QStringLiteral("Secret-A-Ne-Pas-Montrer");
    capturedMessages.clear();
    // From here until the previous handler is put back, messages go to the list. The opening is
    // the only step meant to run in between.
    QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    BoxCatcher boxes;
    QVERIFY(!CreateConnection(s));
    qInstallMessageHandler(previous);
    // With no message at all the loop below would pass without having checked anything.
    QVERIFY(!capturedMessages.isEmpty());
    for (const QString &m : qAsConst(capturedMessages))
        QVERIFY2(!m.contains(s.password), qPrintable(m));
    // The box text is shown on screen and is held to the same rule as the log.
    for (const BoxCatcher::Box &b : qAsConst(boxes.boxes))
        QVERIFY(!b.text.contains(s.password));
}

// With Qt Widgets linked, this creates a QApplication, which message boxes need. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
