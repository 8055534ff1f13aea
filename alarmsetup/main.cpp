#include <QApplication>
#include <QCoreApplication>

#include "alarmsetup/tablesetup.h"
#include "shared/french.h"
#include "shared/logging.h"

int main(int argc, char *argv[])
{
    Logging::toRedirectedStderr();
    // The program has no window and runs no event loop. With a display, the
    // application object is there for its message boxes; without one (run
    // over SSH on the database server), its messages go to standard error
    // only, and it ends with its exit status.
    if (TableSetup::displayAvailable(argc, argv)) {
        QApplication app(argc, argv);
        French::install();
        return TableSetup::run();
    }
    QCoreApplication app(argc, argv);
    French::install();
    return TableSetup::run();
}
