/*
 * Lets callers steer a page view before it exists. Until BuildIn sets the view, Navigate and Clear
 * record only the latest request and CurrentFile answers from it; Replay must follow BuildIn to
 * carry it out. They look through IfBuilt, so none of them sets off the building.
 */
#include "widgets/lazypage_gui.h"

#include "core/appstate.h"
#include "widgets/browserview_gui.h"

#include <QFile>

TBrowserView *TPageView::BuildIn(QWidget *panel, const char *name)
{
    auto *view = new TBrowserView(panel);
    view->setObjectName(QLatin1String(name));
    // A 300x200 panel gives a 292x158 view, 4 pixels from the left, right and bottom. The panel
    // needs its size beforehand.
    view->setGeometry(4, 38, panel->width() - 8, panel->height() - 42);
    Set(view);
    return view;
}

void TPageView::Navigate(const QString &localFile)
{
    if (TBrowserView *view = IfBuilt()) {
        view->Navigate(localFile);
        return;
    }
    pending_ = TPending::File;
    file_ = localFile;
}

void TPageView::Clear()
{
    if (TBrowserView *view = IfBuilt()) {
        view->clear();
        return;
    }
    pending_ = TPending::Clear;
    file_.clear();
}

QString TPageView::CurrentFile() const
{
    if (const TBrowserView *view = IfBuilt())
        return view->CurrentFile();
    return pending_ == TPending::File ? file_ : QString();
}

void TPageView::Replay()
{
    TBrowserView *view = IfBuilt();
    if (!view)
        return;
    if (pending_ == TPending::File)
        view->Navigate(file_);
    else if (pending_ == TPending::Clear)
        view->clear();
    // Forgotten once done, so a second Replay does nothing.
    pending_ = TPending::None;
    file_.clear();
}

void ShowBlankPage(TPageView &view)
{
    const QString blank = AppState().BlankPageFile;
    if (!blank.isEmpty() && QFile::exists(blank))
        view.Navigate(blank);
    else
        view.Clear();
}
