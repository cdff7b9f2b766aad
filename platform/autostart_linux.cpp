#include "platform/autostart.h"

#include "platform/paths.h"

namespace {
QString &SystemFolderOverride()
{
    static QString folder;
    return folder;
}

// Values of type string in a desktop entry escape backslashes and line ends.
QString EscapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}
} // namespace

QString UserAutostartFolder()
{
    return XdgConfigHome() + QStringLiteral("/autostart");
}

QString SystemAutostartFolder()
{
    const QString &o = SystemFolderOverride();
    return o.isEmpty() ? QStringLiteral("/etc/xdg/autostart") : o;
}

void OverrideSystemAutostartFolder(const QString &folder)
{
    SystemFolderOverride() = folder;
}

QString QuoteExecArgument(const QString &arg)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            out += u'\\';
        if (c == u'%')
            out += u'%';
        out += c;
    }
    out += u'"';
    return out;
}

QByteArray AutostartEntry(const QString &name, const QString &exePath, const QString &workDir)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + EscapeValue(name) + u'\n';
    // The title is the entry's name and its description at once; a Comment
    // repeating the Name is flagged by desktop-file-validate.
    text += QStringLiteral("Exec=") + EscapeValue(QuoteExecArgument(exePath)) + u'\n';
    text += QStringLiteral("Icon=") + ApplicationIconName + u'\n';
    text += QStringLiteral("Path=") + EscapeValue(workDir) + u'\n';
    text += QStringLiteral("Terminal=false\n");
    // Give the panel time to bring up its tray before we look for it.
    text += QStringLiteral("X-GNOME-Autostart-Delay=5\n");
    text += QStringLiteral("X-KDE-autostart-after=panel\n");
    return text.toUtf8();
}
