// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/identity.h"

#include <QGuiApplication>
#include <QIcon>

// Outside any namespace, as Qt's resource initialisation asks: the icons'
// resource lives in this static library, and nothing else would pull it in.
static void initIconResource()
{
    Q_INIT_RESOURCE(icons);
}

namespace Identity {

QString desktopFileName(const QString &program)
{
    return QStringLiteral(ALARMES_APP_ID_PREFIX ".") + program;
}

void apply(const QString &program)
{
    initIconResource();
    const bool menuEntry = program != QLatin1String("alarmsetup");
    const QString iconName = menuEntry ? program : QStringLiteral("alarmreader");
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/alarmes/icons/%1/%2.png").arg(size).arg(iconName));
    QGuiApplication::setWindowIcon(icon);
    if (menuEntry)
        QGuiApplication::setDesktopFileName(desktopFileName(program));
}

} // namespace Identity
