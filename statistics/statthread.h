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

// The cached stylesheets of folder, in fetch order, as one style sheet for
// the report view (which ignores a <link> without a type).
QString StatStyleSheet(const QString &folder);

// The window's side of a run; every call comes on the main thread.
struct TStatCallbacks {
    // gaugeMax -1 leaves the gauge maximum as it is.
    std::function<void(qint32 gaugeMax, qint32 gaugePos, const QString &text)> UpdateProgress;
    // Show the saved report.
    std::function<void(const QString &file)> Navigate;
};

// What a run needs, copied when it starts.
struct TStatRequest {
    QString Login;
    QString Password;
    QString UrlTemplate; // StatUrlTemplate
    QString BaseUrl;     // StatBaseUrl()
    QString Folder;      // the temporary folder, ending in "/"
    // Seams with the transport as defaults.
    std::function<bool(const QString &url, QStringList &lines)> GetLines;
    std::function<bool(const QString &url, QIODevice &out)> GetStream;
    // A larger graph is dropped like one that could not be fetched.
    qint64 MaxGraphBytes = qint64(16) << 20;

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

    TStatRequest request_;
    TStatCallbacks callbacks_;
};
