// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>

#include "alarmentry/alarmedialog.h"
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
        QStringLiteral("alarmentry"),
        QStringLiteral(
            "Pose une alarme datée sur le dossier d'un patient : le patient trouvé par\n"
            "les premières lettres de son nom, le jour d'échéance, un texte choisi ou tapé."),
#ifdef Q_OS_WIN
        QStringLiteral(
            "Textes prédéfinis : ..\\alertes.ini, relatif au dossier de lancement (depuis les\n"
            "raccourcis du menu Démarrer : C:\\Program Files\\Alarmes\\alertes.ini).")};
#else
        QStringLiteral(
            "Textes prédéfinis : ../alertes.ini, relatif au dossier de lancement (depuis les\n"
            "entrées de menu du paquet Debian : /etc/alarmes/alertes.ini).")};
#endif
    const int ended = CommandLine::handle(argc, argv, program);
    if (ended >= 0)
        return ended;
    Scaling::enableHighDpi();
    QApplication app(argc, argv);
    Identity::apply(QStringLiteral("alarmentry"));
    French::install();
    // The program's one session: the windows run their statements on it.
    CreateConnection(Session::program());
    Alarmedialog dialog;
    dialog.setModal(true);
    dialog.exec();
    return 0;
}
