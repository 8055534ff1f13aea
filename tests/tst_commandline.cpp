// SPDX-License-Identifier: GPL-3.0-or-later

// The programs' command line: --help and --version print and end with
// status 0, without a display and without opening any connection; an
// unknown option or an argument is refused in French with status 2; Qt's own
// options pass to the application object. The connection settings of the
// programs run here point at a listening socket of the test's own, so that
// any connection attempt is seen, whatever its outcome. Needs no server.

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "shared/commandline.h"

namespace {

// parse_data() looks for pieces of this text in the printed output: the "-h" row expects the third
// string and the "--help" row the name in the first one, so a change here must be carried into
// those rows.
const CommandLine::Program Sample{QStringLiteral("alarmentry"),
                                  QStringLiteral("Ce que fait le programme."),
                                  QStringLiteral("Ce qu'il lit.")};

// A single arg() replaces both %1 markers, since each program is built in a folder of its own
// name: "alarmentry" gives <binary dir>/alarmentry/alarmentry.
QString programPath(const QString &program)
{
    return QStringLiteral(ALARMES_BINARY_DIR "/%1/%1").arg(program);
}

} // namespace

// Two data-driven tests share one preparation. parse() calls CommandLine::parse() inside the test
// process, while programs() starts the built programs and watches their output, exit code and
// connections. Qt Test runs initTestCase() first, so the listener and the settings file exist
// before any program starts, and it runs each _data function ahead of the test whose rows it
// supplies.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void programs_data();
    void programs();

private:
    QTemporaryDir dir;
    // Accepts connections but never answers them as a database server would, so a program that
    // connects gets no further and programs() has to kill it.
    QTcpServer listener;
    // Path of the settings file, handed to the child programs through ALARMES_CONFIG.
    QString settings;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(dir.isValid());
    // No port is given, so the system picks a free one. This must come before the file is written,
    // because serverPort() is 0 until the server listens.
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    settings = dir.filePath(QStringLiteral("connexion.ini"));
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The host is written as a number, the same address as QHostAddress::LocalHost, so reaching
    // the listener depends on no name lookup.
    file.write(QStringLiteral("[database]\nhostName=127.0.0.1\nport=%1\nuserName=personne\n"
                              "connectOptions=MYSQL_OPT_CONNECT_TIMEOUT=2\n")
                   .arg(listener.serverPort())
                   .toUtf8());
}

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("status");
    // A substring expected in the outcome's text. An empty one is contained in any text, so the
    // rows that give QString() check nothing here.
    QTest::addColumn<QString>("says");

    // The actions go into the table as plain ints, which spares the enum a meta-type registration
    // and lets QCOMPARE print both values.
    const int run = CommandLine::Outcome::Run;
    const int print = CommandLine::Outcome::Print;
    const int refuse = CommandLine::Outcome::Refuse;
    QTest::newRow("nothing") << QStringList() << run << 0 << QString();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << print << 0
                            << QStringLiteral("Utilisation : alarmentry");
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << print << 0
                        << QStringLiteral("Ce qu'il lit.");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << print << 0
                               << QStringLiteral("alarmentry (Alarmes) ") + CommandLine::version();
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << print << 0
                        << QStringLiteral("GPL version 3 ou ultérieure");
    // The message names the option without its value: "--base=autre" is reported as "--base".
    QTest::newRow("unknown long") << QStringList{QStringLiteral("--base=autre")} << refuse << 2
                                  << QStringLiteral("option inconnue « --base »");
    QTest::newRow("unknown short") << QStringList{QStringLiteral("-x")} << refuse << 2
                                   << QStringLiteral("option inconnue « -x »");
    // The unknown option wins although --help comes first, so the whole list has to be examined
    // before anything is printed.
    QTest::newRow("unknown beside --help")
        << QStringList{QStringLiteral("--help"), QStringLiteral("--tout")} << refuse << 2
        << QStringLiteral("« --tout »");
    QTest::newRow("an argument") << QStringList{QStringLiteral("dossier.txt")} << refuse << 2
                                 << QStringLiteral("argument inattendu « dossier.txt »");
    // -platform takes the next argument as its value, and here it is the last one.
    QTest::newRow("value missing") << QStringList{QStringLiteral("-platform")} << refuse << 2
                                   << QStringLiteral("attend une valeur");
    // Qt's own options, which the application object reads: a desktop's
    // session manager restarts a program with -session.
    QTest::newRow("Qt: -platform")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} << run << 0
        << QString();
    QTest::newRow("Qt: -style=") << QStringList{QStringLiteral("-style=fusion")} << run << 0
                                 << QString();
    // Values must be consumed along with their options: "1a2b" and ":0" standing alone would be
    // refused as unexpected arguments. -reverse takes no value, and --display shows that two
    // dashes are accepted as well.
    QTest::newRow("Qt: several") << QStringList{QStringLiteral("-session"), QStringLiteral("1a2b"),
                                                QStringLiteral("-reverse"),
                                                QStringLiteral("--display"), QStringLiteral(":0")}
                                 << run << 0 << QString();
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(int, status);
    QFETCH(QString, says);

    // The list has the shape of QCoreApplication::arguments(), with the program's path first;
    // parse() must not take that path for an argument.
    arguments.prepend(QStringLiteral("/usr/bin/alarmentry"));
    const CommandLine::Outcome outcome = CommandLine::parse(arguments, Sample);
    QCOMPARE(int(outcome.action), action);
    // The 0 in the Run rows is only a filler, as a program that goes on has no exit status yet.
    if (action != CommandLine::Outcome::Run)
        QCOMPARE(outcome.status, status);
    QVERIFY2(outcome.text.contains(says), qPrintable(outcome.text));
    if (action == CommandLine::Outcome::Refuse)
        QVERIFY2(outcome.text.contains(QStringLiteral("Essayez « alarmentry --help »")),
                 qPrintable(outcome.text));
}

