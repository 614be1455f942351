// Screen steps and texts that the programs share.
#pragma once

#include <string_view>

// The maker's notice that opens the titles of station and thermo, and fixture's, one longer.
constexpr std::string_view MAKER_NOTICE = "MERICI SADA 1.0 - ";
constexpr std::string_view FIXTURE_MAKER_NOTICE = "MERICI SADA 1.0 -- ";
static_assert(MAKER_NOTICE.size() == 18 && FIXTURE_MAKER_NOTICE.size() == 19);

// The opening screen of the measuring programs: cleared to black on light grey, cursor hidden.
void OpenMeasuringScreen();
// The row-4 line that tells how to end the measurement.
void WriteEndHint();
// The last steps of every program: the start-up attribute back, the screen blank, the cursor
// visible at the top-left.
void CloseScreen();
