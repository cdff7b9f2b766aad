// Texts that come from the user or a server are shown as written: a profile
// named "<b>x</b>" must not turn bold or hide its tags.
#include "common/testenv.h"
#include "platform/tray_gui.h"
#include "profiles/tfmlogin.h"
#include "widgets/dialogs_gui.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {
// Contains a real pair of tags, so a label left to guess the format could take it for rich text.
const QString Tagged = QStringLiteral("Профиль \"<b>x</b>\" сохранен.");

struct TSeen {
    bool found = false;
    // Starts as something other than PlainText, so a window that was never inspected cannot pass
    // the check.
    Qt::TextFormat format = Qt::AutoText;
    QString text;
};

// Looks at the modal window once it is up, then closes it.
void InspectNextModal(TSeen &seen)
{
    // Has to be queued before the window opens, because opening it blocks the caller; the timer
    // then fires in the window's own event loop. The reference stays valid as long as the caller's
    // TSeen outlives that call.
    QTimer::singleShot(0, qApp, [&seen] {
        // On failure this leaves only the lambda, not the test, so found stays false.
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen.found = true;
            seen.format = box->textFormat();
            seen.text = box->text();
            box->done(0);
        } else if (auto *login = qobject_cast<TfmLogin *>(modal)) {
            seen.found = true;
            seen.format = login->lbProfile->textFormat();
            seen.text = login->lbProfile->text();
            login->reject();
        } else {
            // An unexpected window is closed as well, or the blocked call would not return.
            modal->close();
        }
    });
}
} // namespace

class TestPlainText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testenv::PrepareHome();
        SetDialogs(nullptr);
    }

    void shownAsWritten_data()
    {
        QTest::addColumn<int>("where");
        QTest::newRow("message box") << 0;
        QTest::newRow("plain message box") << 1;
        QTest::newRow("tray's message dialog") << 2;
        QTest::newRow("password prompt's profile") << 3;
    }
    void shownAsWritten()
    {
        QFETCH(int, where);
        TSeen seen;
        InspectNextModal(seen);
        switch (where) {
        case 0:
            Dialogs().Message(nullptr, TDialogType::Information, Tagged, TDialogButtons::Ok);
            break;
        case 1:
            Dialogs().PlainMessage(nullptr, Tagged);
            break;
        case 2:
            TQtMessageDialog().ShowMessage(TMessageType::Warning, QStringLiteral("KVT"), Tagged);
            break;
        default: {
            QString password;
            // The prompt is rejected by the inspector, so the password is of no interest.
            TfmLogin::Ask(Tagged, password);
            break;
        }
        }
        QVERIFY(seen.found);
        // The format needs its own check: text() returns the string with its tags even when the
        // label draws them as bold.
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.text, Tagged);
    }
};

QTEST_MAIN(TestPlainText)
#include "tst_plaintext_gui.moc"
