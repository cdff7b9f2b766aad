// A tray and a dialog that record what the program shows.
#pragma once

#include "platform/tray.h"

#include <QList>

#include <QString>
#include <array>
#include <atomic>

// One ShowBalloon call. The tray fills it by position, so the field order must match the
// initializer there.
struct TBalloonRecord {
    QString Title;
    QString Text;
    TBalloonKind Kind = TBalloonKind::Info;
    int Seconds = 0;
    TBalloonSlot Slot = TBalloonSlot::Account;
    TUrgency Urgency = TUrgency::Normal;
    TBalloonAction Action = TBalloonAction::None;
};

// A flag other threads may read while the main one waits; copied as a value.
class TAtomicFlag {
public:
    TAtomicFlag() = default;
    // std::atomic cannot be copied, so the copy operations are written out to pass the value on;
    // without them a class holding this flag could not be copied either.
    TAtomicFlag(const TAtomicFlag &other) : value_(other.load()) {}
    TAtomicFlag &operator=(const TAtomicFlag &other)
    {
        value_ = other.load();
        return *this;
    }
    void store(bool value) { value_ = value; }
    bool load() const { return value_.load(); }

private:
    std::atomic<bool> value_{false};
};

// Only iconHidden may be read from another thread while the tray is in use; the other members are
// plain.
class TRecordingTray : public ITrayIcon {
public:
    void SetHint(const QString &hint) override
    {
        hint_ = hint;
        // Counts calls, even when the text is the same as before.
        ++hintChanges;
    }
    QString Hint() const override { return hint_; }
    void ShowBalloon(const QString &title, const QString &text, TBalloonKind kind, int seconds, TBalloonSlot slot,
                     TUrgency urgency, TBalloonAction action = TBalloonAction::None) override
    {
        // Keeps the latest balloon even after it is hidden; visible tells what is still up.
        balloon = TBalloonRecord{title, text, kind, seconds, slot, urgency, action};
        visible[size_t(slot)] = true;
        // Follows slot 0 alone: a balloon in slot 1 leaves it unchanged.
        balloonVisible = visible[0];
        balloons.append(balloon);
    }
    void HideBalloon(TBalloonSlot slot) override
    {
        visible[size_t(slot)] = false;
        balloonVisible = visible[0];
        // Counts every call, including one for a slot with nothing showing.
        ++hides;
    }
    void SetIconIndex(int index) override { icon_ = index; }
    int IconIndex() const override { return icon_; }
    void Hide() override { iconHidden.store(true); }

    TBalloonRecord balloon;
    bool balloonVisible = false; // the account's
    std::array<bool, BalloonSlots> visible{};
    QList<TBalloonRecord> balloons;
    int hides = 0;
    int hintChanges = 0;
    TAtomicFlag iconHidden;

private:
    QString hint_;
    // Stays -1 until the first SetIconIndex.
    int icon_ = -1;
};

struct TDialogRecord {
    TMessageType Type;
    QString Title;
    QString Text;
    QString HintWhileOpen; // the tray hint at the moment the dialog was shown
};

class TRecordingDialog : public IMessageDialog {
public:
    // The tray is not owned and must outlive the last ShowMessage call.
    explicit TRecordingDialog(const ITrayIcon *tray = nullptr) : tray_(tray) {}
    void ShowMessage(TMessageType type, const QString &title, const QString &text) override
    {
        // The hint is copied now, since it may change later. Without a tray it is empty.
        shown.append({type, title, text, tray_ ? tray_->Hint() : QString()});
    }
    QList<TDialogRecord> shown;

private:
    const ITrayIcon *tray_;
};
