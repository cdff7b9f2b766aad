// `kvtquelt --status`: the running copy's account, read over the session bus
// with libdbus, printed as one line or one JSON object. Plain C++ that needs
// neither Qt nor the C++ runtime library, so the launcher answers with it
// before anything else is loaded; the program uses the same code.
#pragma once

#include <cstdint>
#include <cstdio>

struct DBusMessage;

// The running copy's names on the session bus.
inline constexpr char AccountBusName[] = "org.kvtquelt.Tray";
inline constexpr char AccountObjectPathName[] = "/org/kvtquelt/Account";
inline constexpr char AccountInterfaceName[] = "org.kvtquelt.Account1";

// On standard error, with the exit code, when no copy answers.
inline constexpr char NoRunningCopyText[] = "kvtquelt: программа не запущена (нет ответа по шине сеанса).";
inline constexpr int NoRunningCopyExitCode = 3;

enum class TStatusKind { Double, Integer, Bool, Text };

// One property. Name and Text are not owned: they point into the reply the
// value was read from (or at literals).
struct TStatusValue {
    const char *Name = "";
    TStatusKind Kind = TStatusKind::Text;
    double Double = 0;
    int64_t Integer = 0;
    bool Bool = false;
    const char *Text = "";
};

// The account object's properties in name order, one value per name.
class TAccountProperties {
public:
    TAccountProperties() = default;
    ~TAccountProperties();
    TAccountProperties(const TAccountProperties &) = delete;
    TAccountProperties &operator=(const TAccountProperties &) = delete;

    // Takes the a{sv} of GetAll's reply and holds the reply. False when the
    // reply carries no argument; one of another type gives no properties.
    // Values of other types than numbers, booleans and strings are left out.
    bool Read(DBusMessage *reply);
    // Adds a value, or replaces the one of the same name. False when out of memory.
    bool Set(const TStatusValue &value);
    const TStatusValue *Find(const char *name) const;
    const TStatusValue *begin() const { return values_; }
    const TStatusValue *end() const { return values_ + count_; }

private:
    void Clear();

    DBusMessage *reply_ = nullptr;
    TStatusValue *values_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};

// Asks the running copy for its properties, never starting one. False when
// no session bus is known (no DBUS_SESSION_BUS_ADDRESS and no socket
// $XDG_RUNTIME_DIR/bus of our own: we never make libdbus launch a bus), or
// when no copy answers within timeoutMs.
bool ReadRunningAccount(TAccountProperties &into, int timeoutMs = 2000);

// "1234.50 руб., интернет вкл." for a status bar; "нет данных" before the
// copy's first answer. No line end.
void WriteStatusLine(const TAccountProperties &properties, std::FILE *out);
// The properties as one compact JSON object in name order, as QJsonDocument
// writes it. No line end.
void WriteStatusJson(const TAccountProperties &properties, std::FILE *out);

// A double as QJsonDocument writes it: whole numbers up to 2^53 as integers,
// others as the fewest digits that read back as the value, plain or with an
// exponent, whichever is shorter (plain on a tie; std::to_chars chooses the
// same way, but spells out large whole numbers in full where this fills in
// zeros, as Qt does); null for infinities and NaN. out holds at least 32
// chars; returns the length.
int FormatJsonDouble(double value, char *out);

// True when the arguments (program name first) are exactly `--status` or
// `--status --json` in either order; json tells which.
bool IsStatusCommandLine(int argc, const char *const *argv, bool *json);

// The whole command: asks the copy and prints its line (or JSON) on
// standard output; or NoRunningCopyText on standard error. The exit code.
int PrintRunningAccountStatus(bool json);
