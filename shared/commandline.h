// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_COMMANDLINE_H
#define ALARMES_COMMANDLINE_H

#include <QString>
#include <QStringList>

// The command line of the three programs, read before any application
// object exists, so that --help and --version work without a display and
// without a connection. The programs take no option of their own beyond
// these two; Qt's own options (-platform, -style, -session, -display...)
// pass through to the application object, which reads them.
namespace CommandLine {

// What a program is, for its help and version texts.
struct Program
{
    QString name;  // "alarmentry"
    QString about; // one paragraph in French: what the program does
    QString files; // what it reads besides the connection settings, or empty
};

struct Outcome
{
    enum Action { Run, Print, Refuse };
    Action action = Run;
    // Print: the text for standard output; Refuse: the French message for
    // standard error.
    QString text;
    // The exit status when the program does not run: 0 after --help or
    // --version, 2 for a command line it refuses.
    int status = 0;
};

// Reads the arguments (the program's name first, as in argv).
Outcome parse(const QStringList &arguments, const Program &program);

// For main(): parses argv, prints what parse() says, and returns -1 when
// the program goes on, or else the exit status to end with.
int handle(int argc, char **argv, const Program &program);

QString version();

} // namespace CommandLine

#endif
