#include "console/cursor_shape.h"

void HideCursor() { SetCursorShape(0x20, 0x20); }

void ShowCursor() { SetCursorShape(VISIBLE_CURSOR.start, VISIBLE_CURSOR.end); }
