// The main window's pages are built on first use: a program that sits in the
// tray never pays for widgets nobody looks at. A handle reads like a pointer
// and builds the pages when it is dereferenced.
#pragma once

#include <QString>

class QWidget;

class TBrowserView;

class TPageBuilder {
public:
    // Builds every page once; later calls do nothing.
    virtual void EnsurePages() = 0;

protected:
    ~TPageBuilder() = default;
};

template <typename T> class TPage {
public:
    explicit TPage(TPageBuilder *owner) : owner_(owner) {}
    TPage(const TPage &) = delete;
    TPage &operator=(const TPage &) = delete;

    T *get() const
    {
        if (!ptr_)
            owner_->EnsurePages();
        return ptr_;
    }
    T *operator->() const { return get(); }
    operator T *() const { return get(); }
    // Null until the pages are built; never builds them.
    T *IfBuilt() const { return ptr_; }
    void Set(T *widget) { ptr_ = widget; }

private:
    TPageBuilder *owner_;
    T *ptr_ = nullptr;
};

// A page view whose navigation waits for the view: the latest file asked for
// is shown when the view is built.
class TPageView : public TPage<TBrowserView> {
public:
    using TPage<TBrowserView>::TPage;

    // Makes the view in panel, under its title bar, named name.
    TBrowserView *BuildIn(QWidget *panel, const char *name);

    void Navigate(const QString &localFile);
    // Empties the view (or forgets a waiting file).
    void Clear();
    // The file shown, or waiting to be shown.
    QString CurrentFile() const;
    // Shows the waiting file, once the view is there.
    void Replay();

private:
    enum class TPending { None, File, Clear };
    TPending pending_ = TPending::None;
    QString file_;
};

// The blank page where there is one, else an empty view.
void ShowBlankPage(TPageView &view);
