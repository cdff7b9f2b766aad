/*
 * Answers the status query from the command line: it asks a running copy for its account
 * properties over the D-Bus session bus and prints them as one line of text or as JSON.
 * PrintRunningAccountStatus drives it: ReadRunningAccount finds the bus and calls GetAll,
 * TAccountProperties::Read turns the reply into a sorted array, and one of the two writers prints
 * that. libdbus is reached through a table of pointers filled at first use. The array's strings
 * point into the reply message, which the object therefore keeps referenced.
 */
#include "launcher/accountstatus.h"

#include <dbus/dbus.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// No std::string, new or to_chars here: each of them would load libstdc++
// into the launcher, which costs the status query more than its own work.

namespace {
const char *const kPropertiesInterface = "org.freedesktop.DBus.Properties";

// libdbus is loaded when first needed, not linked: what the launcher links
// sits, with all it needs, in the global scope that every symbol lookup of
// the program's module searches first. There, libdbus and the seven
// libraries it needs added a sixth to the loader's work at the program's
// start (4 M instructions of 25 M).
#define KVT_DBUS_FUNCTIONS(X)                                                                                          \
    X(dbus_address_escape_value)                                                                                       \
    X(dbus_bus_register)                                                                                               \
    X(dbus_connection_close)                                                                                           \
    X(dbus_connection_open_private)                                                                                    \
    X(dbus_connection_send_with_reply_and_block)                                                                       \
    X(dbus_connection_unref)                                                                                           \
    X(dbus_error_free)                                                                                                 \
    X(dbus_error_init)                                                                                                 \
    X(dbus_free)                                                                                                       \
    X(dbus_message_append_args)                                                                                        \
    X(dbus_message_iter_get_arg_type)                                                                                  \
    X(dbus_message_iter_get_basic)                                                                                     \
    X(dbus_message_iter_get_element_type)                                                                              \
    X(dbus_message_iter_init)                                                                                          \
    X(dbus_message_iter_next)                                                                                          \
    X(dbus_message_iter_recurse)                                                                                       \
    X(dbus_message_new_method_call)                                                                                    \
    X(dbus_message_ref)                                                                                                \
    X(dbus_message_set_auto_start)                                                                                     \
    X(dbus_message_unref)

// One pointer for each name in the list above, with the type taken from libdbus's header, so a
// call through the table is checked like a direct one. A new function needs only a new entry in
// the list.
struct TDBus {
#define KVT_DBUS_POINTER(name) decltype(&::name) name = nullptr;
    KVT_DBUS_FUNCTIONS(KVT_DBUS_POINTER)
#undef KVT_DBUS_POINTER
    bool Loaded = false;
};

TDBus g_dbus;
pthread_once_t g_dbusOnce = PTHREAD_ONCE_INIT;

void LoadDBus()
{
    // RTLD_LOCAL keeps libdbus's symbols out of the global scope. The handle is not closed,
    // because the pointers stay in use after this function returns.
    void *library = dlopen("libdbus-1.so.3", RTLD_LAZY | RTLD_LOCAL);
    if (!library)
        return;
    bool all = true;
// Expands to two statements, so it works only in a plain sequence like the one below, not as the
// body of an unbraced if. One missing symbol is enough to leave Loaded false.
#define KVT_DBUS_RESOLVE(name)                                                                                         \
    g_dbus.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                          \
    all = all && g_dbus.name;
    KVT_DBUS_FUNCTIONS(KVT_DBUS_RESOLVE)
#undef KVT_DBUS_RESOLVE
    g_dbus.Loaded = all;
}

// nullptr when libdbus cannot be loaded.
const TDBus *DBus()
{
    // Runs the load once even if threads race here; a load that failed is not tried again.
    pthread_once(&g_dbusOnce, LoadDBus);
    return g_dbus.Loaded ? &g_dbus : nullptr;
}

// Fills the kind and the value but leaves Name alone. False means a type with no place in
// TStatusValue, such as an array or a structure, and the caller then skips that property.
bool ReadValue(const TDBus &dbus, DBusMessageIter *variant, TStatusValue &value)
{
    DBusBasicValue basic{};
    const int type = dbus.dbus_message_iter_get_arg_type(variant);
    switch (type) {
    case DBUS_TYPE_DOUBLE:
        dbus.dbus_message_iter_get_basic(variant, &basic);
        value.Kind = TStatusKind::Double;
        value.Double = basic.dbl;
        return true;
    case DBUS_TYPE_BOOLEAN:
        dbus.dbus_message_iter_get_basic(variant, &basic);
        value.Kind = TStatusKind::Bool;
        // A D-Bus boolean is 32 bits wide in memory, so it is read through the union and not
        // straight into a bool.
        value.Bool = basic.bool_val != 0;
        return true;
    case DBUS_TYPE_STRING:
        dbus.dbus_message_iter_get_basic(variant, &basic);
        value.Kind = TStatusKind::Text;
        // Points into the message, without a copy; it lives as long as the message does.
        value.Text = basic.str;
        return true;
    case DBUS_TYPE_BYTE:
    case DBUS_TYPE_INT16:
    case DBUS_TYPE_UINT16:
    case DBUS_TYPE_INT32:
    case DBUS_TYPE_UINT32:
    case DBUS_TYPE_INT64:
    case DBUS_TYPE_UINT64:
        dbus.dbus_message_iter_get_basic(variant, &basic);
        value.Kind = TStatusKind::Integer;
        value.Integer = type == DBUS_TYPE_BYTE     ? basic.byt
                        : type == DBUS_TYPE_INT16  ? basic.i16
                        : type == DBUS_TYPE_UINT16 ? basic.u16
                        : type == DBUS_TYPE_INT32  ? basic.i32
                        : type == DBUS_TYPE_UINT32 ? basic.u32
                        : type == DBUS_TYPE_INT64  ? basic.i64
                                                   : int64_t(basic.u64);
        // JSON has no unsigned 64-bit integers; Qt turns these into doubles.
        if (type == DBUS_TYPE_UINT64 && basic.u64 > uint64_t(INT64_MAX)) {
            // 2^63 is one more than an int64_t can hold: the cast above would turn it negative, so
            // it goes out as a double and prints as 9223372036854776000.
            value.Kind = TStatusKind::Double;
            value.Double = double(basic.u64);
        }
        return true;
    default:
        return false;
    }
}

// The address of the session bus when one is known to exist (malloc'd), as
// SessionBusKnown() decides it for the program: never libdbus's fallback of
// launching a bus.
char *SessionBusAddress(const TDBus &dbus)
{
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied so that the caller can free the result whichever way it was found.
    if (address && *address)
        return strdup(address);
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path is ignored, as it would depend on the current directory.
    if (!runtime || runtime[0] != '/')
        return nullptr;
    const size_t length = std::strlen(runtime);
    // sizeof counts the terminating zero, so "/run/user/1000" needs 14 + 5 = 19 bytes, and copying
    // "/bus" below ends the string as well.
    char *socket = static_cast<char *>(std::malloc(length + sizeof "/bus"));
    if (!socket)
        return nullptr;
    std::memcpy(socket, runtime, length);
    std::memcpy(socket + length, "/bus", sizeof "/bus");
    struct stat st {};
    char *result = nullptr;
    // The path counts only if it is a socket owned by this user; a plain file or another user's
    // socket gives no address.
    if (stat(socket, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) {
        // Characters with a meaning in D-Bus addresses, such as a comma, are percent-encoded. The
        // result belongs to libdbus and goes back through dbus_free, not free.
        if (char *escaped = dbus.dbus_address_escape_value(socket)) {
            const size_t n = sizeof "unix:path=" + std::strlen(escaped);
            if ((result = static_cast<char *>(std::malloc(n))))
                std::snprintf(result, n, "unix:path=%s", escaped);
            dbus.dbus_free(escaped);
        }
    }
    std::free(socket);
    return result;
}

// Reads a number out of whatever kind was sent. A missing property counts as 0, and so does text
// that does not start with a number.
double NumberOf(const TStatusValue *v)
{
    if (!v)
        return 0;
    switch (v->Kind) {
    case TStatusKind::Double:
        return v->Double;
    case TStatusKind::Integer:
        return double(v->Integer);
    case TStatusKind::Bool:
        return v->Bool ? 1 : 0;
    case TStatusKind::Text:
        return std::strtod(v->Text, nullptr);
    }
    return 0;
}

// Missing means false. Of the texts, an empty one, "0" and "false" in any letter case are false;
// anything else, even "no", is true.
bool TruthOf(const TStatusValue *v)
{
    if (!v)
        return false;
    switch (v->Kind) {
    case TStatusKind::Bool:
        return v->Bool;
    case TStatusKind::Integer:
        return v->Integer != 0;
    case TStatusKind::Double:
        return v->Double != 0;
    case TStatusKind::Text:
        return *v->Text && std::strcmp(v->Text, "0") != 0 && strcasecmp(v->Text, "false") != 0;
    }
    return false;
}

// True only for a property that is present, is text and matches exactly, case included.
bool TextIs(const TStatusValue *v, const char *text)
{
    return v && v->Kind == TStatusKind::Text && std::strcmp(v->Text, text) == 0;
}

// Two decimals as Qt's QString::number(v, 'f', 2) gives them: a value
// exactly halfway between two cents rounds away from zero (printf rounds it
// to even). Only x.125, x.375, x.625 and x.875 are exactly halfway.
void WriteMoney(double v, std::FILE *out)
{
    if (std::isnan(v)) {
        std::fputs("nan", out);
        return;
    }
    if (v == 0)
        v = 0;      // no "-0.00"
    char text[400]; // the largest double has 309 digits before the point
    const double magnitude = std::fabs(v);
    // Multiplying by 8 is exact in binary, so an odd whole result means precisely .125, .375, .625
    // or .875. 2.125 gives 1 and takes this branch; 2.25 gives 2 and is not halfway between cents;
    // 2.1 gives no whole number. An infinity is stopped by the isfinite test before the conversion
    // to int.
    const double eighths = (magnitude - std::floor(magnitude)) * 8;
    if (std::isfinite(v) && eighths == std::floor(eighths) && int(eighths) % 2 == 1) {
        // Exact with three decimals, ending in 25 or 75: up to 3 or 8.
        const int n = std::snprintf(text, sizeof text, "%.3f", v);
        // 2.125 is printed as "2.125", loses its last digit and has the 2 raised to 3, giving
        // "2.13"; -2.125 gives "-2.13". The raised digit is a 2 or a 7, so there is no carry.
        text[n - 1] = '\0';
        ++text[n - 2];
    } else {
        std::snprintf(text, sizeof text, "%.2f", v);
    }
    std::fputs(text, out);
}

void WriteJsonString(const char *s, std::FILE *out)
{
    std::fputc('"', out);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; ++p) {
        switch (*p) {
        case '"':
            std::fputs("\\\"", out);
            break;
        case '\\':
            std::fputs("\\\\", out);
            break;
        case '\b':
            std::fputs("\\b", out);
            break;
        case '\f':
            std::fputs("\\f", out);
            break;
        case '\n':
            std::fputs("\\n", out);
            break;
        case '\r':
            std::fputs("\\r", out);
            break;
        case '\t':
            std::fputs("\\t", out);
            break;
        default:
            if (*p < 0x20)
                std::fprintf(out, "\\u%04x", unsigned(*p));
            else
                std::fputc(*p, out);
        }
    }
    std::fputc('"', out);
}

// Parses printf's "%.Ne" form: the digits without the point, and the exponent.
int SplitScientific(const char *text, char *digits, int *exponent)
{
    // "1.25e+02" gives the digits "125", the exponent 2 and the result 3. The caller's buffer must
    // hold the digits and a terminating zero; 17 digits at most are asked for.
    int n = 0;
    for (const char *p = text; *p && *p != 'e'; ++p)
        if (*p != '.')
            digits[n++] = *p;
    digits[n] = '\0';
    *exponent = std::atoi(std::strchr(text, 'e') + 1);
    return n;
}

// The reverse of SplitScientific: "125" with exponent 2 is tried as "1.25e2", and a single "5" as
// "5.0e2". True when strtod gives exactly the same double.
bool ReadsBackAs(const char *digits, int n, int exponent, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%c.%se%d", digits[0], n > 1 ? digits + 1 : "0", exponent);
    return std::strtod(text, nullptr) == value;
}
} // namespace

