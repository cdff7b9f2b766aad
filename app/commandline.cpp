/*
 * Turns the program's arguments into one TCommandLine that says what main is to do and carries any
 * text to print; nothing here prints or exits. ParseCommandLine registers the program's options
 * and Qt's own, builds the usage text from them, parses, checks which options may go together, and
 * only then picks the action. It works on a decoded list such as ArgumentList makes, and takes the
 * text for --version from ProgramVersion.
 */
#include "app/commandline.h"

#include "edition.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

namespace {
// Options Qt's application objects take for themselves; they are let through
// to them untouched. "-session" comes from the X session manager.
const char *const kQtValueOptions[] = {
    "platform",      "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon",   "qwindowtitle",       "session",       "display", "geometry",
    "style",         "stylesheet",         "name",          "title",   "visual",
    "qmljsdebugger",
};
// Kept apart from the list above because these take no value: a value option swallows the next
// argument, so "-reverse" declared there would eat whatever follows it.
const char *const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

constexpr int kUsageExitCode = 2;
} // namespace

QString ProgramVersion()
{
    return QLatin1String(edition::kVersion) + u'+' + QLatin1String(edition::kName);
}

QStringList ArgumentList(int argc, char **argv)
{
    QStringList list;
    list.reserve(argc);
    // The program's own path at index 0 is kept, because QCommandLineParser::parse skips the first
    // entry.
    for (int i = 0; i < argc; ++i)
        list << QFile::decodeName(argv[i]);
    return list;
}

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options come with one dash ("-platform xcb"), ours with two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("KVT.Mivora Quelt Edition: the account of an internet provider's subscriber in the tray.\n"
                       "A second start shows the main window of the copy already running."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Print the account of the running copy in one line, for a status "
                                                   "bar; exit 3 when no copy runs."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("With --status: print it as one JSON object."));
    const QCommandLineOption history(QStringLiteral("history"),
                                     QStringLiteral("With --csv: print the stored balance history of every login; "
                                                    "reads the file only, whether or not a copy runs."));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("With --history: print it as CSV."));
    parser.addOption(status);
    parser.addOption(json);
    parser.addOption(history);
    parser.addOption(csv);
    for (const char *name : kQtValueOptions) {
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        // Hidden options are left out of helpText() but still parse; unregistered, "-platform xcb"
        // would fail as an unknown option.
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption o(QString::fromLatin1(name));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(o);
    }

    // An empty list still needs a program name, both for the messages and as the entry that
    // parse() skips.
    const QString program = arguments.isEmpty() ? QStringLiteral("kvtquelt") : QFileInfo(arguments.first()).fileName();
    // Without an application object the parser cannot name the program.
    QString usage = parser.helpText();
    usage.replace(QStringLiteral("<executable_name>"), program);

    TCommandLine result;
    QString problem;
    // parse() only reports, where process() would print and end the program itself. The checks run
    // in order and the first that fails gives the message: "--json --csv" complains about --json
    // alone.
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments))
        problem = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        problem = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst());
    else if (parser.isSet(json) && !parser.isSet(status))
        problem = QStringLiteral("--json goes with --status.");
    else if (parser.isSet(csv) && !parser.isSet(history))
        problem = QStringLiteral("--csv goes with --history.");
    else if (parser.isSet(history) && !parser.isSet(csv))
        problem = QStringLiteral("--history needs --csv.");
    else if (parser.isSet(history) && parser.isSet(status))
        problem = QStringLiteral("--history and --status go one at a time.");
    // Problems come before every action, so "--help extra" is an error with exit code 2, not help.
    if (!problem.isEmpty()) {
        result.Action = TCommandLineAction::Error;
        result.Text = program + QStringLiteral(": ") + problem + u'\n' + usage;
        result.ExitCode = kUsageExitCode;
    } else if (parser.isSet(help)) {
        // The order of the branches ranks the actions: help beats version, and version beats
        // --status, when several are given.
        result.Action = TCommandLineAction::Help;
        result.Text = usage;
    } else if (parser.isSet(QStringLiteral("help-all"))) {
        // addHelpOption() also registers --help-all. Since Qt's options are hidden from the usage,
        // they are listed here from the two tables, as in "-platform <value>" and "-sync".
        result.Action = TCommandLineAction::Help;
        QStringList qtOptions;
        for (const char *name : kQtValueOptions)
            qtOptions << u'-' + QString::fromLatin1(name) + QStringLiteral(" <value>");
        for (const char *name : kQtFlagOptions)
            qtOptions << u'-' + QString::fromLatin1(name);
        result.Text = usage + QStringLiteral("\nQt options, passed on to Qt:\n  ") +
                      qtOptions.join(QStringLiteral("\n  ")) + u'\n';
    } else if (parser.isSet(version)) {
        result.Action = TCommandLineAction::Version;
        result.Text = program + u' ' + ProgramVersion() + u'\n';
    } else if (parser.isSet(status)) {
        result.Action = TCommandLineAction::Status;
        result.Json = parser.isSet(json);
    } else if (parser.isSet(history)) {
        result.Action = TCommandLineAction::History;
    }
    // With none of these options set, Action keeps its default, Run.
    return result;
}
