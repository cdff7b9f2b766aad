// The summary statistics report: the server's page, its four stylesheets and
// the traffic graph, saved in the temporary folder for the report view.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// "https://" + the statistics server host + "/".
QString StatBaseUrl();

// The stylesheets the report page links to, in the order they are fetched;
// each is fetched from StatBaseUrl() + its path and kept in the temporary
// folder under its file name until that file is removed.
struct TStatStylesheet {
    const char *Path;
    const char *FileName;
};
extern const TStatStylesheet StatStylesheets[4];

// The page rewritten to refer to local copies.
struct TStatPageRewrite {
    QString Text;
    QString GraphPath;     // the graph's source as the page writes it, entities and all
    bool HasGraph = false; // false: no graph tag, the graph is neither replaced nor fetched
};

// Points the graph at "graf.png" and drops baseUrl + "images/" and then
// baseUrl, in any letter case, so stylesheets and the graph are found beside
// the saved page.
TStatPageRewrite RewriteStatPage(const QString &page, const QString &baseUrl);

// The largest page, stylesheet or graph of the report that is kept: the
// report view reads no larger file (PageResourceLimit), so a larger one would
// only show a blank page. A transfer stops as soon as it passes this.
inline constexpr qint64 MaxStatPageBytes = qint64(16) << 20;

// The cached stylesheets of folder, in fetch order, as one style sheet for
// the report view (which ignores a <link> without a type). A sheet that would
// take the whole past MaxStatPageBytes is left out.
QString StatStyleSheet(const QString &folder);

// Why a run ended without a report.
enum class TStatFailure {
    PageTooLarge, // the page passed MaxPageBytes, fetched or saved
    SaveFailed,   // a file of the report could not be saved in the folder
};

// The window's side of a run; every call comes on the main thread.
struct TStatCallbacks {
    // gaugeMax -1 leaves the gauge maximum as it is.
    std::function<void(qint32 gaugeMax, qint32 gaugePos, const QString &text)> UpdateProgress;
    // Show the saved report.
    std::function<void(const QString &file)> Navigate;
    // The run ends without a report; message is for the user. The status
    // text has been set to "Статистика не загружена." before.
    std::function<void(TStatFailure failure, const QString &message)> Failed;
};

// What a run needs, copied when it starts.
struct TStatRequest {
    QString Login;
    QString Password;
    QString UrlTemplate; // StatUrlTemplate
    QString BaseUrl;     // StatBaseUrl()
    QString Folder;      // the temporary folder, ending in "/"
    // Seam with the transport as default: every file of the report is fetched
    // through it, into a device that refuses bytes past the cap.
    std::function<bool(const QString &url, QIODevice &out)> GetStream;
    // A larger page ends the run; a larger stylesheet or graph is dropped like
    // one that could not be fetched.
    qint64 MaxPageBytes = MaxStatPageBytes;
    qint64 MaxGraphBytes = MaxStatPageBytes;

    static TStatRequest FromAppState();
};

class TStatThread : public QThread {
    Q_OBJECT

public:
    // Creates the worker and starts it at once; it frees itself when done.
    static TStatThread *Start(const TStatRequest &request, TStatCallbacks callbacks);

    qint32 GaugeMax = -1;
    qint32 GaugePos = 0;
    QString StatusText;

protected:
    void run() override;

private:
    TStatThread(const TStatRequest &request, TStatCallbacks callbacks);
    void Execute();
    // Main thread: gauge and label from GaugeMax, GaugePos and StatusText.
    void UpdateProgress();
    void Report(qint32 max, qint32 pos);
    // Ends the run as not loaded and tells the window why.
    void Fail(TStatFailure failure, const QString &message);
    // The body of url, at most maxBytes of it. Unset when the fetch failed;
    // tooLarge tells whether it failed for passing the cap.
    bool Fetch(const QString &url, qint64 maxBytes, QByteArray &body, bool *tooLarge = nullptr) const;
    // Saves bytes as name in the folder; on failure ends the run (Fail).
    bool Save(const QString &name, const QByteArray &bytes);

    TStatRequest request_;
    TStatCallbacks callbacks_;
};
