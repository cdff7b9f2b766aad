// The yardstick of the start-up bench: the least a Qt tray program does. An
// application object, a tray icon drawn from an SVG and a one-item menu.
//
// Built with KVT_BARE_HTTPS it is the least an HTTPS tray client does: the
// same, plus one GET through libcurl (OpenSSL) on a worker thread started
// once the icon is on show. The address comes from BARE_HTTPS_URL; the CA
// file in BARE_HTTPS_CA is trusted besides the system's hashed roots, as the
// program trusts its edition's CA.
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#ifdef KVT_BARE_HTTPS
#include <QFile>
#include <QTimer>
#include <curl/curl.h>
#include <thread>

namespace {
size_t Discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// The answer is read and dropped: what counts is that the TLS stack has
// been loaded and used once, as for a client that has signed in.
void GetOnce()
{
    const QByteArray url = qgetenv("BARE_HTTPS_URL");
    if (url.isEmpty())
        return;
    QByteArray pem;
    if (QFile ca(QString::fromLocal8Bit(qgetenv("BARE_HTTPS_CA"))); ca.open(QIODevice::ReadOnly))
        pem = ca.readAll();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *h = curl_easy_init();
    if (!h)
        return;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
    if (v && v->capath && v->capath[0]) {
        curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char *>(nullptr));
        curl_easy_setopt(h, CURLOPT_CAPATH, v->capath);
    }
    if (!pem.isEmpty()) {
        curl_blob blob{pem.data(), size_t(pem.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
    }
    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    qInfo("bare https: curl %d, status %ld", int(rc), status);
    curl_easy_cleanup(h);
}
} // namespace
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Выход"), &app, &QCoreApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/bare/tray.svg")));
    tray.setContextMenu(&menu);
    tray.show();
#ifdef KVT_BARE_HTTPS
    QTimer::singleShot(0, &app, [] { std::thread(GetOnce).detach(); });
#endif
    return QApplication::exec();
}
