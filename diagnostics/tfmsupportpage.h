// The old name of the support page's header, kept until the main window
// includes diagnostics/supportpage_gui.h itself.
#pragma once

#include "diagnostics/supportpage_gui.h"
