// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>

#include "alarmreader/lecturedialog.h"
#include "shared/boxes.h"
#include "shared/french.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    French::install();
    CreateConnection();
    auto *window = new Lecturalarme;
    window->show();
    const int status = QApplication::exec();
    delete window;
    return status;
}
