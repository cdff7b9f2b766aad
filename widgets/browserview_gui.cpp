#include "widgets/browserview_gui.h"

#include "base/textcodec.h"
#include "platform/opener.h"
#include "platform/safefile.h"
#include "widgets/pageloader.h"
#include "widgets/pagemarkup.h"
#include "widgets/printpreview_gui.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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

// Installed under that name, or as a font made to the same measures, which
// a browser takes in its place. QFontDatabase::hasFamily() also says yes to
// any family fontconfig merely stands something else in for.
bool IsFontFamilyAvailable(const QString &family)
{
    static const QStringList installed = QFontDatabase::families();
    static const QHash<QString, QStringList> sameMeasures{
        {QStringLiteral("arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}},
        {QStringLiteral("helvetica"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}},
        {QStringLiteral("arial narrow"), {QStringLiteral("Liberation Sans Narrow")}},
        {QStringLiteral("times new roman"), {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")}},
        {QStringLiteral("times"), {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")}},
        {QStringLiteral("courier new"), {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")}},
        {QStringLiteral("courier"), {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")}},
        {QStringLiteral("calibri"), {QStringLiteral("Carlito")}},
        {QStringLiteral("cambria"), {QStringLiteral("Caladea")}},
    };
    if (installed.contains(family, Qt::CaseInsensitive))
        return true;
    const QStringList alike = sameMeasures.value(family.toLower());
    return std::any_of(alike.begin(), alike.end(),
                       [](const QString &f) { return installed.contains(f, Qt::CaseInsensitive); });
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
    // The families as the page's own sheets get them: the document lets the
    // first sheet win for what a heading or cell takes from the body.
    document()->setDefaultStyleSheet(StyleSheetForView(styleSheet, IsFontFamilyAvailable));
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
        TViewContext context;
        context.LoadStyleSheet = [this](const QString &href) {
            return loadResource(QTextDocument::StyleSheetResource, QUrl(href)).toString();
        };
        context.HasFontFamily = IsFontFamilyAvailable;
        setHtml(ViewMarkup(DecodePage(bytes), context));
        SizeHeadingsAsGiven();
    } else {
        setPlainText(DecodePage(bytes));
    }
    clearHistory();
}

void TBrowserView::SizeHeadingsAsGiven()
{
    // QTextDocument sizes a heading by its level over any size the style
    // sheet gives it; the markup marks those whose size is given.
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block.userState() != HeadingSizeGivenState)
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::FontSizeAdjustment))
                continue;
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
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
    ShowPrintPreview(document(), this);
}
