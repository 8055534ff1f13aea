#include <QApplication>

#include "alarmedialog.h"
#include "connection.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CreateConnection();
    Alarmedialog dialog;
    dialog.setModal(true);
    dialog.exec();
    return 0;
}