TAccountProperties::~TAccountProperties()
{
    Clear();
}

// Releases the message and the array together, since the entries' names and texts point into the
// message. Pointers obtained from Find or by iterating are invalid afterwards.
void TAccountProperties::Clear()
{
    // Read sets reply_ only after libdbus has loaded, so DBus() is not null here.
    if (reply_)
        DBus()->dbus_message_unref(reply_);
    reply_ = nullptr;
    std::free(values_);
    values_ = nullptr;
    count_ = capacity_ = 0;
}

// Keeps the array sorted by name in byte order, with no name twice: a repeated name replaces the
// earlier value. It copies the pointers and not the strings. False means memory ran out, and the
// entries already held are still intact.
bool TAccountProperties::Set(const TStatusValue &value)
{
    int at = 0;
    while (at < count_ && std::strcmp(values_[at].Name, value.Name) < 0)
        ++at;
    if (at < count_ && std::strcmp(values_[at].Name, value.Name) == 0) {
        values_[at] = value;
        return true;
    }
    if (count_ == capacity_) {
        // Grows 8, 16, 32 and so on. The result of realloc goes into a separate pointer, so the
        // old array is not lost on failure.
        const int capacity = capacity_ ? capacity_ * 2 : 8;
        void *grown = std::realloc(values_, size_t(capacity) * sizeof *values_);
        if (!grown)
            return false;
        values_ = static_cast<TStatusValue *>(grown);
        capacity_ = capacity;
    }
    // The two ranges overlap, hence memmove. Adding "Credit" to "Balance" and "InternetOn" moves
    // one entry up and fills index 1.
    std::memmove(values_ + at + 1, values_ + at, size_t(count_ - at) * sizeof *values_);
    values_[at] = value;
    ++count_;
    return true;
}

