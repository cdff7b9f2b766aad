/*
 * Runs one account exchange on a worker thread: an optional switch request, then the status
 * request, whose answer is searched for four figures. Execute collects figures and errors in the
 * thread object's own fields, and ApplyResult copies them to the shared state through
 * RunOnMainThread before it announces the change. A figure that is absent stays NotReceived, while
 * a malformed one fails the whole exchange. An atomic counter tracks the workers still running.
 */
#include "server/serverthread.h"

#include "base/workerthread.h"

#include "base/mainthread.h"
#include "core/appevents.h"
#include "core/appstate.h"
#include "server/endpoints.h"
#include "server/transport.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

namespace {
// Each marker is matched literally, attribute order and spacing included, and ends with the
// opening quote, so the value starts right after it.
const QString kMarkerBlocked = QStringLiteral("<integer name=\"is_blocked\" value=\"");
const QString kMarkerCredit = QStringLiteral("<double name=\"credit\" value=\"");
const QString kMarkerBalance = QStringLiteral("<double name=\"balance\" value=\"");
const QString kMarkerIntStatus = QStringLiteral("<integer name=\"int_status\" value=\"");
} // namespace

QString ExtractDecimalAttr(const QString &marker, const QString &text)
{
    const qsizetype p = text.indexOf(marker);
    if (p < 0)
        return {};
    const qsizetype start = p + marker.size();
    const qsizetype q = text.indexOf(u'"', start);
    if (q < 0)
        return {};
    return text.mid(start, q - start);
}

