// Why a file could not be saved, as the pages and windows tell the user.
#pragma once

#include <QString>

// " Недостаточно места на диске." for a full disk, " Нет прав на запись в
// папку." for a folder that may not be written in, anything else as the
// system puts it, each after a space; empty for 0 (unknown). error is an
// errno value.
QString SaveFailureReason(int error);
