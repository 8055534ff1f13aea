// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>

#include "alarmreader/lecturedialog.h"
#include "shared/boxes.h"
#include "shared/commandline.h"
#include "shared/french.h"
#include "shared/identity.h"
#include "shared/logging.h"
#include "shared/scaling.h"
#include "shared/session.h"

int main(int argc, char *argv[])
{
    Logging::toRedirectedStderr();
    // --help and --version end here, before any window or connection.
    const CommandLine::Program program{
        QStringLiteral("alarmreader"),
        QStringLiteral("Liste les alarmes échues ; « fermer » les classe dans les dossiers des\n"
                       "patients."),
        QString()};
    const int ended = CommandLine::handle(argc, argv, program);
    if (ended >= 0)
        return ended;
    Scaling::enableHighDpi();
    QApplication app(argc, argv);
    Identity::apply(QStringLiteral("alarmreader"));
    French::install();
    // The program's one session: the windows run their statements on it.
    CreateConnection(Session::program());
    auto *window = new Lecturalarme;
    window->show();
    const int status = QApplication::exec();
    delete window;
    return status;
}
