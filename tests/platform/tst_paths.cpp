/*
 * Checks how the XDG folders are worked out from the environment. A set absolute path is taken
 * without its trailing slash, while an unset or relative one falls back to a folder under HOME;
 * the runtime folder has no fallback and comes back empty. The tests change variables of their own
 * process, so they save the old values, call the function under test, put the values back and
 * compare after that.
 */
#include "common/testenv.h"
#include "platform/paths.h"

#include <QTest>

class TestPaths : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    void xdgFallbacks_data()
    {
        QTest::addColumn<QByteArray>("config"); // "<unset>" to remove the variable
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<QString>("expectedConfig");
        QTest::addColumn<QString>("expectedCache");
        // The slash at the end of "/x/cache/" is dropped, so callers can append "/name" without
        // doubling it.
        QTest::newRow("set") << QByteArray("/x/conf") << QByteArray("/x/cache/") << "/x/conf"
                             << "/x/cache";
        QTest::newRow("unset") << QByteArray("<unset>") << QByteArray("<unset>") << "/home/u/.config"
                               << "/home/u/.cache";
        QTest::newRow("empty") << QByteArray() << QByteArray() << "/home/u/.config"
                               << "/home/u/.cache";
        // The XDG rules ask for absolute paths: "conf" and "./c" count as not set, rather than
        // being resolved against the working folder.
        QTest::newRow("relative is ignored") << QByteArray("conf") << QByteArray("./c") << "/home/u/.config"
                                             << "/home/u/.cache";
    }
    void xdgFallbacks()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, cache);
        QFETCH(QString, expectedConfig);
        QFETCH(QString, expectedCache);
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("HOME", "/home/u");
        const auto set = [](const char *var, const QByteArray &v) {
            if (v == "<unset>")
                qunsetenv(var);
            else
                qputenv(var, v);
        };
        set("XDG_CONFIG_HOME", config);
        set("XDG_CACHE_HOME", cache);
        // Both results are taken before the environment is restored and compared after it: a
        // failing QCOMPARE returns at once and would leave HOME at /home/u for the tests that
        // follow.
        const QString gotConfig = XdgConfigHome();
        const QString gotCache = XdgCacheHome();
        qputenv("HOME", savedHome);
        qputenv("XDG_CONFIG_HOME", savedConfig);
        qputenv("XDG_CACHE_HOME", savedCache);
        QCOMPARE(gotConfig, expectedConfig);
        QCOMPARE(gotCache, expectedCache);
    }

    void xdgDataHome_data()
    {
        QTest::addColumn<QByteArray>("value"); // "<unset>" to remove the variable
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << QByteArray("/x/data/") << "/x/data";
        QTest::newRow("unset") << QByteArray("<unset>") << "/home/u/.local/share";
        QTest::newRow("relative is ignored") << QByteArray("data") << "/home/u/.local/share";
    }
    void xdgDataHome()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        const QByteArray savedHome = qgetenv("HOME");
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so a
        // separate flag tells whether to set it again or remove it.
        const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", "/home/u");
        if (value == "<unset>")
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", value);
        const QString got = XdgDataHome();
        qputenv("HOME", savedHome);
        if (hadData)
            qputenv("XDG_DATA_HOME", savedData);
        else
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(got, expected);
    }

    void runtimeDir()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QString unset = XdgRuntimeDir();
        qputenv("XDG_RUNTIME_DIR", "relative/run");
        const QString relative = XdgRuntimeDir();
        qputenv("XDG_RUNTIME_DIR", saved);
        // An empty string tells the caller that there is no runtime folder; neither a missing
        // variable nor "relative/run" yields a guess.
        QVERIFY(unset.isEmpty());
        QVERIFY(relative.isEmpty());
        QCOMPARE(XdgRuntimeDir(), QString::fromLocal8Bit(saved));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
