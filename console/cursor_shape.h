// The cursor shape, set by the programs themselves as on the video hardware: a pair of scan
// lines, where a start line with bit 5 set hides the cursor.
#pragma once

#include <cstdint>

struct CursorLines {
  uint8_t start;
  uint8_t end;
};

// Each program defines the shape that ShowCursor gives it.
extern const CursorLines VISIBLE_CURSOR;

void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
void ShowCursor();
