// The old name of the detailed statistics page's header, kept until the main
// window includes statistics/detailstatpage_gui.h itself.
#pragma once

#include "statistics/detailstatpage_gui.h"
