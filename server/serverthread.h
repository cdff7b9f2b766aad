// The account status exchange with the statistics server, on a worker thread.
#pragma once

#include "server/endpoints.h"

#include <QString>
#include <QStringList>
#include <QThread>

// Cuts the value that follows the first occurrence of marker up to the next
// double quote; empty when the marker or the quote is missing.
QString ExtractDecimalAttr(const QString &marker, const QString &text);

// A value text with a point as the decimal separator, whatever the locale;
// NotReceived when it is not a decimal number.
float ParseAccountValue(const QString &text);

// What a status value stands for, which sets the range it may take.
enum class TAccountField {
    Flag,  // is_blocked, int_status: a whole number from 0 to 255
    Money, // balance, credit: at most a billion either way
};

enum class TFieldRead {
    Missing, // the marker is not in the text: the field keeps NotReceived
    Valid,
    Invalid, // the marker is there but its value is no sane number: a failed exchange
};

// Reads the value after marker into value (left alone unless Valid).
TFieldRead ReadAccountField(const QString &marker, const QString &text, TAccountField kind, float &value);

// Asks the windows to present the account state (on the main thread).
void PresentAccountState();

// One switch request, sent and answered on the calling thread; false when
// the server could not be reached.
bool SendSwitchRequest(const QString &login, const QString &password, TSwitchRequest request);

// Probes and exchanges still running (tests wait for none before moving on).
int AccountWorkersRunning();
// Counts a worker from its start until its thread has finished.
void TrackAccountWorker(QThread *worker);

class TServerThread : public QThread {
    Q_OBJECT

public:
    // Creates the worker for one exchange, frees itself when done, and starts.
    // serverReady is the probe's verdict, copied when the worker is made.
    static TServerThread *Start(const QString &login, const QString &password, TSwitchRequest switchRequest,
                                bool serverReady);

    QString Url;
    QString Login;
    QString Password;
    QStringList Response;
    TSwitchRequest SwitchRequest;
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
    TServerThread(const QString &login, const QString &password, TSwitchRequest switchRequest, bool serverReady);
    void ApplyResult();

    bool serverReady_;
};
