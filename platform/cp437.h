// The glyphs of the PC character set, for showing any byte of a cell on a UTF-8 terminal.
#pragma once

#include <cstdint>

// The UTF-8 text of the glyph of a byte.
const char* Cp437Glyph(uint8_t byte);
