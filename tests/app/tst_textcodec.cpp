/*
 * Checks the windows-1251 conversion functions against Qt's own decoder and against fixed samples,
 * including empty input and text the code page cannot hold.
 */
#include "app/textcodec.h"

#include <QStringDecoder>
#include <QTest>

class TestTextCodec : public QObject {
    Q_OBJECT

private slots:
    // The table decode must give what the platform's decoder gives, byte for byte.
    void fromCp1251MatchesTheDecoder()
    {
        // Holds each of the 256 byte values once, so one comparison covers the whole table.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QStringDecoder decoder("windows-1251");
        QVERIFY(decoder.isValid());
        QCOMPARE(FromCp1251(all), decoder.decode(all));
        QCOMPARE(FromCp1251("\xC4\xE0\xF2\xE0"), QString::fromUtf8("Дата"));
        QCOMPARE(FromCp1251(QByteArray()), QString());
        // The length is given because the text would otherwise end at the zero byte.
        QCOMPARE(FromCp1251(QByteArray("a\0b", 3)).size(), 3);
    }
    void roundTrip()
    {
        const QString text = QString::fromUtf8("Детальная статистика №5 «ok»");
        QCOMPARE(FromCp1251(ToCp1251(text)), text);
        // The code page has the euro sign, so just the last character is reported.
        QCOMPARE(CharsOutsideCp1251(QString::fromUtf8("a€b日")), QString::fromUtf8("日"));
    }
};

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
