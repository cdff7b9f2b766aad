/*
 * Checks how the launcher reads the account state of a running copy over D-Bus and prints it as
 * one line or as JSON. Most output tests turn a property map into a libdbus reply, let
 * TAccountProperties read it and compare what a writer prints, often with Qt's own result for the
 * same data. The number tests skip the reply and run a large fixed set of doubles through the
 * formatting. The last tests ask over a real connection: they start a private dbus-daemon and
 * point the environment at it, and put the environment back afterwards.
 */
#include "common/testenv.h"
#include "launcher/accountstatus.h"
#include "platform/activation.h"
#include "server/accountbus.h"

#include <dbus/dbus.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

// Lets a snapshot travel in a QVariant, which the test data columns need.
Q_DECLARE_METATYPE(TAccountSnapshot)

namespace {
// The properties as a GetAll reply carries them, built with libdbus; Qt's
// types pick the bus types.
DBusMessage *ReplyOf(const QVariantMap &properties)
{
    DBusMessage *m = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
    DBusMessageIter top, array;
    dbus_message_iter_init_append(m, &top);
    dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "{sv}", &array);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        DBusMessageIter entry, variant;
        // A dictionary entry takes no signature of its own; the array's "{sv}" already gives it.
        dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const QByteArray key = it.key().toUtf8();
        const char *k = key.constData();
        // For strings libdbus wants the address of the pointer, not the pointer, and copies the
        // text, so the key bytes need to live only until this call returns.
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &k);
        const QVariant &v = it.value();
        // Wraps one basic value in a variant inside the current entry. The value goes in as an
        // untyped pointer and libdbus reads as many bytes as the type code says, so each case
        // below first copies into a variable of exactly that width.
        const auto put = [&](const char *signature, int type, const void *value) {
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
            dbus_message_iter_append_basic(&variant, type, value);
            dbus_message_iter_close_container(&entry, &variant);
        };
        switch (v.typeId()) {
        case QMetaType::Double: {
            const double d = v.toDouble();
            put("d", DBUS_TYPE_DOUBLE, &d);
            break;
        }
        case QMetaType::Bool: {
            // A D-Bus boolean is read as 32 bits, so the address of a one-byte bool would not do.
            const dbus_bool_t b = v.toBool();
            put("b", DBUS_TYPE_BOOLEAN, &b);
            break;
        }
        case QMetaType::LongLong: {
            const dbus_int64_t x = v.toLongLong();
            put("x", DBUS_TYPE_INT64, &x);
            break;
        }
        case QMetaType::Int: {
            const dbus_int32_t i = v.toInt();
            put("i", DBUS_TYPE_INT32, &i);
            break;
        }
        case QMetaType::UInt: {
            const dbus_uint32_t u = v.toUInt();
            put("u", DBUS_TYPE_UINT32, &u);
            break;
        }
        case QMetaType::ULongLong: {
            const dbus_uint64_t t = v.toULongLong();
            put("t", DBUS_TYPE_UINT64, &t);
            break;
        }
        case QMetaType::UChar: {
            const unsigned char y = v.value<uchar>();
            put("y", DBUS_TYPE_BYTE, &y);
            break;
        }
        case QMetaType::QStringList: {
            // A type the reader leaves out.
            DBusMessageIter list;
            // An array is a container and not a basic value, so the lambda cannot write it; the
            // variant and the list in it are opened by hand and closed from the inside out.
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
            for (const QString &s : v.toStringList()) {
                const QByteArray bytes = s.toUtf8();
                const char *p = bytes.constData();
                dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &p);
            }
            dbus_message_iter_close_container(&variant, &list);
            dbus_message_iter_close_container(&entry, &variant);
            break;
        }
        // Everything else goes out as text, which is the path strings take.
        default: {
            const QByteArray bytes = v.toString().toUtf8();
            const char *s = bytes.constData();
            put("s", DBUS_TYPE_STRING, &s);
        }
        }
        // The entry is closed before the next one is opened, and the array only after the last. An
        // empty map still gives a valid, empty array.
        dbus_message_iter_close_container(&array, &entry);
    }
    dbus_message_iter_close_container(&top, &array);
    return m;
}

using TWriter = void (*)(const TAccountProperties &, std::FILE *);

