// The modal dialogs windows use, behind one seam so tests can answer them.
#pragma once

#include <QString>

class QWidget;

// Password boxes show "*" for each character, whatever the style's own mark.
inline const QString PasswordEditStyle = QStringLiteral("lineedit-password-character: 42;");

enum class TDialogType { Warning, Error, Information, Confirmation };
enum class TDialogButtons { Ok, OkCancel, YesNo };
enum class TDialogResult { Ok, Cancel, Yes, No };

class TDialogs {
public:
    virtual ~TDialogs() = default;
    virtual TDialogResult Message(QWidget *parent, TDialogType type, const QString &text, TDialogButtons buttons) = 0;
    // A plain box with an OK button and no icon.
    virtual void PlainMessage(QWidget *parent, const QString &text) = 0;
    // False when the user cancels.
    virtual bool Input(QWidget *parent, const QString &caption, const QString &prompt, QString &text) = 0;
    // Where to save a file: fileName comes in as the name to offer and goes
    // out as the one chosen (suffix added when the user typed none; an
    // existing file is confirmed first). False when the user cancels.
    virtual bool SaveFileName(QWidget *parent, const QString &caption, const QString &filter, const QString &suffix,
                              QString &fileName) = 0;
};

TDialogs &Dialogs();
// Tests install a scripted implementation; null restores the real one.
void SetDialogs(TDialogs *dialogs);