namespace {
std::optional<float> ParseDecimal(const QString &text)
{
    // Plain decimal notation only ([-+] digits [. digits], or [-+] . digits);
    // QString::toDouble would also take exponents, "inf" and "nan". Scanned
    // by hand: a pattern would load pcre2's JIT compiler at every answer.
    const QString trimmed = text.trimmed();
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0;
    if (i < trimmed.size() && (trimmed[i] == u'-' || trimmed[i] == u'+'))
        ++i;
    // Counts digits on both sides of the point, so "-.5" passes with one digit, while "-" and "."
    // have none and are refused.
    qsizetype digits = 0;
    for (; i < trimmed.size() && isDigit(trimmed[i]); ++i)
        ++digits;
    if (i < trimmed.size() && trimmed[i] == u'.') {
        ++i;
        for (; i < trimmed.size() && isDigit(trimmed[i]); ++i)
            ++digits;
    }
    // The scan must have reached the end: "1e5" stops at the "e" and "1,5" at the comma, and both
    // are refused.
    if (digits == 0 || i != trimmed.size())
        return std::nullopt;
    bool ok = false;
    const double v = trimmed.toDouble(&ok); // QString parsing is locale-independent
    // A value past float's range would show as "inf" (and the cast is undefined).
    if (!ok || !std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(v);
}
} // namespace

float ParseAccountValue(const QString &text)
{
    // The result does not tell an absent value from a malformed one; ReadAccountField does.
    return ParseDecimal(text).value_or(NotReceived);
}

// For is_blocked followed by 1 and a closing quote, the text between marker and quote is "1", and
// value becomes 1.0. A missing closing quote, as in an answer cut short, is Invalid rather than
// Missing.
TFieldRead ReadAccountField(const QString &marker, const QString &text, TAccountField kind, float &value)
{
    const qsizetype p = text.indexOf(marker);
    if (p < 0)
        return TFieldRead::Missing;
    const qsizetype start = p + marker.size();
    const qsizetype q = text.indexOf(u'"', start);
    if (q < 0)
        return TFieldRead::Invalid;
    const std::optional<float> parsed = ParseDecimal(text.mid(start, q - start));
    if (!parsed)
        return TFieldRead::Invalid;
    const float v = *parsed;
    // Comparing with floor refuses fractions: 0.5 is no flag, nor is 256, while -350.25 is a valid
    // amount of money.
    const bool sane =
        kind == TAccountField::Flag ? (v >= 0.0f && v <= 255.0f && v == std::floor(v)) : std::fabs(double(v)) <= 1e9;
    if (!sane)
        return TFieldRead::Invalid;
    value = v;
    return TFieldRead::Valid;
}

namespace {
// Atomic because it is raised on the thread that starts a worker and lowered on the worker's own
// thread.
std::atomic<int> gWorkers{0};
}

// Blocks until the answer or the timeout. The answer's lines are dropped: true means that an HTTP
// response arrived, whatever its status or text says.
bool SendSwitchRequest(const QString &login, const QString &password, TSwitchRequest request)
{
    QStringList lines;
    return HttpGetLines(
        FillTemplate(AppState().ServerUrls().SwitchUrlTemplate, {login, password, SwitchValue(request)}), lines);
}

int AccountWorkersRunning()
{
    return gWorkers.load();
}

// Must be called before the worker starts, or a quick run could finish before the connection
// exists and the count would never drop.
void TrackAccountWorker(QThread *worker)
{
    ++gWorkers;
    // The direct connection lowers the count on the finishing thread, without waiting for the
    // event loop of the thread that made the worker.
    QObject::connect(
        worker, &QThread::finished, worker, [] { --gWorkers; }, Qt::DirectConnection);
}

void PresentAccountState()
{
    emit AppEvents().accountStateChanged();
}

TServerThread::TServerThread(const QString &login, const QString &password, TSwitchRequest switchRequest,
                             bool serverReady)
    : Login(login), Password(password), SwitchRequest(switchRequest), IsBlocked(NotReceived), Credit(NotReceived),
      Balance(NotReceived), IntStatus(NotReceived), serverReady_(serverReady)
{
}

TServerThread *TServerThread::Start(const QString &login, const QString &password, TSwitchRequest switchRequest,
                                    bool serverReady)
{
    auto *thread = new TServerThread(login, password, switchRequest, serverReady);
    TrackAccountWorker(thread);
    return StartSelfFreeing(thread);
}

void TServerThread::run()
{
    Execute();
}

void TServerThread::Execute()
{
    // Each early return below leaves all four at NotReceived, so a failed exchange also replaces
    // older figures in the shared state.
    IsBlocked = Credit = Balance = IntStatus = NotReceived;
    // Called on the spot, so a return inside ends only the exchange, and the result is still
    // applied whatever the outcome.
    [&] {
        if (!serverReady_) {
            ErrorFlag = true;
            ErrorText = QStringLiteral("Ошибка связи с сервером! Проверьте настройки Firewall'а.");
            return;
        }
        // A copy, so both requests use the same set of URLs even if another probe rebuilds them
        // meanwhile.
        const TServerUrls urls = AppState().ServerUrls();
        // The switch goes before the status request, so the figures are asked for after it. If it
        // gets no answer, the status is not requested at all.
        if (SwitchRequest != TSwitchRequest::None) {
            Url = FillTemplate(urls.SwitchUrlTemplate, {Login, Password, SwitchValue(SwitchRequest)});
            if (!HttpGetLines(Url, Response)) {
                ErrorFlag = true;
                ErrorText = QStringLiteral("Ошибка связи с сервером! [1]");
                return;
            }
        }
        Url = FillTemplate(urls.StatusUrlTemplate, {Login, Password});
        // A fresh list: an empty body must read as empty even after the switch answer.
        QStringList body;
        if (!HttpGetLines(Url, body)) {
            ErrorFlag = true;
            ErrorText = QStringLiteral("Ошибка связи с сервером! [2]");
            return;
        }
        Response = body;
        // The server answered but sent nothing, which is taken as refused credentials, not as a
        // broken connection.
        if (Response.isEmpty()) {
            ErrorFlag = true;
            ErrorText = QStringLiteral("Неверно указан Логин или Пароль!");
            return;
        }
        const QString text = Response.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
        bool sane = true;
        const auto read = [&](const QString &marker, TAccountField kind, float &field) {
            // ReadAccountField stands left of &&, so it runs for every field even after an invalid
            // one. Missing keeps sane true: an answer without the credit can still deliver the
            // balance.
            sane = ReadAccountField(marker, text, kind, field) != TFieldRead::Invalid && sane;
        };
        read(kMarkerBlocked, TAccountField::Flag, IsBlocked);
        read(kMarkerCredit, TAccountField::Money, Credit);
        read(kMarkerBalance, TAccountField::Money, Balance);
        read(kMarkerIntStatus, TAccountField::Flag, IntStatus);
        // One bad value discards the good ones too: is_blocked "0" with balance "abc" leaves all
        // four at NotReceived.
        if (!sane) {
            // A figure the server never sent must not reach the tray.
            IsBlocked = Credit = Balance = IntStatus = NotReceived;
            ErrorFlag = true;
            ErrorText = QStringLiteral("Ошибка связи с сервером! [2]");
        }
    }();
    RunOnMainThread([this] { ApplyResult(); });
}

// The state is filled completely before the change is announced, because whoever presents it reads
// it from there. A successful run also overwrites the error of an earlier one.
void TServerThread::ApplyResult()
{
    TAppState &s = AppState();
    s.IsBlocked = IsBlocked;
    s.Credit = Credit;
    s.Balance = Balance;
    s.IntStatus = IntStatus;
    s.LastErrorFlag = ErrorFlag;
    s.LastErrorText = ErrorText;
    s.LastErrorCode = ErrorFlag ? TAppError::Failed : TAppError::None;
    PresentAccountState();
}
