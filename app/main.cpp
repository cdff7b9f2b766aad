#include "app/appinit.h"
#include "ui/tfmmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // A second copy ends at once and silently.
    if (!IsFirstInstance(ApplicationTitle))
        return 0;
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setQuitOnLastWindowClosed(false);
    TfmMain fmMain;
    if (!fmMain.StartupAccepted())
        return 0;
    if (fmMain.ShowMainFormAtStart())
        fmMain.show();
    return QApplication::exec();
}