// Null when the property was not sent. The pointer goes stale with the next Set, Read or Clear, as
// the array may move.
const TStatusValue *TAccountProperties::Find(const char *name) const
{
    for (const TStatusValue &v : *this)
        if (std::strcmp(v.Name, name) == 0)
            return &v;
    return nullptr;
}

// Replaces what was held before. False means libdbus is absent or the reply has no arguments; a
// reply of some other shape still returns true, with no properties in it.
bool TAccountProperties::Read(DBusMessage *reply)
{
    Clear();
    const TDBus *dbus = DBus();
    DBusMessageIter top;
    if (!dbus || !dbus->dbus_message_iter_init(reply, &top))
        return false;
    // A reference of its own, because the caller drops its reference right after Read while the
    // values still point into the message.
    reply_ = dbus->dbus_message_ref(reply);
    if (dbus->dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY ||
        dbus->dbus_message_iter_get_element_type(&top) != DBUS_TYPE_DICT_ENTRY)
        return true;
    DBusMessageIter entries;
    dbus->dbus_message_iter_recurse(&top, &entries);
    // Past the last entry the iterator reports an invalid type, which ends the loop.
    for (; dbus->dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus->dbus_message_iter_next(&entries)) {
        DBusMessageIter entry;
        dbus->dbus_message_iter_recurse(&entries, &entry);
        if (dbus->dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        TStatusValue value;
        dbus->dbus_message_iter_get_basic(&entry, &value.Name);
        if (!dbus->dbus_message_iter_next(&entry) || dbus->dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
            continue;
        DBusMessageIter variant;
        dbus->dbus_message_iter_recurse(&entry, &variant);
        // An unsupported type skips just this property. Running out of memory stops the loop, and
        // what was read so far is kept.
        if (ReadValue(*dbus, &variant, value) && !Set(value))
            break;
    }
    return true;
}

// True once a reply has been read into the object. No bus address, no owner of the name, an error
// reply and a timeout all come back as the same false.
bool ReadRunningAccount(TAccountProperties &into, int timeoutMs)
{
    const TDBus *dbus = DBus();
    char *address = dbus ? SessionBusAddress(*dbus) : nullptr;
    if (!address)
        return false;
    DBusError error;
    dbus->dbus_error_init(&error);
    // A private connection belongs to this function alone, so it may be closed at the end; libdbus
    // forbids closing a shared one. Each later call that takes the error runs only if the one
    // before succeeded, so the error is still unset, as libdbus requires.
    DBusConnection *bus = dbus->dbus_connection_open_private(address, &error);
    std::free(address);
    bool answered = false;
    // A connection opened by address has not greeted the bus yet, and the bus accepts no other
    // call before that.
    if (bus && dbus->dbus_bus_register(bus, &error)) {
        DBusMessage *call =
            dbus->dbus_message_new_method_call(AccountBusName, AccountObjectPathName, kPropertiesInterface, "GetAll");
        // libdbus takes string arguments by the address of the pointer, so the name needs a
        // variable.
        const char *interface = AccountInterfaceName;
        if (call && dbus->dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)) {
            // Asking must not start a copy (nor anything else a service file names).
            dbus->dbus_message_set_auto_start(call, false);
            if (DBusMessage *reply = dbus->dbus_connection_send_with_reply_and_block(bus, call, timeoutMs, &error)) {
                answered = into.Read(reply);
                dbus->dbus_message_unref(reply);
            }
        }
        if (call)
            dbus->dbus_message_unref(call);
    }
    dbus->dbus_error_free(&error);
    if (bus) {
        // A private connection has to be closed before its last reference is dropped.
        dbus->dbus_connection_close(bus);
        dbus->dbus_connection_unref(bus);
    }
    return answered;
}

void WriteStatusLine(const TAccountProperties &p, std::FILE *out)
{
    const TStatusValue *updated = p.Find("Updated");
    // Updated missing or zero means the running copy has no account data yet, so a balance of 0.00
    // is not printed as if it were real. Integers are compared directly, without a detour through
    // double.
    if (!updated || (updated->Kind == TStatusKind::Integer ? updated->Integer == 0 : NumberOf(updated) == 0)) {
        std::fputs("нет данных", out);
        return;
    }
    const TStatusValue *state = p.Find("State");
    // State is looked at before InternetOn: a blocked account reads as blocked even if InternetOn
    // is true. A full line looks like "120.50 руб., интернет вкл.".
    const char *internet = TextIs(state, "blocked")        ? "заблокирован"
                           : TextIs(state, "offline")      ? "нет связи"
                           : TruthOf(p.Find("InternetOn")) ? "интернет вкл."
                                                           : "интернет выкл.";
    WriteMoney(NumberOf(p.Find("Balance")), out);
    std::fputs(" руб., ", out);
    std::fputs(internet, out);
}

// Writes one object without spaces. The properties come out in name order because Set keeps them
// sorted, so equal data gives equal text.
void WriteStatusJson(const TAccountProperties &p, std::FILE *out)
{
    std::fputc('{', out);
    bool first = true;
    for (const TStatusValue &v : p) {
        if (!first)
            std::fputc(',', out);
        first = false;
        WriteJsonString(v.Name, out);
        std::fputc(':', out);
        switch (v.Kind) {
        case TStatusKind::Double: {
            char number[32];
            // Written by length, since FormatJsonDouble does not promise a terminating zero.
            std::fwrite(number, 1, size_t(FormatJsonDouble(v.Double, number)), out);
            break;
        }
        case TStatusKind::Integer:
            std::fprintf(out, "%lld", static_cast<long long>(v.Integer));
            break;
        case TStatusKind::Bool:
            std::fputs(v.Bool ? "true" : "false", out);
            break;
        case TStatusKind::Text:
            WriteJsonString(v.Text, out);
            break;
        }
    }
    std::fputc('}', out);
}

// Writes the shortest text that reads back as the same double and returns its length. The buffer
// needs 32 bytes; the longest results, such as a negative 17-digit number with a three-digit
// exponent, take 24.
int FormatJsonDouble(double value, char *out)
{
    char *o = out;
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4); // JSON has no infinity or NaN
        return 4;
    }
    // Whole numbers a double holds exactly: Qt stores them as integers.
    constexpr double kExactIntegers = 9007199254740992.0; // 2^53
    // 120.0 becomes "120", and negative zero becomes "0" because the cast drops its sign. Larger
    // whole numbers go through the digit search below.
    if (value == std::trunc(value) && std::fabs(value) <= kExactIntegers)
        return std::snprintf(out, 32, "%lld", static_cast<long long>(value));

    if (std::signbit(value))
        *o++ = '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0) {
        *o++ = '0';
        return int(o - out);
    }
    // The fewest significant digits that read back as the value: printf's
    // nearest rounding to that many digits, or, where the gap to the next
    // double below is half the gap above (a power of two), the step above it.
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    // The low 52 bits are the fraction; with all of them zero the value is a power of two.
    const bool powerOfTwo = (bits & ((uint64_t(1) << 52) - 1)) == 0;
    char digits[24];
    int n = 0;
    int exponent = 0;
    // Precision p gives p + 1 digits, so this tries 1 to 17. 17 digits identify any double, so the
    // last round matches at the latest. 0.1 matches at once as "1e-01".
    for (int precision = 0; precision < 17; ++precision) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", precision, magnitude);
        n = SplitScientific(text, digits, &exponent);
        if (std::strtod(text, nullptr) == magnitude)
            break;
        if (powerOfTwo && std::strtod(text, nullptr) < magnitude) {
            char up[24];
            std::memcpy(up, digits, size_t(n) + 1);
            int upExponent = exponent;
            int i = n - 1;
            // Adds one to the last digit, with carry: "1299" becomes "1300". If every digit was a
            // 9, "99" becomes "10" and the exponent goes up by one.
            while (i >= 0 && up[i] == '9')
                up[i--] = '0';
            if (i >= 0) {
                ++up[i];
            } else {
                up[0] = '1';
                ++upExponent;
            }
            if (ReadsBackAs(up, n, upExponent, magnitude)) {
                std::memcpy(digits, up, size_t(n) + 1);
                exponent = upExponent;
                break;
            }
        }
    }
    // Trailing zeros carry no value here, because the exponent counts from the first digit: "1300"
    // and "13" with the same exponent are equal. One digit is always left.
    while (n > 1 && digits[n - 1] == '0')
        digits[--n] = '\0';

    // Plain or with an exponent, whichever is shorter; plain on a tie.
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    // The digits, a point if there is more than one, "e" with its sign, and an exponent of at
    // least two digits: "1.25e-03" is 3 + 1 + 2 + 2 = 8.
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + exponentDigits;
    // Three cases: a whole number padded with zeros, a point inside the digits (12.5: 3 + 1 = 4),
    // and leading zeros (0.00125: 3 + 1 + 3 = 7). So 0.001 ties at 5 and stays plain, while 0.0001
    // needs 6 against 5 and becomes "1e-04".
    const int plainLength = exponent >= n - 1 ? exponent + 1 : exponent >= 0 ? n + 1 : n + 1 - exponent;
    if (plainLength <= scientificLength) {
        if (exponent < 0) {
            *o++ = '0';
            *o++ = '.';
            // One zero fewer than the exponent's size: -3 writes two, giving "0.00125".
            for (int i = -1; i > exponent; --i)
                *o++ = '0';
            std::memcpy(o, digits, size_t(n));
            o += n;
        } else {
            // Runs past the digits when the exponent is larger, filling with zeros. For 12.5 the
            // exponent is 1, so the point goes in before index 2.
            for (int i = 0; i < n || i <= exponent; ++i) {
                if (i == exponent + 1)
                    *o++ = '.';
                *o++ = i < n ? digits[i] : '0';
            }
        }
    } else {
        *o++ = digits[0];
        if (n > 1) {
            *o++ = '.';
            std::memcpy(o, digits + 1, size_t(n - 1));
            o += n - 1;
        }
        o += std::snprintf(o, 8, "e%c%0*d", exponent < 0 ? '-' : '+', exponentDigits, std::abs(exponent));
    }
    return int(o - out);
}

// Accepts --status alone or together with --json in either order, and nothing more. On false, json
// is left untouched.
bool IsStatusCommandLine(int argc, const char *const *argv, bool *json)
{
    const auto is = [](const char *a, const char *b) { return std::strcmp(a, b) == 0; };
    if (argc == 2 && is(argv[1], "--status")) {
        *json = false;
        return true;
    }
    if (argc == 3 &&
        ((is(argv[1], "--status") && is(argv[2], "--json")) || (is(argv[1], "--json") && is(argv[2], "--status")))) {
        *json = true;
        return true;
    }
    return false;
}

int PrintRunningAccountStatus(bool json)
{
    TAccountProperties account;
    // The message goes to stderr and the exit code differs, so a script reading stdout gets
    // nothing instead of a sentence it would have to recognise.
    if (!ReadRunningAccount(account)) {
        std::fputs(NoRunningCopyText, stderr);
        std::fputc('\n', stderr);
        return NoRunningCopyExitCode;
    }
    if (json)
        WriteStatusJson(account, stdout);
    else
        WriteStatusLine(account, stdout);
    std::fputc('\n', stdout);
    return 0;
}
