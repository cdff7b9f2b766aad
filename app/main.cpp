#include "app/appinit.h"
#include "ui/tfmmain.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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
    const int code = QApplication::exec();
    // Workers free themselves and may still wait on the network (up to the
    // transport's timeout); they must not run on into the teardown of what
    // they report to. Everything the program keeps is already on disk.
    std::fflush(nullptr);
    std::_Exit(code);
}
