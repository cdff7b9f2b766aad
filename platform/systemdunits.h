// Whether a systemd unit is running.
#pragma once

#include <QString>

class ISystemdUnits {
public:
    virtual ~ISystemdUnits() = default;
    // fresh: ask systemd now (a user's action); otherwise the last gathered
    // state is good enough (the page's fill). Unknown counts as not active.
    virtual bool IsActive(const QString &unit, bool fresh) = 0;
};

ISystemdUnits &SystemdUnits();
// Tests put a fake in; null restores systemd.
void SetSystemdUnits(ISystemdUnits *units);