// Runs a writer against a stream in memory and returns its output.
QString Written(TWriter write, const TAccountProperties &p)
{
    char *text = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    write(p, out);
    // The buffer and its size are only final once the stream is closed, so they are read after
    // this. The buffer then belongs to the caller and is released with free.
    std::fclose(out);
    const QString result = QString::fromUtf8(text, qsizetype(size));
    std::free(text);
    return result;
}

// The longer way: map, D-Bus message, reader, writer. The message is released before the writing,
// so the properties must not rely on the caller's reference to it. A refused message gives a text
// that no expected result equals.
QString Written(TWriter write, const QVariantMap &properties)
{
    DBusMessage *reply = ReplyOf(properties);
    TAccountProperties p;
    const bool read = p.Read(reply);
    dbus_message_unref(reply);
    return read ? Written(write, p) : QStringLiteral("(not read)");
}

// What the object shows after an answer (Updated set), or before the first.
TAccountSnapshot Snapshot(double balance, const char *state, bool on = true, qint64 updated = 1710504000)
{
    TAccountSnapshot s;
    s.Balance = balance;
    s.State = QString::fromLatin1(state);
    s.Blocked = s.State == QLatin1String("blocked");
    s.InternetOn = on;
    s.Updated = updated;
    s.Profile = QStringLiteral("home");
    return s;
}

// What Qt's JSON writer makes of one double.
QString QtJson(double d)
{
    const QByteArray array = QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString OursJson(double d)
{
    // The returned length bounds the text, so no terminator is needed. Long results such as
    // -2.2250738585072014e-308 take 24 characters.
    char text[32];
    return QString::fromLatin1(text, FormatJsonDouble(d, text));
}

// The doubles the number tests go through: random bit patterns, every power
// of two (the uneven gap below them), money with cents and eighths.
QList<double> SampleDoubles()
{
    QList<double> values;
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    QRandomGenerator random(20240315);
    for (int i = 0; i < 60000; ++i) {
        // The raw bits are copied into the double, which reaches all exponents and also gives
        // subnormals, infinities and NaN.
        const quint64 bits = random.generate64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        values << d;
    }
    // From the smallest subnormal, 2^-1074, to the largest power of two a double holds, 2^1023,
    // with both signs.
    for (int e = -1074; e <= 1023; ++e)
        values << std::ldexp(1.0, e) << -std::ldexp(1.0, e);
    for (int i = 0; i < 40000; ++i) {
        // Between -1000000000 and 999999999. For 12345 the three values are 123.45, 1543.125 and
        // 12345000000; the eighths are exact in binary and so give true halfway cases for rounding
        // to cents.
        const qint64 cents = qint64(random.bounded(2000000000)) - 1000000000;
        values << double(cents) / 100 << double(cents) / 8 << double(cents) * 1e6;
    }
    // Powers on both sides of the change between plain digits and an exponent.
    for (int k = -20; k <= 25; ++k)
        values << std::pow(10.0, k) << 1.5 * std::pow(10.0, k) << 123456789012345678.0 * std::pow(10.0, k);
    // The edge cases: both zeros, 2^53 and the next double after it, the smallest and largest
    // finite values, and what is not a finite number.
    values << 0.0 << -0.0 << 9007199254740992.0 << 9007199254740994.0 << 5e-324 << 1.7976931348623157e308
           << std::nan("") << INFINITY << -INFINITY;
    return values;
}

// A session bus of our own (at a path we choose) with a folder of service
// files, as a desktop's bus has for starting programs on demand.
struct TPrivateBus {
    // The configuration goes into this folder, and the tests put the socket there too. It is
    // declared before the process, so it is removed after the process is gone.
    QTemporaryDir dir;
    QProcess daemon;
    QString address;

    // Writes the configuration, starts the daemon and waits for its address. False means there is
    // no usable bus, and the callers then skip their test.
    bool Start(const QString &socket, const QString &serviceDir)
    {
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        const QByteArray xml =
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                           "<servicedir>%2</servicedir><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n")
                .arg(socket, serviceDir)
                .toUtf8();
        if (!testenv::WriteBytes(config, xml))
            return false;
        // Without forking, the daemon stays the direct child that the destructor can kill. It
        // prints its address to standard output, which is read below.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                     QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // The printed address is the sign that the bus is ready, so waiting for the process to
        // start is not enough.
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000))
            return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return true;
    }
    ~TPrivateBus()
    {
        // Waiting after the kill reaps the process before its folder is deleted. If the daemon
        // never started, both calls do nothing.
        daemon.kill();
        daemon.waitForFinished();
    }
};

