#include "ui/browserview_gui.h"

#include <QDesktopServices>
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
    if (source() == url)
        reload();
    else
        setSource(url);
    clearHistory();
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
