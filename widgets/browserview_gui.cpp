#include "widgets/browserview_gui.h"

#include "base/textcodec.h"
#include "platform/opener.h"
#include "platform/safefile.h"
#include "widgets/pageloader.h"
#include "widgets/pagemarkup.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {
std::function<void(const QUrl &)> &ExternalOpener()
{
    // The program's one opener: an argument list and the same scheme rule.
    static std::function<void(const QUrl &)> opener = [](const QUrl &url) { OpenLink(url); };
    return opener;
}

// What a refused picture shows. It must not be a null image: Qt would then
// try to load the name itself, from anywhere.
QImage RefusedImage()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

bool IsHtmlName(const QString &file)
{
    return file.endsWith(QStringLiteral(".htm"), Qt::CaseInsensitive) ||
           file.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive);
}
} // namespace

TBrowserView::TBrowserView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QTextBrowser::anchorClicked, this, &TBrowserView::onAnchorClicked);
}

void TBrowserView::Navigate(const QString &localFile, const QString &styleSheet)
{
    const QFileInfo info(localFile);
    currentFile_ = localFile;
    folder_ = info.absolutePath();
    // The same file is rewritten in place between showings: read it again,
    // and let nothing of the last page (its pictures, its style) stay.
    setSource(QUrl());
    document()->clear();
    document()->setDefaultStyleSheet(styleSheet);
    document()->setBaseUrl(QUrl::fromLocalFile(folder_ + u'/'));
    // A browser's margin around the page.
    document()->setDocumentMargin(PageMargin);

    QByteArray bytes;
    if (!ReadRegularFileCapped(info.absoluteFilePath(), PageResourceLimit, bytes)) {
        clear();
        clearHistory();
        return;
    }
    // A picture on its own is shown centred, as a page showing it would.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!IsHtmlName(localFile) && !QImageReader::imageFormat(&buffer).isEmpty()) {
        const QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
        setHtml(QStringLiteral("<p align=\"center\"><img src=\"%1\"></p>").arg(url.toString().toHtmlEscaped()));
    } else if (IsHtmlName(localFile)) {
        // What QTextDocument reads as a browser would, bounded.
        setHtml(ViewMarkup(DecodePage(bytes)));
    } else {
        setPlainText(DecodePage(bytes));
    }
    clearHistory();
}

QVariant TBrowserView::loadResource(int type, const QUrl &name)
{
    QByteArray bytes;
    const bool loaded = !folder_.isEmpty() || IsProgramResource(name) ? LoadPageResource(folder_, name, bytes) : false;
    switch (type) {
    case QTextDocument::ImageResource: {
        QImage image;
        if (loaded) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            image = reader.read();
        }
        return image.isNull() ? RefusedImage() : image;
    }
    case QTextDocument::StyleSheetResource:
    case QTextDocument::HtmlResource:
    case QTextDocument::MarkdownResource:
        // Never a null value: the document would read the name itself.
        return loaded ? DecodePage(bytes) : QStringLiteral("");
    default:
        return loaded ? bytes : QByteArray("");
    }
}

bool TBrowserView::IsExternalLinkAllowed(const QUrl &url)
{
    return !ExternalLinkTarget(url).isEmpty();
}

void TBrowserView::SetExternalOpener(std::function<void(const QUrl &)> opener)
{
    ExternalOpener() = opener ? std::move(opener) : [](const QUrl &url) { OpenLink(url); };
}

void TBrowserView::onAnchorClicked(const QUrl &url)
{
    if (OnBeforeNavigate && OnBeforeNavigate(url))
        return;
    // Pages come from feeds and servers: never let one open a local file or
    // program, nor write or attach anything to a letter.
    const QUrl target = ExternalLinkTarget(url);
    if (!target.isEmpty())
        ExternalOpener()(target);
}

void TBrowserView::PrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { document()->print(p); });
    preview.exec();
}
