#include <QApplication>

#include "alarmreader/lecturedialog.h"
#include "shared/boxes.h"
#include "shared/french.h"
#include "shared/logging.h"

int main(int argc, char *argv[])
{
    Logging::toRedirectedStderr();
    QApplication app(argc, argv);
    French::install();
    CreateConnection();
    auto *window = new Lecturalarme;
    window->show();
    const int status = QApplication::exec();
    delete window;
    return status;
}
