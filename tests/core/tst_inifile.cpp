/*
 * Checks how ini text is read and changed, first on byte arrays in memory and then on real files.
 * The table tests pass content straight to the static functions of TIniFile, so they need no disk.
 * The later tests go through a TIniFile object on a file in a temporary folder and look at the
 * bytes left behind. Throughout, a write must change only the line it is for, and a write that is
 * refused must leave the file as it was.
 */
#include "common/testenv.h"
#include "core/inifile.h"

#include <QDir>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Byte strings with NULs inside.
template <size_t N> QByteArray Bytes(const char (&s)[N])
{
    // N counts the closing NUL of the literal, so it is taken off: a literal of 3 bytes gives N =
    // 4 and an array of 3. Passing the length also keeps what follows an inner NUL, where the
    // constructor would otherwise stop.
    return QByteArray(s, N - 1);
}

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void findValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<none>" for missing

        QTest::newRow("crlf") << QByteArray("[Options]\r\nA=1\r\nB=2\r\n") << "Options"
                              << "B"
                              << "2";
        QTest::newRow("lf") << QByteArray("[Options]\nA=1\nB=2\n") << "Options"
                            << "B"
                            << "2";
        // A lone CR ends a line too. If it did not, the whole content would be one line and B
        // would not be found.
        QTest::newRow("cr") << QByteArray("[Options]\rA=1\rB=2\r") << "Options"
                            << "B"
                            << "2";
        QTest::newRow("no final eol") << QByteArray("[Options]\nB=last") << "Options"
                                      << "B"
                                      << "last";
        // Section and key both differ in case from what is asked for, so both comparisons have to
        // ignore it.
        QTest::newRow("key case") << QByteArray("[options]\nstartintray=0\n") << "Options"
                                  << "StartInTray"
                                  << "0";
        QTest::newRow("spaces trimmed") << QByteArray("[Options]\n  Key  =  v w  \n") << "Options"
                                        << "Key"
                                        << "v w";
        QTest::newRow("other section") << QByteArray("[Other]\nB=1\n[Options]\nA=1\n") << "Options"
                                       << "B"
                                       << "<none>";
        // Of two lines with the same key the upper one counts.
        QTest::newRow("first wins") << QByteArray("[Options]\nB=1\nB=2\n") << "Options"
                                    << "B"
                                    << "1";
        QTest::newRow("comment not key") << QByteArray("[Options]\n;B=1\n") << "Options"
                                         << "B"
                                         << "<none>";
        // The file's bytes are Windows-1251, one byte per Cyrillic letter: ec e8 ed f3 f2 are the
        // five letters of the expected word.
        QTest::newRow("cp1251 value") << QByteArray("[Options]\nRefreshTime=15 \xec\xe8\xed\xf3\xf2\n") << "Options"
                                      << "RefreshTime" << QStringLiteral("15 минут");
        // A key with nothing after "=" is present with an empty value, which is not the same as a
        // missing key.
        QTest::newRow("empty value") << QByteArray("[Options]\nProfileDefault=\n") << "Options"
                                     << "ProfileDefault"
                                     << "";
        QTest::newRow("binary junk") << Bytes("\x00\xff\x01[Opt\x00ions]\x02=\x03") << "Options"
                                     << "B"
                                     << "<none>";
    }
    void findValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const auto v = TIniFile::FindValue(content, section, key);
        if (expected == QLatin1String("<none>"))
            QVERIFY(!v.has_value());
        else
            QCOMPARE(v.value_or(QStringLiteral("<none>")), expected);
    }

    // Each row gives the whole file before and after, so a change to any other byte shows up. The
    // section is Options in all of them.
    void withValue_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        // An empty file has no line ends to follow, so CR LF is used, and the section header is
        // written along with the key.
        QTest::newRow("empty file") << QByteArray() << "A"
                                    << "1" << QByteArray("[Options]\r\nA=1\r\n");
        // The key keeps the file's spelling "startintray", not the caller's "StartInTray". The
        // space after the old value goes with it: "1 " becomes "0".
        QTest::newRow("replace keeps spelling and comments")
            << QByteArray("; top\n[OPTIONS]\nstartintray=1 \n[X]\ny=2\n") << "StartInTray"
            << "0" << QByteArray("; top\n[OPTIONS]\nstartintray=0\n[X]\ny=2\n");
        // The new line goes after the last line with content, ahead of the blank one, so the gap
        // before [X] stays where it was.
        QTest::newRow("append at end of section, before next section")
            << QByteArray("[Options]\r\nA=1\r\n\r\n[X]\r\ny=2\r\n") << "B"
            << "2" << QByteArray("[Options]\r\nA=1\r\nB=2\r\n\r\n[X]\r\ny=2\r\n");
        // The last line "y=2" has no line end. It must get one before the header is added, or the
        // two would join into "y=2[Options]". The file's own LF is used for the new lines as well.
        QTest::newRow("section missing") << QByteArray("[X]\ny=2") << "A"
                                         << "1" << QByteArray("[X]\ny=2\n[Options]\nA=1\n");
        QTest::newRow("cr line ends kept") << QByteArray("[Options]\rA=1\r") << "B"
                                           << "x" << QByteArray("[Options]\rA=1\rB=x\r");
        QTest::newRow("last line without eol") << QByteArray("[Options]\nA=1") << "B"
                                               << "2" << QByteArray("[Options]\nA=1\nB=2\n");
        QTest::newRow("cp1251 written") << QByteArray() << "SkinName" << QStringLiteral("Опус")
                                        << QByteArray("[Options]\r\nSkinName=\xce\xef\xf3\xf1\r\n");
        // Byte 98 has no character in Windows-1251. Decoding the whole file and encoding it again
        // could lose it, so lines that are not being changed must pass through as raw bytes.
        QTest::newRow("unknown bytes survive") << Bytes("[Options]\nJunk=\x98\x00\xff\nA=1\n") << "A"
                                               << "2" << Bytes("[Options]\nJunk=\x98\x00\xff\nA=2\n");
    }
    void withValue()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QCOMPARE(TIniFile::WithValue(before, QStringLiteral("Options"), key, value), after);
    }

    // The defaults passed are true and -1, so the expected columns show when a default is taken.
    // "2" gives true and 2, while "1x" is not a number as a whole and gives true and -1.
    void conversions_data()
    {
        QTest::addColumn<QString>("raw"); // "<none>" for missing
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<int>("asInt");
        QTest::newRow("missing") << "<none>" << true << -1;
        QTest::newRow("zero") << "0" << false << 0;
        QTest::newRow("one") << "1" << true << 1;
        QTest::newRow("two") << "2" << true << 2;
        QTest::newRow("negative") << "-5" << true << -5;
        QTest::newRow("word") << "yes" << true << -1;
        QTest::newRow("empty") << "" << true << -1;
        QTest::newRow("number with text") << "1x" << true << -1;
    }
    void conversions()
    {
        QFETCH(QString, raw);
        QFETCH(bool, asBool);
        QFETCH(int, asInt);
        const std::optional<QString> v = raw == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(raw);
        QCOMPARE(TIniFile::ToBool(v, true), asBool);
        QCOMPARE(TIniFile::ToInteger(v, -1), asInt);
    }

    // The keys are written as "A" and "B" and read as "a" and "b". The defaults given to the
    // reads, true and 0, differ from the written values, so a read that found nothing would fail
    // the test.
    void writeIsAtomicAndReadable()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("x.ini"));
        TIniFile ini(name);
        QVERIFY(ini.WriteBool(QStringLiteral("Options"), QStringLiteral("A"), false));
        QVERIFY(ini.WriteInteger(QStringLiteral("Options"), QStringLiteral("B"), -7));
        QCOMPARE(ini.ReadBool(QStringLiteral("Options"), QStringLiteral("a"), true), false);
        // Hidden files are listed too, because a temporary file could have a name that starts with
        // a dot.
        QCOMPARE(ini.ReadInteger(QStringLiteral("Options"), QStringLiteral("b"), 0), -7);
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("x.ini")});
    }

    void valuesInOnePassMatchOneByOne_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("empty") << QByteArray();
        // B is replaced while A and C are added. The A under [X] belongs to another section and
        // must not be taken for the one in [Options].
        QTest::newRow("some present") << QByteArray("; c\r\n[Options]\r\nB=old\r\n\r\n[X]\r\nA=x\r\n");
        QTest::newRow("all present, other case") << QByteArray("[options]\nc=1\nb=2\na=3");
        // B stands under the second [Options] header. Whichever part a value is written to, both
        // ways of writing must choose the same one and reading must find it.
        QTest::newRow("section twice") << QByteArray("[Options]\nA=1\n[X]\n[Options]\nB=2\n");
    }
    void valuesInOnePassMatchOneByOne()
    {
        QFETCH(QByteArray, before);
        // One plain value, one outside ASCII and one empty, since an empty value must be written
        // as a line of its own and not skipped.
        const QList<TIniValue> values{{"A", "1"}, {"B", QStringLiteral("два")}, {"C", ""}};
        QByteArray oneByOne = before;
        for (const TIniValue &v : values)
            oneByOne = TIniFile::WithValue(oneByOne, QStringLiteral("Options"), v.Key, v.Value);
        // Writing the list in one go has to give the same bytes as writing its values singly in
        // the same order.
        const QByteArray together = TIniFile::WithValues(before, QStringLiteral("Options"), values);
        QCOMPARE(together, oneByOne);
        // The section is asked for in another case than it was written. The keys of the returned
        // hash are case-folded, so a lookup has to fold its key as well.
        const QHash<QString, QString> read = TIniFile::SectionValues(together, QStringLiteral("OPTIONS"));
        for (const TIniValue &v : values) {
            QCOMPARE(read.value(v.Key.toCaseFolded(), QStringLiteral("<none>")), v.Value);
            QCOMPARE(TIniFile::FindValue(together, QStringLiteral("Options"), v.Key), std::optional<QString>(v.Value));
        }
    }

    void lineBreakInValueWritesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // Written as it stands, this value would end its line early and start a new section with a
        // key of its own.
        QTest::newRow("LF in value") << "SkinName"
                                     << "x\n[Evil]\nA=1";
        QTest::newRow("CR in value") << "SkinName"
                                     << "x\rStartWithWindows=0";
        QTest::newRow("CR LF in value") << "SkinName"
                                        << "x\r\n";
        QTest::newRow("LF in key") << "A\nB"
                                   << "1";
        // A line is split at "=", so the key "A=B" would read back as key A with the value "B=1".
        QTest::newRow("= in key") << "A=B"
                                  << "1";
        QTest::newRow("empty key") << ""
                                   << "1";
    }
    void lineBreakInValueWritesNothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("x.ini"));
        const QByteArray before = "[Options]\r\nSkinName=Opus\r\n";
        QVERIFY(testenv::WriteBytes(name, before));
        TIniFile ini(name);
        QVERIFY(!ini.WriteString(QStringLiteral("Options"), key, value));
        // Nothing at all of a batch with one bad value.
        QVERIFY(!ini.WriteValues(QStringLiteral("Options"), {{"Good", "1"}, {key, value}}));
        QCOMPARE(testenv::ReadBytes(name), before);
    }

    void nonFilesReadAsUnreadable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("over the cap") << "sparse";
    }
    // Three things a plain open or read handles badly: a folder, a pipe and a file one byte too
    // large. Each must read as unreadable, and a write must refuse it instead of putting a new
    // file in its place.
    void nonFilesReadAsUnreadable()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("x.ini"));
        if (kind == u"folder") {
            QVERIFY(QDir().mkdir(name));
        } else if (kind == u"fifo") {
            // Nothing ever writes to this pipe, so an ordinary blocking open for reading would
            // hang the test here.
            QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
        } else {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Options]\nA=1\n");
            // One byte over the limit is the smallest size that must be refused. The file begins
            // with a valid A=1, so a read that took just the first part would find a value and
            // fail the test. Leaving the block closes the file before it is read.
            QVERIFY(f.resize(TIniFile::MaxFileBytes + 1)); // sparse: no disk used
        }
        QByteArray content;
        QVERIFY(!TIniFile::ReadFileBytes(name, content));
        TIniFile ini(name);
        QVERIFY(!ini.ReadValue(QStringLiteral("Options"), QStringLiteral("A")).has_value());
        // A write must keep what it cannot read.
        QVERIFY(!ini.WriteString(QStringLiteral("Options"), QStringLiteral("A"), QStringLiteral("2")));
        QCOMPARE(QFileInfo(name).isDir(), kind == u"folder");
        // Only the oversized file is a regular one, so only its size is compared. For the pipe,
        // the first half shows that no regular file has replaced it.
        QVERIFY(!QFileInfo(name).isFile() || QFileInfo(name).size() == TIniFile::MaxFileBytes + 1);
    }

    // A settings file kept as a link is written through; the link stays and
    // the settings land in its target.
    void writeKeepsTheLink()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("dotfiles-main.ini"));
        const QString link = dir.filePath(QStringLiteral("main.ini"));
        QVERIFY(testenv::WriteBytes(real, "[Options]\r\nA=1\r\n"));
        QVERIFY(QFile::link(real, link));
        TIniFile ini(link);
        QVERIFY(ini.WriteString(QStringLiteral("Options"), QStringLiteral("B"), QStringLiteral("2")));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(testenv::ReadBytes(real), QByteArray("[Options]\r\nA=1\r\nB=2\r\n"));
    }

    void writeIntoMissingFolderFails()
    {
        TIniFile ini(QStringLiteral("/nonexistent-folder-kvt/x.ini"));
        QVERIFY(!ini.WriteString(QStringLiteral("Options"), QStringLiteral("A"), QStringLiteral("1")));
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
