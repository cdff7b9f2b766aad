// The password prompt passes on only what Windows-1251 can carry.
#include "common/scripteddialogs.h"
#include "common/testenv.h"
#include "profiles/profilefile.h"
#include "profiles/tfmlogin.h"

#include <QTest>

class TestLoginPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void password_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refused"); // empty: accepted
        QTest::newRow("latin") << "secret"
                               << "";
        QTest::newRow("cyrillic") << "пароль№1"
                                  << "";
        // Windows-1251 has no Greek alpha, so the prompt must turn this down and name just that
        // character, not the whole password.
        QTest::newRow("greek") << "pαss"
                               << "α";
        // The emoji lies beyond U+FFFF and takes two UTF-16 units in a QString; the refused text
        // must hold the whole pair, not half of it.
        QTest::newRow("emoji") << QStringLiteral("pass\U0001F600") << QStringLiteral("\U0001F600");
    }
    void password()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refused);
        TScriptedDialogs dialogs;
        TfmLogin prompt;
        prompt.show();
        prompt.edPassword->setText(typed);
        // A disabled button ignores clicks, so this check tells that case apart from a refusal.
        QVERIFY(prompt.btOk->isEnabled());
        QTest::mouseClick(prompt.btOk, Qt::LeftButton);
        if (refused.isEmpty()) {
            QCOMPARE(prompt.result(), int(QDialog::Accepted));
            QVERIFY(dialogs.Asked.isEmpty());
        } else {
            // A refusal leaves the prompt open for another try, with one message that ends in the
            // refused characters.
            QVERIFY(prompt.isVisible());
            QCOMPARE(dialogs.Asked.size(), 1);
            QCOMPARE(dialogs.Asked[0].Text, PasswordBadCharsText + refused);
        }
    }
};

QTEST_MAIN(TestLoginPrompt)
#include "tst_tfmlogin_gui.moc"
