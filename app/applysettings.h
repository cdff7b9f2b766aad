// Turns the settings file into the running program's behaviour.
#pragma once

#include <QString>

// Minutes of a "RefreshTime" value: its first two characters, or 15 when they
// are not a positive number.
int RefreshMinutes(const QString &refreshTime);

// False on a failure, which also sets the last error ("no profiles" carries
// TAppError::NoProfiles).
// The refresh period goes out as AppEvents().refreshPeriodChanged.
bool ApplySettings(const QString &fileName);

// Linux keeps no list of allowed programs, so there is nothing to register.
void RegisterFirewallException();

// Creates the user's autostart entry when enabled and missing, deletes it
// when disabled, and removes an all-users entry whenever that is allowed.
bool SetAutostartShortcut(bool enabled);
