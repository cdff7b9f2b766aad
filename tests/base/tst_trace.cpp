/*
 * Checks the trace output by catching Qt's log messages in a list: nothing is logged until the
 * category is switched on, and then each event gives exactly one line, with its line breaks
 * escaped.
 */
#include "base/trace.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QTest>

namespace {
QStringList gLines;

void Record(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // Keeps the category in front of the message, so the expected lines check both.
    gLines << QStringLiteral("%1: %2").arg(QLatin1String(context.category), message);
}
} // namespace

// The end-to-end walk reads these lines back; each event must stay one line.
class TestTrace : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        gLines.clear();
        qInstallMessageHandler(Record);
    }

    // Runs after each case and each row. Null brings back Qt's default handler, and the empty
    // rules drop the switched-on category, so silentUnlessAskedFor passes in any order.
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules(QString());
    }

    void silentUnlessAskedFor()
    {
        Trace("hint", QStringLiteral("text"));
        QCOMPARE(gLines, QStringList());
    }

    void oneLinePerEvent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringLiteral("Профиль: Дом") << QStringLiteral("kvt.trace: hint Профиль: Дом");
        QTest::newRow("program's line breaks") << QStringLiteral("KVT\n\rБаланс: 1.00 руб.")
                                               << QStringLiteral("kvt.trace: hint KVT\\n\\rБаланс: 1.00 руб.");
        // The backslash is escaped too: a backslash and n in the text become two backslashes and
        // n, while a real break becomes one backslash and n, so a reader can tell them apart.
        QTest::newRow("backslash before n stays apart from a break")
            << QStringLiteral("a\\nb\nc") << QStringLiteral("kvt.trace: hint a\\\\nb\\nc");
        // Without text the line ends at the event's name, with no space after it.
        QTest::newRow("no text") << QString() << QStringLiteral("kvt.trace: hint");
    }

    void oneLinePerEvent()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QLoggingCategory::setFilterRules(QStringLiteral("kvt.trace.info=true"));
        Trace("hint", text);
        // Comparing the whole list also fails when an event is split over two messages.
        QCOMPARE(gLines, QStringList{line});
    }
};

QTEST_GUILESS_MAIN(TestTrace)
#include "tst_trace.moc"
