/*
 * Checks the table-based windows-1251 conversion in both directions against Qt's decoder and
 * encoder, so those set the expected result even for characters the code page lacks.
 */
#include "base/textcodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    // The table decode must give what the platform's decoder gives, byte for byte.
    void fromCp1251MatchesTheDecoder()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QStringDecoder decoder("windows-1251");
        QVERIFY(decoder.isValid());
        QCOMPARE(FromCp1251(all), decoder.decode(all));
        QCOMPARE(FromCp1251("\xC4\xE0\xF2\xE0"), QString::fromUtf8("Дата"));
        QCOMPARE(FromCp1251(QByteArray()), QString());
        // The zero byte must come through as a character; the explicit length keeps it from ending
        // the input.
        QCOMPARE(FromCp1251(QByteArray("a\0b", 3)).size(), 3);
    }
    // The table encode writes what the platform's encoder writes, also for
    // characters the code page lacks.
    void toCp1251MatchesTheEncoder_data()
    {
        QTest::addColumn<QString>("text");
        QString all;
        // Decodes one byte at a time, which gives a text with the character of each table entry.
        for (int b = 0; b < 256; ++b)
            all += FromCp1251(QByteArray(1, char(b)));
        QTest::newRow("every byte") << all;
        // Mixes plain letters with characters to be replaced. U+1F600 takes two QChars, so it
        // shows whether a surrogate pair is replaced the way the encoder does it.
        QTest::newRow("outside") << QString::fromUtf8("a\u65E5b\U0001F600c\u0098d\uFFFD");
        // Halves of a pair in the wrong order with a letter between them, so neither can be joined
        // to the other.
        QTest::newRow("lone surrogates") << (QString(QChar(0xD800)) + u'z' + QChar(0xDC00));
        QTest::newRow("empty") << QString();
    }
    void toCp1251MatchesTheEncoder()
    {
        QFETCH(QString, text);
        QStringEncoder encoder("windows-1251");
        QCOMPARE(ToCp1251(text), encoder.encode(text));
    }
    void roundTrip()
    {
        const QString text = QString::fromUtf8("Детальная статистика №5 «ok»");
        QCOMPARE(FromCp1251(ToCp1251(text)), text);
        // The euro sign belongs to the code page and is left out of the result.
        QCOMPARE(CharsOutsideCp1251(QString::fromUtf8("a€b日")), QString::fromUtf8("日"));
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
