// Shared test helpers: a private home for each test and fixture paths.
#pragma once

#include <QString>

namespace testenv {
// Creates the XDG folders ctest points this test at (or fresh temporary ones
// when run by hand) and resets the application state.
void PrepareHome();
QString SourceDir();
QString BinaryDir();
} // namespace testenv
