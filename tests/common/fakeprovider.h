// Runs tools/fake_provider.py on loopback for one test: the statistics server
// over HTTPS on 127.0.0.1 and 127.0.0.2 (the fallback address), the web host
// over HTTP, and two HTTPS listeners with bad certificates.
#pragma once

#include "core/providerconfig.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

struct TFakeRequest {
    QString Listener; // "https", "http", "https-wrongname" or "https-unknownca"
    QString Local;    // the address it came in on: "127.0.0.1" or "127.0.0.2"
    QString Method;
    QString Path;  // path and query as sent
    QString Host;  // the Host header
    QString Range; // the Range header, empty when none
};

class TFakeProvider {
public:
    TFakeProvider() = default;
    ~TFakeProvider();
    TFakeProvider(const TFakeProvider &) = delete;
    TFakeProvider &operator=(const TFakeProvider &) = delete;

    // Starts it in a private state folder on free ports and waits until it
    // listens. False (with ErrorText) when python3 or openssl is missing or
    // it did not come up.
    bool Start(const QString &scenario = QStringLiteral("normal"));
    void Stop();
    QString ErrorText() const { return error_; }

    quint16 HttpsPort() const { return httpsPort_; }
    quint16 HttpPort() const { return httpPort_; }
    quint16 WrongNamePort() const { return wrongNamePort_; }
    quint16 UnknownCaPort() const { return unknownCaPort_; }
    QString CaFile() const { return caFile_; }
    QString CaKeyFile() const { return caKeyFile_; }
    // Where the build keeps the provider CA the program has built in, with its
    // key and the server certificate this fake serves; empty when the build
    // was given a CA file instead (the fake then makes a CA of its own).
    static QString BuildCaDir();
    QString StateDir() const;

    QString StatHost() const;        // "localhost:<https>"
    QString FallbackAddress() const; // "127.0.0.2:<https>"
    QString WebHost() const;         // "localhost:<http>"

    // Points Provider() at this instance (hosts, feeds, payment page; the
    // extra CA only when the fake does not serve the build's certificate). The
    // previous constants come back when this object is destroyed.
    void OverrideProviderHosts();

    // Scenario names: normal, blocked, lowbalance, inetoff, wronglogin,
    // html404, error500, slow, cut, redirect. A switch resets the accounts.
    // delaySeconds sets how long "slow" waits (unchanged when negative).
    bool SetScenario(const QString &name, double delaySeconds = -1);
    bool SetPublishedVersion(const QString &version);
    // The next installer transfer drops at byte cutAt (when >= 0); the next
    // Range request gets the whole file; every answer lacks Content-Length.
    bool SetInstallerOptions(qint64 cutAt, bool ignoreRange = false, bool noLength = false);
    // Where kvtquelt.deb and kvtquelt.deb.p7s are published from.
    QString PublishDir() const;
    // One more service message (ID 13, then 14, ...) at the top of the feed.
    bool PublishNewMessage();
    bool ClearRequests();
    // Before the first test case: a private home (testenv::PrepareHome), the
    // fake started, and Provider() pointed at it. False as Start() is.
    bool StartForTest();
    // Before each test case: hosts pointed here, scenario "normal", an empty
    // request log, and the URL templates built for the statistics host.
    bool ResetForTest();
    // Every request the listeners got, oldest first (control requests excluded).
    QList<TFakeRequest> Requests() const;

private:
    bool Control(const QString &pathAndQuery);

    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
    QString caFile_;
    QString caKeyFile_;
    quint16 httpsPort_ = 0;
    quint16 httpPort_ = 0;
    quint16 wrongNamePort_ = 0;
    quint16 unknownCaPort_ = 0;
    std::optional<TProviderConfig> savedProvider_;
};
