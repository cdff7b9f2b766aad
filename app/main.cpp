#include "app/appinit.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // A second copy ends at once and silently.
    if (!IsFirstInstance(ApplicationTitle))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
