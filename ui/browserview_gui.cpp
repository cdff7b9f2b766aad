#include "ui/browserview_gui.h"

#include "app/textcodec.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {
std::function<void(const QUrl &)> &ExternalOpener()
{
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return opener;
}
} // namespace

TBrowserView::TBrowserView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QTextBrowser::anchorClicked, this, &TBrowserView::onAnchorClicked);
}

void TBrowserView::Navigate(const QString &localFile)
{
    currentFile_ = localFile;
    setSearchPaths({QFileInfo(localFile).absolutePath()});
    const QUrl url = QUrl::fromLocalFile(localFile);
    // The same file is rewritten in place between showings: read it again.
    document()->clear();
    // A picture on its own is shown centred, as a page showing it would.
    if (!QImageReader::imageFormat(localFile).isEmpty()) {
        setSource(QUrl());
        setHtml(QStringLiteral("<p align=\"center\"><img src=\"%1\"></p>").arg(url.toString().toHtmlEscaped()));
        clearHistory();
        return;
    }
    QFile file(localFile);
    const bool html = localFile.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive) ||
                      localFile.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive);
    if (html && file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // Pages come from the provider in Windows-1251; one that does not say
        // so must not be read as UTF-8.
        if (!DeclaresCharset(bytes)) {
            setSource(QUrl());
            setHtml(FromCp1251(bytes));
            clearHistory();
            return;
        }
    }
    if (source() == url)
        reload();
    else
        setSource(url);
    clearHistory();
}

bool TBrowserView::DeclaresCharset(const QByteArray &html)
{
    return html.left(4096).toLower().contains("charset");
}

bool TBrowserView::IsExternalLinkAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void TBrowserView::SetExternalOpener(std::function<void(const QUrl &)> opener)
{
    ExternalOpener() = opener ? std::move(opener) : [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

void TBrowserView::onAnchorClicked(const QUrl &url)
{
    if (OnBeforeNavigate && OnBeforeNavigate(url))
        return;
    // Pages come from feeds and servers: never let one open a local file or program.
    if (IsExternalLinkAllowed(url))
        ExternalOpener()(url);
}

void TBrowserView::PrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { document()->print(p); });
    preview.exec();
}
