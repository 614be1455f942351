// The console's picture of the screen: 80 x 25 cells of character and attribute, the cursor and
// the current attribute. Every console operation acts here; a terminal then shows the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int SCREEN_COLUMNS = 80;
constexpr int SCREEN_ROWS = 25;
// The terminal's default colours, as an attribute.
constexpr uint8_t NORMAL_ATTRIBUTE = 0x07;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attribute = NORMAL_ATTRIBUTE;
  bool operator==(const Cell&) const = default;
};

struct ScreenModel {
  std::array<Cell, size_t{SCREEN_COLUMNS} * SCREEN_ROWS> cells{};
  int column = 1;  // 1-based
  int row = 1;     // 1-based
  uint8_t attribute = NORMAL_ATTRIBUTE;
  bool cursor_shown = true;

  Cell& At(int col, int r) { return cells[(r - 1) * SCREEN_COLUMNS + (col - 1)]; }
  const Cell& At(int col, int r) const { return cells[(r - 1) * SCREEN_COLUMNS + (col - 1)]; }
};

void ClearCells(ScreenModel& screen);
void ClearRowFromCursor(ScreenModel& screen);
// Text output at the cursor: BEL, BS, CR and LF act, every other byte is put into a cell. Returns
// how many BEL characters the text held, for the terminal to ring.
int PutText(ScreenModel& screen, std::string_view text);