void TestCommandLine::programs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // -1 is no exit code but marks the rows where the program is expected to go on to its
    // connection.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    for (const QString &program : {QStringLiteral("alarmentry"), QStringLiteral("alarmreader"),
                                   QStringLiteral("alarmsetup")}) {
        // newRow() takes a const char * and copies it, so the temporary made by each concatenation
        // may die at the end of its statement. Three programs with four rows each give twelve
        // rows.
        const QByteArray name = program.toUtf8();
        QTest::newRow(name + " --help")
            << program << QStringList{QStringLiteral("--help")} << 0
            << QStringLiteral("Utilisation : %1").arg(program) << QString();
        QTest::newRow(name + " --version")
            << program << QStringList{QStringLiteral("--version")} << 0
            << QStringLiteral("%1 (Alarmes) %2").arg(program, CommandLine::version()) << QString();
        QTest::newRow(name + " unknown")
            << program << QStringList{QStringLiteral("--inconnue")} << 2 << QString()
            << QStringLiteral("option inconnue « --inconnue »");
        // A Qt option: the program goes on to its connection.
        QTest::newRow(name + " -platform")
            << program << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")}
            << -1 << QString() << QString();
    }
}

void TestCommandLine::programs()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // No display at all: a program that built its application object here
    // would abort.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" inherited from the caller would let an
    // application object be built without a display and hide the mistake this test looks for.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("ALARMES_CONFIG"), settings);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(programPath(program), arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));

    if (status < 0) {
        // It went on: its connection reaches the listener.
        const bool reached = listener.waitForNewConnection(20000);
        // The program is stopped before the verdict, because a failing QVERIFY2 returns at once
        // and would skip the kill.
        process.kill();
        process.waitForFinished();
        QVERIFY2(reached, qPrintable(QString::fromUtf8(process.readAllStandardError())));
        // The socket is a child of the listener; deleting it here closes the connection instead of
        // keeping one per row until the test ends.
        delete listener.nextPendingConnection();
        return;
    }
    QVERIFY(process.waitForFinished(20000));
    // Reading empties the process's buffers, so both texts are kept for the checks and their
    // failure messages.
    const QString stdOut = QString::fromUtf8(process.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(process.readAllStandardError());
    // Compared first because the exit code means something only after a normal exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    // The two streams exclude each other: help and version leave standard error empty, a refusal
    // leaves standard output empty.
    if (status == 0)
        QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
    else
        QVERIFY2(stdOut.isEmpty(), qPrintable(stdOut));
    // No connection was even tried.
    QVERIFY(!listener.waitForNewConnection(0));
}

// Builds a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
