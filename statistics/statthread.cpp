/*
 * Fetches the summary report on a worker thread, saves it as local files and has the window show
 * the saved page. Execute sets the order: missing stylesheets, the page, its rewriting to local
 * names, the graph, and last the call that shows it. Fetch keeps each transfer in memory and under
 * a cap, and Save writes it out, ending the run through Fail when it cannot. The gauge and status
 * fields are set by the worker and read on the main thread inside RunOnMainThread.
 */
#include "statistics/statthread.h"

#include "base/workerthread.h"

#include "base/mainthread.h"
#include "base/textcodec.h"
#include "core/appstate.h"
#include "core/providerconfig.h"
#include "platform/safefile.h"
#include "server/endpoints.h"
#include "server/transport.h"
#include "statistics/cappedwriter.h"
#include "statistics/savefailure.h"

#include <QBuffer>
#include <QFile>

#include <cerrno>

const TStatStylesheet StatStylesheets[4] = {
    {"images/default.css", "default.css"},
    {"images/custom.css", "custom.css"},
    {"style.css", "style.css"},
    {"images/form.css", "form.css"},
};

namespace {
const QString GraphMarker = QStringLiteral("<img src=\"inc/graf.php?");
const QString GraphFile = QStringLiteral("graf.png");
const QString PageFile = QStringLiteral("stat.htm");
const QString CrLf = QStringLiteral("\r\n");
const QString NotLoadedText = QStringLiteral("Статистика не загружена.");
const QString PageTooLargeText = QStringLiteral("Страница статистики слишком велика! Загрузка прервана.");

// Every line ended by CR LF, the last one too: lines as SplitTextLines
// finds them, each followed by CR LF.
QString WithCrLf(const QString &text)
{
    QString out;
    // The spare room is for bare line ends, which grow by one character each: 3200 characters
    // reserve 3302. More of them only cost a reallocation.
    out.reserve(text.size() + text.size() / 32 + 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            out += CrLf;
            // The pair CR LF is a single line end, so its LF is skipped; otherwise "a\r\nb" would
            // gain an empty line. A CR or an LF alone ends a line too.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    // Empty text stays empty and does not become one blank line.
    if (n > 0 && !out.endsWith(CrLf))
        out += CrLf;
    return out;
}
} // namespace

QString StatBaseUrl()
{
    return QStringLiteral("https://") + Provider().StatHost + u'/';
}

TStatPageRewrite RewriteStatPage(const QString &page, const QString &baseUrl)
{
    TStatPageRewrite out;
    out.Text = page;
    const qsizetype p = page.indexOf(GraphMarker);
    // Only the first graph tag is looked at. If no closing quote and bracket follow it, q is -1
    // and the page is treated as having no graph.
    const qsizetype q = p < 0 ? -1 : page.indexOf(QStringLiteral("\">"), p);
    if (q >= 0) {
        // Ten characters in: past `<img src="`, at the "i" of "inc/".
        out.GraphPath = page.mid(p + 10, q - (p + 10));
        out.HasGraph = true;
        // Replaces the path wherever the page repeats it. This comes before the base address is
        // removed, because GraphPath is the text as the page wrote it and might no longer match
        // afterwards.
        out.Text.replace(out.GraphPath, GraphFile, Qt::CaseSensitive);
    }
    if (!baseUrl.isEmpty()) {
        // The longer prefix has to go first. Removing baseUrl alone would leave
        // "images/default.css", while the stylesheet is saved as "default.css". With an empty
        // baseUrl this would strip every bare "images/", hence the condition.
        out.Text.remove(baseUrl + QStringLiteral("images/"), Qt::CaseInsensitive);
        out.Text.remove(baseUrl, Qt::CaseInsensitive);
    }
    return out;
}

QString StatStyleSheet(const QString &folder)
{
    QString sheet;
    if (folder.isEmpty())
        return sheet;
    // One budget for all the sheets together: a first sheet of 10 MiB leaves 6 MiB of the 16. A
    // sheet that is left out uses none of it, so a smaller one after it can still fit.
    qint64 left = MaxStatPageBytes;
    for (const TStatStylesheet &css : StatStylesheets) {
        QByteArray bytes;
        if (ReadRegularFileCapped(folder + QLatin1String(css.FileName), left, bytes)) {
            left -= bytes.size();
            sheet += FromCp1251(bytes) + u'\n';
        }
    }
    return sheet;
}

TStatRequest TStatRequest::FromAppState()
{
    const TAppState &s = AppState();
    TStatRequest r;
    r.Login = s.Login;
    r.Password = s.Password;
    r.UrlTemplate = s.ServerUrls().StatUrlTemplate;
    r.BaseUrl = StatBaseUrl();
    r.Folder = s.TempDir;
    return r;
}

TStatThread *TStatThread::Start(const TStatRequest &request, TStatCallbacks callbacks)
{
    auto *t = new TStatThread(request, std::move(callbacks));
    return StartSelfFreeing(t);
}

TStatThread::TStatThread(const TStatRequest &request, TStatCallbacks callbacks)
    : request_(request), callbacks_(std::move(callbacks))
{
    // A GetStream set by the caller is kept; the transport steps in only when there is none.
    if (!request_.GetStream)
        request_.GetStream = [](const QString &url, QIODevice &out) { return HttpGetStream(url, out); };
}

void TStatThread::run()
{
    Execute();
}

void TStatThread::UpdateProgress()
{
    if (callbacks_.UpdateProgress)
        callbacks_.UpdateProgress(GaugeMax, GaugePos, StatusText);
}

void TStatThread::Report(qint32 max, qint32 pos)
{
    GaugeMax = max;
    GaugePos = pos;
    RunOnMainThread([this] { UpdateProgress(); });
}

void TStatThread::Fail(TStatFailure failure, const QString &message)
{
    StatusText = NotLoadedText;
    Report(-1, GaugePos);
    // message is captured by reference, which relies on RunOnMainThread returning only after the
    // call has been made.
    RunOnMainThread([this, failure, &message] {
        if (callbacks_.Failed)
            callbacks_.Failed(failure, message);
    });
}

bool TStatThread::Fetch(const QString &url, qint64 maxBytes, QByteArray &body, bool *tooLarge) const
{
    // The cap is checked as the bytes arrive: a device that refuses them
    // stops the transfer, so no more than the cap is ever held.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TCappedWriter capped(buffer, maxBytes);
    // Exceeded() is asked even after a successful GetStream, so a source that ignores the refused
    // write cannot pass off a cut body as whole.
    const bool ok = capped.OpenWrite() && request_.GetStream(url, capped) && !capped.Exceeded();
    if (tooLarge)
        *tooLarge = capped.Exceeded();
    // body is left untouched on failure. Execute counts on this for the graph, whose array then
    // stays empty.
    if (!ok)
        return false;
    body = std::move(buffer.buffer());
    return true;
}

bool TStatThread::Save(const QString &name, const QByteArray &bytes)
{
    const QString path = request_.Folder + name;
    // Without a folder, path would be a bare name relative to the working directory, so nothing is
    // written and ENOENT is reported as the cause.
    int error = 0;
    // Cache files: fetched again whenever they are missing.
    if (!request_.Folder.isEmpty() && ReplaceFile(path, bytes, TFileAccess::Default, &error, TFileSync::Cache))
        return true;
    Fail(TStatFailure::SaveFailed, StatSaveFailedText(path, request_.Folder.isEmpty() ? ENOENT : error));
    return false;
}

void TStatThread::Execute()
{
    const TStatRequest &r = request_;
    StatusText = QStringLiteral("Загрузка статистики. Подождите...");
    const QString pageUrl = FillTemplate(r.UrlTemplate, {r.Login, r.Password});
    Report(100, 0);

    // The stylesheets are fetched once and kept: a missing file is fetched again next time.
    static constexpr qint32 AfterStylesheet[4] = {20, 40, 50, 50};
    // A stylesheet that cannot be fetched is passed over and the gauge still moves on; only one
    // that was fetched but not saved ends the run.
    for (int i = 0; i < 4; ++i) {
        const QString name = QLatin1String(StatStylesheets[i].FileName);
        if (r.Folder.isEmpty() || !QFile::exists(r.Folder + name)) {
            QByteArray css;
            if (Fetch(r.BaseUrl + QLatin1String(StatStylesheets[i].Path), r.MaxPageBytes, css) &&
                !Save(name, ToCp1251(WithCrLf(FromCp1251(css)))))
                return;
        }
        Report(-1, AfterStylesheet[i]);
    }

    QString page;
    {
        // The inner scope frees the raw body once its text is made, and page is cleared after the
        // rewriting, so the copies of a large page do not pile up.
        QByteArray body;
        bool tooLarge = false;
        if (!Fetch(pageUrl, r.MaxPageBytes, body, &tooLarge)) {
            // Only a page over the cap calls Failed. Any other failed fetch just changes the
            // label, without a message.
            if (tooLarge) {
                Fail(TStatFailure::PageTooLarge, PageTooLargeText);
            } else {
                StatusText = NotLoadedText;
                Report(-1, GaugePos);
            }
            return;
        }
        Report(-1, 60);
        page = WithCrLf(FromCp1251(body));
    }
    const TStatPageRewrite rewritten = RewriteStatPage(page, r.BaseUrl);
    page.clear();
    // The view would not read a larger file: CR LF for bare line feeds can
    // make the saved page larger than the one fetched.
    if (rewritten.Text.size() > r.MaxPageBytes) {
        Fail(TStatFailure::PageTooLarge, PageTooLargeText);
        return;
    }
    if (!Save(PageFile, ToCp1251(rewritten.Text)))
        return;

    if (rewritten.HasGraph) {
        // Verbatim, entities and all, as the page wrote it. A failed fetch
        // leaves the picture empty, and it is saved empty.
        QByteArray graph;
        Fetch(r.BaseUrl + rewritten.GraphPath, r.MaxGraphBytes, graph);
        Report(-1, 70);
        if (!Save(GraphFile, graph))
            return;
    } else {
        Report(-1, 70);
    }
    Report(-1, 90);

    const QString shown = r.Folder + PageFile;
    // The view is sent to the page only now, when the graph beside it has been saved as well.
    // shown is a local captured by reference, so the call must be over before Execute goes on.
    RunOnMainThread([this, &shown] {
        if (callbacks_.Navigate)
            callbacks_.Navigate(shown);
    });
    StatusText = QStringLiteral("Статистика загружена");
    Report(-1, 100);
}
