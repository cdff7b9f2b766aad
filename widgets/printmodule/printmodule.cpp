// The print preview, built as a module of its own so that Qt Print Support
// is loaded only when the user prints (widgets/printpreview_gui.h).
#include "widgets/printpreview_gui.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

#include <type_traits>

extern "C" Q_DECL_EXPORT void kvtPrintPreview1(QTextDocument *document, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, parent);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, document,
                     [document](QPrinter *p) { document->print(p); });
    preview.exec();
}

// The loader calls it through this type.
static_assert(std::is_same_v<decltype(&kvtPrintPreview1), TPrintPreviewEntry>);
