// The old name of the summary statistics page's header, kept until the main
// window includes statistics/statpage_gui.h itself.
#pragma once

#include "statistics/statpage_gui.h"
