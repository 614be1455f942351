/*
 * Applies clears and text to a ScreenModel in memory. PutText walks the bytes and moves the
 * cursor, through LineFeed and, on the last row, ScrollUp. Blanked cells take the current
 * attribute, not the normal one.
 */
#include "console/screen_model.h"

#include <algorithm>

namespace {

void ScrollUp(ScreenModel& screen) {
  // The ranges overlap; std::copy allows that because the destination begins before the source.
  std::copy(screen.cells.begin() + SCREEN_COLUMNS, screen.cells.end(), screen.cells.begin());
  std::fill(screen.cells.end() - SCREEN_COLUMNS, screen.cells.end(), Cell{' ', screen.attribute});
}

void LineFeed(ScreenModel& screen) {
  if (screen.row == SCREEN_ROWS) {
    ScrollUp(screen);
  } else {
    ++screen.row;
  }
}

}  // namespace

void ClearCells(ScreenModel& screen) {
  screen.cells.fill(Cell{' ', screen.attribute});
  screen.column = 1;
  screen.row = 1;
}

void ClearRowFromCursor(ScreenModel& screen) {
  for (int col = screen.column; col <= SCREEN_COLUMNS; ++col) {
    screen.At(col, screen.row) = Cell{' ', screen.attribute};
  }
}

int PutText(ScreenModel& screen, std::string_view text) {
  int bells = 0;
  for (const char c : text) {
    switch (static_cast<uint8_t>(c)) {
      case 7: ++bells; break;
      case 8:
        if (screen.column > 1) --screen.column;
        break;
      case 13: screen.column = 1; break;
      case 10: LineFeed(screen); break;
      default:
        screen.At(screen.column, screen.row) = Cell{static_cast<uint8_t>(c), screen.attribute};
        // The wrap comes at once: a character put at column 80 of row 25 scrolls the screen and
        // leaves the cursor at column 1.
        if (++screen.column > SCREEN_COLUMNS) {
          screen.column = 1;
          LineFeed(screen);
        }
    }
  }
  return bells;
}
