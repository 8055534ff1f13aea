// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>

#include "alarmentry/alarmedialog.h"
#include "shared/boxes.h"
#include "shared/french.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    French::install();
    CreateConnection();
    Alarmedialog dialog;
    dialog.setModal(true);
    dialog.exec();
    return 0;
}
