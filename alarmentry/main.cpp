#include <QApplication>

#include "alarmedialog.h"
#include "connection.h"
#include "french.h"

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
