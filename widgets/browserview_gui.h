// The embedded page view: local pages, links handed to the system, print
// preview, and no context menu.
#pragma once

#include <QTextBrowser>
#include <QUrl>

#include <functional>

class TBrowserView : public QTextBrowser {
    Q_OBJECT

public:
    // Around the page, as a browser leaves around its body.
    static constexpr int PageMargin = 8;

    explicit TBrowserView(QWidget *parent = nullptr);

    // Shows a local file; its folder is the only place its pictures and
    // style sheets are read from. styleSheet is the page's default style
    // sheet; every page starts from the given one, or none.
    void Navigate(const QString &localFile, const QString &styleSheet = QString());
    QString CurrentFile() const { return currentFile_; }

    // Called when the user follows a link; return true to cancel. Without a
    // handler the default rule applies.
    std::function<bool(const QUrl &)> OnBeforeNavigate;

    // The default rule: the view never follows a link itself; http, https and
    // mailto links go to the system's handler, anything else is dropped.
    static bool IsExternalLinkAllowed(const QUrl &url);
    // Seam for tests: what opens an allowed link.
    static void SetExternalOpener(std::function<void(const QUrl &)> opener);

    void PrintPreview();

    QVariant loadResource(int type, const QUrl &name) override;

private slots:
    void onAnchorClicked(const QUrl &url);

private:
    void SizeHeadingsAsGiven();

    QString currentFile_;
    QString folder_;
};
