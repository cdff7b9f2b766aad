// Writes a profile the way the program does, for end-to-end tests:
//   kvt_make_profile NAME LOGIN PASSWORD
#include "core/appinit.h"
#include "core/appstate.h"
#include "profiles/profilefile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: kvt_make_profile NAME LOGIN PASSWORD\n");
        return 2;
    }
    InitAppState();
    if (!SaveProfile(args[1], args[2], args[3], true)) {
        std::fprintf(stderr, "%s\n", qPrintable(AppState().LastErrorText));
        return 1;
    }
    return 0;
}
