// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>
#include <QCoreApplication>

#include "alarmsetup/tablesetup.h"
#include "shared/commandline.h"
#include "shared/french.h"
#include "shared/identity.h"
#include "shared/logging.h"
#include "shared/scaling.h"

int main(int argc, char *argv[])
{
    Logging::toRedirectedStderr();
    // --help and --version end here, before any window or connection.
    const CommandLine::Program
        program{QStringLiteral("alarmsetup"),
                QStringLiteral(
                    "Crée la table Alarmes dans la base de l'application, une fois. Statut 0 :\n"
                    "la table est là ; sans affichage, les messages vont sur la sortie d'erreur."),
                QString()};
    const int ended = CommandLine::handle(argc, argv, program);
    if (ended >= 0)
        return ended;
    // The program has no window and runs no event loop. With a display, the
    // application object is there for its message boxes; without one (run
    // over SSH on the database server), its messages go to standard error
    // only, and it ends with its exit status.
    if (TableSetup::displayAvailable(argc, argv)) {
        Scaling::enableHighDpi();
        QApplication app(argc, argv);
        Identity::apply(QStringLiteral("alarmsetup"));
        French::install();
        return TableSetup::run();
    }
    QCoreApplication app(argc, argv);
    French::install();
    return TableSetup::run();
}
