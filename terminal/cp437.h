// The glyphs of the PC character set, for showing any byte of a cell on a UTF-8 terminal and
// for taking a typed character as its PC code.
#pragma once

#include <cstdint>
#include <string_view>

// The UTF-8 text of the glyph of a byte.
const char* Cp437Glyph(uint8_t byte);

// The PC code (127 to 255) whose glyph is this UTF-8 character, or 0 when there is none. The
// glyphs of the control codes are left out: typed, they would act as control keys.
uint8_t Cp437CodeOfGlyph(std::string_view utf8);
