// The command line: --help, --version, --status and --history, Qt's own
// options, nothing else.
#pragma once

#include <QString>
#include <QStringList>

enum class TCommandLineAction {
    Run,     // start the program
    Help,    // print Text on standard output, exit 0
    Version, // print Text on standard output, exit 0
    Error,   // print Text on standard error, exit 2
    Status,  // ask the running copy for the account and print it (Json: as JSON)
    History, // print the stored history as CSV on standard output
};

struct TCommandLine {
    TCommandLineAction Action = TCommandLineAction::Run;
    QString Text;
    int ExitCode = 0;
    bool Json = false;
};

// "1.1.1.1+demo": the program's version with the edition's name.
QString ProgramVersion();

// arguments as given to main, the program's own path first. Parsed before
// any application object exists, so it never needs a display.
TCommandLine ParseCommandLine(const QStringList &arguments);

// argv as a list, decoded the way Qt decodes it.
QStringList ArgumentList(int argc, char **argv);
