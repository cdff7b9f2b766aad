// The account status exchange with the statistics server, on a worker thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// Cuts the value that follows the first occurrence of marker up to the next
// double quote; empty when the marker or the quote is missing.
QString ExtractDecimalAttr(const QString &marker, const QString &text);

// A value text with a point as the decimal separator, whatever the locale;
// NotReceived when it is not a decimal number.
float ParseAccountValue(const QString &text);

// What presents the account state on the main thread (the main window's
// SwitchInet). Set once by the window; tests record the calls.
void SetAccountPresenter(std::function<void()> presenter);
void PresentAccountState();

// Probes and exchanges still running (tests wait for none before moving on).
int AccountWorkersRunning();
// Counts a worker from its start until its thread has finished.
void TrackAccountWorker(QThread *worker);

class TServerThread : public QThread {
    Q_OBJECT

public:
    // Creates the worker for one exchange, frees itself when done, and starts.
    // serverReady is the probe's verdict, copied when the worker is made.
    static TServerThread *Start(const QString &login, const QString &password, const QString &switchValue,
                                bool serverReady);

    QString Url;
    QString Login;
    QString Password;
    QStringList Response;
    QString SwitchValue;
    float IsBlocked;
    float Credit;
    float Balance;
    float IntStatus;
    bool ErrorFlag = false;
    QString ErrorText;

    // The worker body; public so tests can run one exchange synchronously.
    void Execute();

protected:
    void run() override;

private:
    TServerThread(const QString &login, const QString &password, const QString &switchValue, bool serverReady);
    void ApplyResult();

    bool serverReady_;
};
