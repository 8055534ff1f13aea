#include <QApplication>

#include "alarmentry/alarmedialog.h"
#include "shared/boxes.h"
#include "shared/french.h"
#include "shared/logging.h"

int main(int argc, char *argv[])
{
    Logging::toRedirectedStderr();
    QApplication app(argc, argv);
    French::install();
    CreateConnection();
    Alarmedialog dialog;
    dialog.setModal(true);
    dialog.exec();
    return 0;
}
