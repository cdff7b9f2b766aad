// Parts of the program that are loaded only when first used (a library the
// tray never needs costs memory and start-up time) live as modules in a
// private folder beside the program's libraries: <libdir>/kvtquelt/.
#pragma once

#include <QString>

// The folder, found from the running program's own file. KVT_MODULE_DIR in
// the environment stands in for it: tests, whose binaries sit elsewhere.
QString PrivateModuleFolder();
// The modules' folder relative to the program's folder, as built in.
QString PrivateModuleFolderFromProgram();
// The file of one module: "print" gives <folder>/kvtquelt-print.so.
QString PrivateModuleFile(const QString &name);
