// Answers the windows' dialogs from a script and records what was asked.
// Window tests only: it needs the ui library.
#pragma once

#include "widgets/dialogs_gui.h"

#include <QList>
#include <QString>

struct TAskedDialog {
    TDialogType Type;
    QString Text;
    TDialogButtons Buttons;
};

class TScriptedDialogs : public TDialogs {
public:
    TScriptedDialogs() { SetDialogs(this); }
    ~TScriptedDialogs() override { SetDialogs(nullptr); }

    // Answers, in order; when they run out, every question gets Default.
    QList<TDialogResult> Answers;
    TDialogResult Default = TDialogResult::Ok;
    QList<TAskedDialog> Asked;
    QList<QString> InputAnswers; // empty string in the list means "cancel"

    TDialogResult Message(QWidget *, TDialogType type, const QString &text, TDialogButtons buttons) override
    {
        Asked.append({type, text, buttons});
        if (!Answers.isEmpty())
            return Answers.takeFirst();
        if (buttons == TDialogButtons::Ok)
            return TDialogResult::Ok;
        return Default;
    }
    void PlainMessage(QWidget *, const QString &text) override
    {
        Asked.append({TDialogType::Information, text, TDialogButtons::Ok});
    }
    bool Input(QWidget *, const QString &, const QString &prompt, QString &text) override
    {
        Asked.append({TDialogType::Confirmation, prompt, TDialogButtons::OkCancel});
        const QString answer = InputAnswers.isEmpty() ? QString() : InputAnswers.takeFirst();
        if (answer.isEmpty())
            return false;
        text = answer;
        return true;
    }
    // Save dialogs: the name each answers with, in order; an empty one or
    // none left means "cancel". The names offered are kept.
    QStringList SaveAnswers;
    QStringList SaveOffered;
    bool SaveFileName(QWidget *, const QString &caption, const QString &, const QString &, QString &fileName) override
    {
        Asked.append({TDialogType::Confirmation, caption, TDialogButtons::OkCancel});
        SaveOffered << fileName;
        const QString answer = SaveAnswers.isEmpty() ? QString() : SaveAnswers.takeFirst();
        if (answer.isEmpty())
            return false;
        fileName = answer;
        return true;
    }
    QStringList Texts() const
    {
        QStringList t;
        for (const TAskedDialog &d : Asked)
            t << d.Text;
        return t;
    }
};
