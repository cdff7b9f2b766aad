// The print preview lives in a module of its own (kvtquelt-print.so), loaded
// at the first print: Qt Print Support is a library the tray never needs.
#pragma once

#include <QString>

class QTextDocument;
class QWidget;

// What the module exports, by this name: shows the preview of document over
// parent and returns when the user closes it.
inline constexpr char PrintPreviewEntry[] = "kvtPrintPreview1";
using TPrintPreviewEntry = void (*)(QTextDocument *document, QWidget *parent);

// The module is loaded on the first call. When it cannot be, the user is
// told so (PrintModuleFailureText) and false comes back.
bool ShowPrintPreview(QTextDocument *document, QWidget *parent);
QString PrintModuleFailureText(const QString &moduleFile);
