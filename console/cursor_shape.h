// The cursor shape, set by the programs themselves as on the video hardware: a pair of scan
// lines, where a start line with bit 5 set hides the cursor.
#pragma once

#include <cstdint>

struct CursorLines {
  uint8_t start;
  uint8_t end;
};

void SetCursorShape(uint8_t start, uint8_t end);
void HideCursor();
// The program's visible shape, as it gave it to StartConsole.
void ShowCursor();
