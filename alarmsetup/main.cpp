#include <QApplication>

#include "french.h"
#include "tablesetup.h"

int main(int argc, char *argv[])
{
    // Needed for the message boxes only: the program has no window and runs
    // no event loop.
    QApplication app(argc, argv);
    French::install();
    return TableSetup::run();
}
