// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/commandline.h"

#include "shared/standardoutput.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace CommandLine {

namespace {

// The options that Qt's application objects read and take out of the
// arguments (QGuiApplication, QApplication, the X11 platform): accepted and
// left to them. Those taking a value, then the flags.
const char *const QtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "name",          "title",
    "style",           "stylesheet",         "qmljsdebugger", "dialogs",
    "fontengine",
};
// Kept apart from the options above because these take no value: declared with one, "-reverse"
// would swallow the argument after it.
const char *const QtFlagOptions[] = {"reverse", "widgetcount", "nograb",
                                     "dograb",  "sync",        "testability"};

// Where the settings are looked for after ALARMES_CONFIG.
#ifdef Q_OS_WIN
const char *const SettingsPlaces =
    "ALARMES_CONFIG, sinon %APPDATA%\\alarmes\\connexion.ini, sinon\n"
    "C:\\ProgramData\\alarmes\\connexion.ini.\n";
#else
// Ends the sentence that helpText() leaves open at "le fichier que nomme", so the two texts must
// be changed together.
const char *const SettingsPlaces = "ALARMES_CONFIG, sinon ~/.config/alarmes/connexion.ini, sinon\n"
                                   "/etc/xdg/alarmes/connexion.ini.\n";
#endif

// Each part ends with its own line break, so parts can be added or left out without running into
// each other.
QString helpText(const Program &program)
{
    QString text =
        QStringLiteral("Utilisation : %1 [option]\n\n%2\n\n").arg(program.name, program.about);
    text += QStringLiteral("Options :\n"
                           "  -h, --help     affiche cette aide et s'arrête\n"
                           "  -v, --version  affiche la version et s'arrête\n"
                           "Les options de Qt (-platform, -style, -display...) sont acceptées.\n\n"
                           "Réglages de connexion (groupe [database]) : le fichier que nomme\n");
    text += QLatin1String(SettingsPlaces);
    // A program that names no files of its own gets no extra line, not even a blank one.
    if (!program.files.isEmpty())
        text += program.files + QLatin1Char('\n');
    return text;
}

QString versionText(const Program &program)
{
    // qVersion() gives the Qt library loaded at run time, which may differ from the one the
    // program was built with.
    return QStringLiteral("%1 (Alarmes) %2, Qt %3\n"
                          "Licence GPLv3+ : GNU GPL version 3 ou ultérieure "
                          "<https://gnu.org/licenses/gpl.html>.\n"
                          "Logiciel libre : vous pouvez le modifier et le redistribuer.\n"
                          "Aucune garantie, dans les limites de la loi.\n")
        .arg(program.name, version(), QLatin1String(qVersion()));
}

// Builds the answer to a wrong command line, without printing it: handle() does that and returns
// the status 2. For a program "prog" the text reads "prog : ..." and then "Essayez « prog --help
// »."; the name is used twice through %1.
Outcome refuse(const Program &program, const QString &what)
{
    Outcome outcome;
    outcome.action = Outcome::Refuse;
    outcome.status = 2;
    outcome.text = QStringLiteral("%1 : %2\nEssayez « %1 --help ».\n").arg(program.name, what);
    return outcome;
}

} // namespace

QString version()
{
    // The macro must expand to a string literal, as QStringLiteral builds its text at compile
    // time.
    return QStringLiteral(ALARMES_VERSION);
}

// Decides only: it prints nothing and does not end the process, which is left to handle(). The
// first argument must be the program's own name, as the parser skips it. Errors come before help:
// "--help extra" is refused, not answered.
Outcome parse(const QStringList &arguments, const Program &program)
{
    QCommandLineParser parser;
    // "-platform" is one option, as Qt reads it, not -p -l -a...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(
        QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(help);
    parser.addOption(versionOption);
    // Declared with a value so that the parser takes the next argument along: in "-platform
    // offscreen", "offscreen" would otherwise be left as a positional argument and be refused
    // below.
    for (const char *name : QtValueOptions)
        parser.addOption(
            QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("valeur")));
    for (const char *name : QtFlagOptions)
        parser.addOption(QCommandLineOption(QLatin1String(name)));

    // parse(), unlike process(), returns on an error instead of printing a message and exiting, so
    // the refusal can be worded and shown here.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString &first = unknown.first();
            // The parser gives names without their dashes, so they are put back by length: "x" is
            // shown as "-x" and "foo" as "--foo", even when the user typed "-foo". Only the first
            // unknown option is named.
            const QString dashes = first.size() == 1 ? QStringLiteral("-") : QStringLiteral("--");
            return refuse(program, QStringLiteral("option inconnue « %1%2 ».").arg(dashes, first));
        }
        // The only other error: an option that needs a value came last.
        return refuse(program, QStringLiteral("une option attend une valeur : %1")
                                   .arg(arguments.mid(1).join(QLatin1Char(' '))));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuse(program,
                      QStringLiteral("argument inattendu « %1 » : le programme n'en prend aucun.")
                          .arg(parser.positionalArguments().first()));
    }
    Outcome outcome;
    // With both options given, help wins. With neither, the outcome is returned with its default
    // values.
    if (parser.isSet(help)) {
        outcome.action = Outcome::Print;
        outcome.text = helpText(program);
    } else if (parser.isSet(versionOption)) {
        outcome.action = Outcome::Print;
        outcome.text = versionText(program);
    }
    return outcome;
}

// Returns -1 when the program should go on starting, else the exit status to end with. argv is
// only read, so Qt's own options are still there for the application object to take out
// afterwards.
int handle(int argc, char **argv, const Program &program)
{
    QStringList arguments;
    arguments.reserve(argc);
    // The arguments come in the system's local encoding; argv[0] is kept because parse() expects
    // the program's name first.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const Outcome outcome = parse(arguments, program);
    switch (outcome.action) {
    case Outcome::Run:
        return -1;
    case Outcome::Print:
        // A windowed program started from a shortcut has no output: its
        // help shows in a box.
        if (!StandardOutput::write(StandardOutput::Stream::Out, outcome.text))
            StandardOutput::showBox(program.name, outcome.text, false);
        return outcome.status;
    // A refusal goes to the error stream, so it does not mix with output that the user has
    // redirected; the box again stands in when the stream cannot be written.
    case Outcome::Refuse:
        if (!StandardOutput::write(StandardOutput::Stream::Err, outcome.text))
            StandardOutput::showBox(program.name, outcome.text, true);
        return outcome.status;
    }
    // An action outside the cases above is treated like Run: the program goes on.
    return -1;
}

} // namespace CommandLine
