#include "widgets/printpreview_gui.h"

#include "base/trace.h"
#include "platform/privatemodules.h"
#include "widgets/dialogs_gui.h"

#include <QLibrary>

namespace {
// Kept once found; a failed load is tried again at the next print (the
// module may be installed meanwhile).
TPrintPreviewEntry LoadedEntry(QString &file)
{
    static TPrintPreviewEntry entry = nullptr;
    // The loaded module stays for the process's life, held here.
    static QLibrary *loaded = nullptr;
    if (loaded)
        return entry;
    file = PrivateModuleFile(QStringLiteral("print"));
    if (file.isEmpty())
        return nullptr;
    auto *library = new QLibrary(file);
    entry = reinterpret_cast<TPrintPreviewEntry>(library->resolve(PrintPreviewEntry));
    if (!entry) {
        Trace("module-failed", library->errorString());
        delete library;
        return nullptr;
    }
    loaded = library;
    return entry;
}
} // namespace

QString PrintModuleFailureText(const QString &moduleFile)
{
    return QStringLiteral("Не удалось загрузить %1").arg(moduleFile);
}

bool ShowPrintPreview(QTextDocument *document, QWidget *parent)
{
    QString file;
    const TPrintPreviewEntry entry = LoadedEntry(file);
    if (!entry) {
        Dialogs().Message(parent, TDialogType::Error, PrintModuleFailureText(file), TDialogButtons::Ok);
        return false;
    }
    entry(document, parent);
    return true;
}
