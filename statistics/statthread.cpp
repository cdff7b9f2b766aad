#include "statistics/statthread.h"

#include "base/workerthread.h"

#include "base/mainthread.h"
#include "base/textcodec.h"
#include "core/appstate.h"
#include "core/providerconfig.h"
#include "server/endpoints.h"
#include "server/transport.h"
#include "statistics/cappedwriter.h"

#include <QBuffer>
#include <QFile>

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

bool SaveBytes(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (folder.isEmpty())
        return false;
    QFile file(folder + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// Each line followed by CR LF, in Windows-1251.
bool SaveLines(const QString &folder, const QString &name, const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + CrLf;
    return SaveBytes(folder, name, ToCp1251(text));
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
    const qsizetype q = p < 0 ? -1 : page.indexOf(QStringLiteral("\">"), p);
    if (q >= 0) {
        // Ten characters in: past `<img src="`, at the "i" of "inc/".
        out.GraphPath = page.mid(p + 10, q - (p + 10));
        out.HasGraph = true;
        out.Text.replace(out.GraphPath, GraphFile, Qt::CaseSensitive);
    }
    if (!baseUrl.isEmpty()) {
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
    for (const TStatStylesheet &css : StatStylesheets) {
        QFile file(folder + QLatin1String(css.FileName));
        if (file.open(QIODevice::ReadOnly))
            sheet += FromCp1251(file.readAll()) + u'\n';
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
    if (!request_.GetLines)
        request_.GetLines = [](const QString &url, QStringList &lines) { return HttpGetLines(url, lines); };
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

void TStatThread::Execute()
{
    const TStatRequest &r = request_;
    StatusText = QStringLiteral("Загрузка статистики. Подождите...");
    const QString pageUrl = FillTemplate(r.UrlTemplate, {r.Login, r.Password});
    Report(100, 0);

    // The stylesheets are fetched once and kept: a missing file is fetched again next time.
    static constexpr qint32 AfterStylesheet[4] = {20, 40, 50, 50};
    for (int i = 0; i < 4; ++i) {
        const QString name = QLatin1String(StatStylesheets[i].FileName);
        if (r.Folder.isEmpty() || !QFile::exists(r.Folder + name)) {
            QStringList lines;
            if (r.GetLines(r.BaseUrl + QLatin1String(StatStylesheets[i].Path), lines) &&
                !SaveLines(r.Folder, name, lines))
                return;
        }
        Report(-1, AfterStylesheet[i]);
    }

    QStringList lines;
    if (!r.GetLines(pageUrl, lines)) {
        StatusText = QStringLiteral("Статистика не загружена.");
        Report(-1, GaugePos);
        return;
    }
    Report(-1, 60);

    QString page;
    for (const QString &line : lines)
        page += line + CrLf;
    const TStatPageRewrite rewritten = RewriteStatPage(page, r.BaseUrl);
    if (!SaveLines(r.Folder, PageFile, SplitTextLines(rewritten.Text)))
        return;

    if (rewritten.HasGraph) {
        // Verbatim, entities and all, as the page wrote it. A failed fetch
        // leaves the buffer empty and the picture is saved empty.
        QBuffer graph;
        graph.open(QIODevice::ReadWrite);
        TCappedWriter capped(graph, r.MaxGraphBytes);
        if (!capped.OpenWrite() || !r.GetStream(r.BaseUrl + rewritten.GraphPath, capped) || capped.Exceeded())
            graph.buffer().clear();
        Report(-1, 70);
        if (!SaveBytes(r.Folder, GraphFile, graph.data()))
            return;
    } else {
        Report(-1, 70);
    }
    Report(-1, 90);

    const QString shown = r.Folder + PageFile;
    RunOnMainThread([this, &shown] {
        if (callbacks_.Navigate)
            callbacks_.Navigate(shown);
    });
    StatusText = QStringLiteral("Статистика загружена");
    Report(-1, 100);
}