// ReadRunningAccount blocks; the copy in this process answers on this
// thread, so the question goes from another while the event loop runs.
bool ReadOffThread(TAccountProperties &into)
{
    // A plain bool is enough: it is written by the other thread and read here only after the join.
    bool answered = false;
    std::atomic<bool> done = false;
    std::thread asker([&] {
        answered = ReadRunningAccount(into, 10000);
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done.load(); }, 15000);
    // The thread uses local variables of this function by reference, so it must end before the
    // function returns, even when the wait above ran out of time.
    asker.join();
    return answered;
}

// Sets or removes an environment variable for one test's life.
class TEnvironment {
public:
    // The old value is kept before the change, so the destructor can put it back also when a
    // failed check leaves the test early.
    void Set(const char *name, const QByteArray &value)
    {
        Keep(name);
        qputenv(name, value);
    }
    void Unset(const char *name)
    {
        Keep(name);
        qunsetenv(name);
    }
    ~TEnvironment()
    {
        // A null value means the variable did not exist and is removed again. One that was set but
        // empty has a non-null empty value and is set to empty again.
        for (const auto &[name, value] : kept_)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

private:
    void Keep(const char *name)
    {
        kept_.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    }
    // The name is kept as a pointer, not copied, so it must outlive this object; the tests pass
    // string literals.
    QList<std::pair<const char *, QByteArray>> kept_;
};
} // namespace

class TestAccountStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { testenv::PrepareHome(); }

    // The names the launcher asks for are the ones the program answers on.
    void sameNamesAsTheProgram()
    {
        // The launcher has its own plain character constants beside the program's strings. A
        // change to one set without the other would have the launcher ask for a name on which
        // nobody answers.
        QCOMPARE(QString::fromLatin1(AccountBusName), ActivationServiceName);
        QCOMPARE(QString::fromLatin1(AccountObjectPathName), AccountObjectPath);
        QCOMPARE(QString::fromLatin1(AccountInterfaceName), AccountInterface);
    }

    // The shape of the line: Updated at 0 gives "no data" alone; otherwise the balance with two
    // decimals comes first, then the connection.
    void line_data()
    {
        QTest::addColumn<TAccountSnapshot>("snapshot");
        QTest::addColumn<QString>("line");
        QTest::newRow("no data yet") << TAccountSnapshot{} << QStringLiteral("нет данных");
        // The balance of 500 and the state "ok" must not show while Updated is 0.
        QTest::newRow("no data yet, whatever else") << Snapshot(500, "ok", true, 0) << QStringLiteral("нет данных");
        QTest::newRow("on") << Snapshot(1234.5, "ok") << QStringLiteral("1234.50 руб., интернет вкл.");
        QTest::newRow("low") << Snapshot(5, "low") << QStringLiteral("5.00 руб., интернет вкл.");
        QTest::newRow("off") << Snapshot(300, "off", false) << QStringLiteral("300.00 руб., интернет выкл.");
        // For a blocked account the last part names the block and not the internet state.
        QTest::newRow("blocked") << Snapshot(-12.3, "blocked", false) << QStringLiteral("-12.30 руб., заблокирован");
        // InternetOn is true here, yet the offline state decides the text.
        QTest::newRow("offline after an answer")
            << Snapshot(77.7, "offline", true) << QStringLiteral("77.70 руб., нет связи");
        QTest::newRow("large") << Snapshot(98765432.1, "ok") << QStringLiteral("98765432.10 руб., интернет вкл.");
        // Exactly halfway between two cents: away from zero, as Qt rounds.
        QTest::newRow("halfway up") << Snapshot(10.125, "ok") << QStringLiteral("10.13 руб., интернет вкл.");
        // 0.625 is five eighths and exact in binary, so this is a real tie, and it moves away from
        // zero on the negative side too.
        QTest::newRow("halfway down") << Snapshot(-0.625, "ok") << QStringLiteral("-0.63 руб., интернет вкл.");
        // 2.675 is 2.67499999... as a double.
        QTest::newRow("just under halfway") << Snapshot(2.675, "ok") << QStringLiteral("2.67 руб., интернет вкл.");
        QTest::newRow("negative zero") << Snapshot(-0.0, "ok") << QStringLiteral("0.00 руб., интернет вкл.");
        // The sign stays when a negative value rounds to zero, while negative zero itself, in the
        // row above, prints without one.
        QTest::newRow("negative, rounds to zero")
            << Snapshot(-0.001, "ok") << QStringLiteral("-0.00 руб., интернет вкл.");
    }
    void line()
    {
        QFETCH(TAccountSnapshot, snapshot);
        QFETCH(QString, line);
        // The snapshot's map takes the overload that goes through a D-Bus message, so the reader
        // is tested along with the writer.
        QCOMPARE(Written(WriteStatusLine, snapshot.Properties()), line);
    }

    // The names come in alphabetical order, as Qt's maps and JSON objects keep them.
    void json_data()
    {
        QTest::addColumn<TAccountSnapshot>("snapshot");
        QTest::addColumn<QString>("json");
        QTest::newRow("no data yet") << TAccountSnapshot{}
                                     << QStringLiteral(
                                            "{\"Balance\":0,\"Blocked\":false,\"Credit\":0,\"Forecast\":\"\","
                                            "\"InternetOn\":false,\"Profile\":\"\",\"State\":\"offline\","
                                            "\"Updated\":0}");
        TAccountSnapshot on = Snapshot(1234.5, "ok");
        on.Credit = 300;
        on.Forecast = QStringLiteral("2024-04-01");
        QTest::newRow("on") << on
                            << QStringLiteral("{\"Balance\":1234.5,\"Blocked\":false,\"Credit\":300,"
                                              "\"Forecast\":\"2024-04-01\",\"InternetOn\":true,\"Profile\":\"home\","
                                              "\"State\":\"ok\",\"Updated\":1710504000}");
        TAccountSnapshot blocked = Snapshot(-12.3, "blocked", false);
        // A value with no exact binary form must print as the shortest text that gives the same
        // double, 0.1, and not as a long fraction.
        blocked.Credit = 0.1;
        QTest::newRow("blocked, negative")
            << blocked
            << QStringLiteral(
                   "{\"Balance\":-12.3,\"Blocked\":true,\"Credit\":0.1,\"Forecast\":\"\","
                   "\"InternetOn\":false,\"Profile\":\"home\",\"State\":\"blocked\",\"Updated\":1710504000}");
        // This double is next to 0.3 and needs all 17 digits, as 0.3 would read back as another
        // number.
        TAccountSnapshot escapes = Snapshot(0.30000000000000004, "off", false);
        escapes.Profile = QStringLiteral("Дом \"1\"\\ /\n\t\x01\x1f");
        QTest::newRow("text with escapes, long fraction")
            << escapes
            << QStringLiteral("{\"Balance\":0.30000000000000004,\"Blocked\":false,\"Credit\":0,\"Forecast\":\"\","
                              "\"InternetOn\":false,\"Profile\":\"Дом \\\"1\\\"\\\\ /\\n\\t\\u0001\\u001f\","
                              "\"State\":\"off\",\"Updated\":1710504000}");
        // 10^21 is beyond the 64-bit integers, so here a whole number does get an exponent.
        QTest::newRow("large")
            << Snapshot(1e21, "ok")
            << QStringLiteral("{\"Balance\":1e+21,\"Blocked\":false,\"Credit\":0,\"Forecast\":\"\","
                              "\"InternetOn\":true,\"Profile\":\"home\",\"State\":\"ok\",\"Updated\":1710504000}");
        // A whole number is written as an integer, not as 1e+15.
        QTest::newRow("large, whole")
            << Snapshot(1e15, "ok")
            << QStringLiteral("{\"Balance\":1000000000000000,\"Blocked\":false,\"Credit\":0,\"Forecast\":\"\","
                              "\"InternetOn\":true,\"Profile\":\"home\",\"State\":\"ok\",\"Updated\":1710504000}");
        // The exponent has at least two digits: e-07, not e-7.
        QTest::newRow("small")
            << Snapshot(-1.5e-7, "low")
            << QStringLiteral("{\"Balance\":-1.5e-07,\"Blocked\":false,\"Credit\":0,\"Forecast\":\"\","
                              "\"InternetOn\":true,\"Profile\":\"home\",\"State\":\"low\",\"Updated\":1710504000}");
    }
    void json()
    {
        QFETCH(TAccountSnapshot, snapshot);
        QFETCH(QString, json);
        const QVariantMap properties = snapshot.Properties();
        // The fixed text is compared with the launcher's output first and with Qt's own output
        // next, so a wrong expectation in the table cannot pass unnoticed.
        QCOMPARE(Written(WriteStatusJson, properties), json);
        // What the program printed while it wrote the JSON with Qt.
        QCOMPARE(json, QString::fromUtf8(
                           QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact)));
    }

    // Every double as Qt's JSON writer writes it.
    void jsonNumbersAsQtWritesThem()
    {
        int checked = 0;
        for (const double d : SampleDoubles()) {
            // The loop stops at the first difference and reports the number with 17 digits, enough
            // to tell it from every other double.
            if (OursJson(d) != QtJson(d))
                QFAIL(qPrintable(QStringLiteral("%1: %2, Qt: %3").arg(d, 0, 'g', 17).arg(OursJson(d), QtJson(d))));
            ++checked;
        }
        // Guards against an emptied sample list; it now has more than 184000 values.
        QVERIFY(checked > 100000);
    }

    // The line's money as QString::number(v, 'f', 2) gives it.
    void moneyAsQtRoundsIt()
    {
        for (const double d : SampleDoubles()) {
            TAccountProperties p;
            // A non-zero Updated is needed to get past the "no data" line.
            QVERIFY(p.Set({.Name = "Updated", .Kind = TStatusKind::Integer, .Integer = 1}));
            QVERIFY(p.Set({.Name = "Balance", .Kind = TStatusKind::Double, .Double = d}));
            // InternetOn and State are not set, and a missing InternetOn reads as off. The samples
            // reach about 1.8e308, which is 309 digits before the point, so the writer must cope
            // with very long lines.
            const QString expected = QString::number(d, 'f', 2) + QStringLiteral(" руб., интернет выкл.");
            const QString line = Written(WriteStatusLine, p);
            if (line != expected)
                QFAIL(qPrintable(QStringLiteral("%1: %2").arg(d, 0, 'g', 17).arg(line)));
        }
    }

    // What else a reply may hold: other number types, types left out, a
    // name twice (the last counts), an argument of another type.
    void readsTheReply_data()
    {
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("asQt"); // as Qt's JSON writer made it of the same reply
        // E is 2^64-1, too large for a signed 64-bit integer, so it is written as the nearest
        // double, rounded to 18446744073709552000. F is the smallest signed value and keeps all
        // its digits; it is spelled as a subtraction because its positive part does not fit the
        // literal's type.
        QTest::newRow("integers of every width")
            << QVariantMap{{QStringLiteral("A"), QVariant::fromValue<int>(-7)},
                           {QStringLiteral("B"), QVariant::fromValue<uint>(4000000000u)},
                           {QStringLiteral("D"), QVariant::fromValue<qulonglong>(42)},
                           {QStringLiteral("E"), QVariant::fromValue<qulonglong>(18446744073709551615ull)},
                           {QStringLiteral("F"), QVariant::fromValue<qlonglong>(-9223372036854775807ll - 1)}}
            << QStringLiteral("{\"A\":-7,\"B\":4000000000,\"D\":42,\"E\":18446744073709552000,"
                              "\"F\":-9223372036854775808}")
            << true;
        // Qt made a character of it.
        QTest::newRow("a byte is a number") << QVariantMap{{QStringLiteral("C"), QVariant::fromValue<uchar>(200)}}
                                            << QStringLiteral("{\"C\":200}") << false;
        // The reader must step over the list and still take the entry after it.
        QTest::newRow("a list is left out") << QVariantMap{{QStringLiteral("List"), QStringList{QStringLiteral("x")}},
                                                           {QStringLiteral("State"), QStringLiteral("ok")}}
                                            << QStringLiteral("{\"State\":\"ok\"}") << false;
        // An empty dictionary is still an answer, unlike the message without arguments in
        // oddReplies.
        QTest::newRow("none") << QVariantMap{} << QStringLiteral("{}") << true;
    }
    void readsTheReply()
    {
        QFETCH(QVariantMap, properties);
        QFETCH(QString, json);
        QFETCH(bool, asQt);
        QCOMPARE(Written(WriteStatusJson, properties), json);
        // The rows marked false are those where the launcher's output differs from Qt's on
        // purpose.
        if (asQt)
            QCOMPARE(json, QString::fromUtf8(
                               QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact)));
    }

    void oddReplies()
    {
        // A name twice: the later value replaces the earlier.
        TAccountProperties p;
        // Set fills the properties without a message. Balance is added after State but printed
        // before it, so the output order does not depend on the order of the calls.
        QVERIFY(p.Set({.Name = "State", .Kind = TStatusKind::Text, .Text = "ok"}));
        QVERIFY(p.Set({.Name = "Balance", .Kind = TStatusKind::Double, .Double = 1}));
        QVERIFY(p.Set({.Name = "State", .Kind = TStatusKind::Text, .Text = "off"}));
        QCOMPARE(Written(WriteStatusJson, p), QStringLiteral("{\"Balance\":1,\"State\":\"off\"}"));

        // An answer of another type holds no properties, as Qt read it.
        DBusMessage *text = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
        const char *s = "hello";
        QVERIFY(dbus_message_append_args(text, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID));
        // The same object is used again: reading must drop the State and Balance set above, or
        // they would show up in the empty JSON below.
        QVERIFY(p.Read(text));
        dbus_message_unref(text);
        QCOMPARE(Written(WriteStatusJson, p), QStringLiteral("{}"));
        QCOMPARE(Written(WriteStatusLine, p), QStringLiteral("нет данных"));

        // An answer with nothing in it is no answer.
        DBusMessage *empty = dbus_message_new(DBUS_MESSAGE_TYPE_METHOD_RETURN);
        // A reply without a single argument makes Read return false, while the string argument
        // above counted as read.
        QVERIFY(!p.Read(empty));
        dbus_message_unref(empty);
    }

    // The rule the rows spell out: exactly one --status, at most one --json in either order, and
    // nothing else. Any other word makes it an ordinary start.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("status");
        QTest::addColumn<bool>("json");
        QTest::newRow("status") << QStringList{QStringLiteral("--status")} << true << false;
        QTest::newRow("status json") << QStringList{QStringLiteral("--status"), QStringLiteral("--json")} << true
                                     << true;
        QTest::newRow("json status") << QStringList{QStringLiteral("--json"), QStringLiteral("--status")} << true
                                     << true;
        QTest::newRow("nothing") << QStringList{} << false << false;
        QTest::newRow("json alone") << QStringList{QStringLiteral("--json")} << false << false;
        QTest::newRow("status twice") << QStringList{QStringLiteral("--status"), QStringLiteral("--status")} << false
                                      << false;
        QTest::newRow("json twice") << QStringList{QStringLiteral("--status"), QStringLiteral("--json"),
                                                   QStringLiteral("--json")}
                                    << false << false;
        QTest::newRow("with a Qt option")
            << QStringList{QStringLiteral("--status"), QStringLiteral("-platform"), QStringLiteral("xcb")} << false
            << false;
        QTest::newRow("single dash") << QStringList{QStringLiteral("-status")} << false << false;
        QTest::newRow("with a value") << QStringList{QStringLiteral("--status=1")} << false << false;
        QTest::newRow("csv") << QStringList{QStringLiteral("--status"), QStringLiteral("--csv")} << false << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, status);
        QFETCH(bool, json);
        // This list owns the characters that argv points to, so it is complete before the first
        // pointer is taken and is not changed afterwards. The first entry stands for the program
        // name.
        QList<QByteArray> bytes{QByteArrayLiteral("kvtquelt")};
        for (const QString &a : args)
            bytes << a.toUtf8();
        QList<const char *> argv;
        for (const QByteArray &b : bytes)
            argv << b.constData();
        // Starts as the opposite of the expected value, so a call that leaves it untouched fails.
        bool asJson = !json;
        QCOMPARE(IsStatusCommandLine(int(argv.size()), argv.constData(), &asJson), status);
        // For a command line that is not a status request the flag is left unchecked.
        if (status)
            QCOMPARE(asJson, json);
    }

    // No bus address and no socket of ours in the runtime folder: no copy,
    // and nothing is started to find one.
    void noSessionBusKnown_data()
    {
        QTest::addColumn<QString>("runtimeBus"); // what $XDG_RUNTIME_DIR/bus is
        // The runtime folder exists here but is empty.
        QTest::newRow("nothing") << QString();
        QTest::newRow("a plain file") << QStringLiteral("file");
        QTest::newRow("runtime folder unset") << QStringLiteral("unset");
    }
    void noSessionBusKnown()
    {
        QFETCH(QString, runtimeBus);
        QTemporaryDir runtime;
        if (runtimeBus == QLatin1String("file"))
            QVERIFY(testenv::WriteBytes(runtime.filePath(QStringLiteral("bus")), "x"));
        TEnvironment env;
        // The variable must be removed, or a developer's own session bus would be found and asked.
        env.Unset("DBUS_SESSION_BUS_ADDRESS");
        if (runtimeBus == QLatin1String("unset"))
            env.Unset("XDG_RUNTIME_DIR");
        else
            env.Set("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        TAccountProperties p;
        QVERIFY(!ReadRunningAccount(p));
    }

    // With no address set, the bus is the socket in the runtime folder, and
    // the copy there answers.
    void busInTheRuntimeFolder()
    {
        // The socket is named "bus" because that is the name looked for in the runtime folder; the
        // folder of this private bus then plays that part.
        TPrivateBus bus;
        QTemporaryDir services;
        if (!bus.Start(bus.dir.filePath(QStringLiteral("bus")), services.path()))
            QSKIP("dbus-daemon did not start");
        {
            // The inner block destroys the connection object, the account object and the
            // environment changes before the named connection is closed below.
            QDBusConnection own = QDBusConnection::connectToBus(bus.address, QStringLiteral("copy"));
            // This test process takes the program's bus name and so acts as the running copy.
            QVERIFY(own.registerService(ActivationServiceName));
            TAccountBus account;
            QVERIFY(account.Register(own));
            TEnvironment env;
            env.Unset("DBUS_SESSION_BUS_ADDRESS");
            env.Set("XDG_RUNTIME_DIR", QFile::encodeName(bus.dir.path()));
            TAccountProperties p;
            // The account object answers on this thread, so a direct call here would wait for
            // itself.
            QVERIFY(ReadOffThread(p));
            QCOMPARE(Written(WriteStatusJson, p),
                     QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(account.Snapshot().Properties()))
                                           .toJson(QJsonDocument::Compact)));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("copy"));
    }

    // A bus that could start the program on demand (a service file names
    // its bus name) is asked without auto-start: no copy, nothing started.
    void neverStartsACopy()
    {
        TPrivateBus bus;
        QTemporaryDir services;
        // Only the start script creates this file, so its existence shows that the bus started
        // something.
        const QString marker = services.filePath(QStringLiteral("started"));
        const QString script = services.filePath(QStringLiteral("start.sh"));
        QVERIFY(testenv::WriteBytes(script, "#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n"));
        // The script must be executable; otherwise a start would fail without a trace and the test
        // would pass for the wrong reason.
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(
            testenv::WriteBytes(services.filePath(QStringLiteral("org.kvtquelt.Tray.service")),
                                "[D-BUS Service]\nName=org.kvtquelt.Tray\nExec=" + QFile::encodeName(script) + "\n"));
        if (!bus.Start(bus.dir.filePath(QStringLiteral("socket")), services.path()))
            QSKIP("dbus-daemon did not start");
        TEnvironment env;
        // The socket here is not named "bus", and the address variable alone leads to it.
        env.Set("DBUS_SESSION_BUS_ADDRESS", bus.address.toUtf8());
        TAccountProperties p;
        // Nobody owns the name and nothing in this process has to answer, so the call can be made
        // directly from this thread.
        QVERIFY(!ReadRunningAccount(p, 10000));
        QVERIFY(!QFile::exists(marker));
    }
};

// Only the core application is created: its event loop is enough for D-Bus, and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestAccountStatus)
#include "tst_accountstatus.moc"
