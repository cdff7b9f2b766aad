/*
 * Asks the user through modal Qt boxes, reached by way of Dialogs(), which hands out whatever
 * SetDialogs last installed or the Qt implementation. Each call blocks until the user answers, and
 * the answer comes back as the return value, with a typed text or chosen file name in the
 * reference argument.
 */
#include "widgets/dialogs_gui.h"

#include "base/seam.h"

#include "base/trace.h"
#include "core/appstate.h"
#include "platform/tray.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
class TQtDialogs : public TDialogs {
public:
    TDialogResult Message(QWidget *parent, TDialogType type, const QString &text, TDialogButtons buttons) override
    {
        QMessageBox::Icon icon = QMessageBox::Information;
        switch (type) {
        case TDialogType::Warning:
            icon = QMessageBox::Warning;
            break;
        case TDialogType::Error:
            icon = QMessageBox::Critical;
            break;
        case TDialogType::Confirmation:
            icon = QMessageBox::Question;
            break;
        case TDialogType::Information:
            break;
        }
        QMessageBox box(icon, AppState().AppTitle, DisplayLines(text), QMessageBox::NoButton, parent);
        // Profile names and server texts are shown as written, never as markup.
        box.setTextFormat(Qt::PlainText);
        // Each stays null unless the requested set has that button; after exec they are compared
        // with the button clicked.
        QAbstractButton *yes = nullptr;
        QAbstractButton *no = nullptr;
        QAbstractButton *cancel = nullptr;
        if (buttons == TDialogButtons::YesNo) {
            yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
            no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
            // Enter answers Yes, while Esc or closing the box answers No.
            box.setDefaultButton(static_cast<QPushButton *>(yes));
            box.setEscapeButton(no);
        } else {
            box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
            if (buttons == TDialogButtons::OkCancel) {
                cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
                box.setEscapeButton(cancel);
            }
        }
        // Traced before exec, which returns only once the box is closed, so the entry is there
        // while the box is still open.
        Trace("dialog", text);
        box.exec();
        // Buttons added with a text and a role have no standard code for exec to return, so the
        // clicked button itself is asked for.
        QAbstractButton *clicked = box.clickedButton();
        // Whatever is not Yes counts as No, a null button included.
        if (buttons == TDialogButtons::YesNo)
            return clicked == yes ? TDialogResult::Yes : TDialogResult::No;
        if (buttons == TDialogButtons::OkCancel && (clicked == cancel || clicked == nullptr))
            return TDialogResult::Cancel;
        // A box with OK alone gives Ok however it was closed.
        return TDialogResult::Ok;
    }

    void PlainMessage(QWidget *parent, const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, AppState().AppTitle, DisplayLines(text), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        Trace("dialog", text);
        box.exec();
    }

    bool Input(QWidget *parent, const QString &caption, const QString &prompt, QString &text) override
    {
        bool ok = false;
        const QString value = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
        // On cancel the caller's text keeps its value.
        if (ok)
            text = value;
        return ok;
    }

    bool SaveFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &suffix,
                      QString &fileName) override
    {
        QFileDialog dialog(parent, caption, fileName, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile admits a name that does not exist yet, as a new file's does not.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix);
        Trace("dialog", caption);
        // Leaves fileName as it came in when nothing was chosen.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        fileName = dialog.selectedFiles().constFirst();
        return true;
    }
};

using TSwap = TSeam<TDialogs, TQtDialogs>;
} // namespace

TDialogs &Dialogs()
{
    return TSwap::Current();
}

void SetDialogs(TDialogs *dialogs)
{
    TSwap::Set(dialogs);
}
