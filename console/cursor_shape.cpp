/*
 * Hides or shows the cursor through SetCursorShape, which tests start bit 0x20.
 */
#include "console/cursor_shape.h"

#include "console/console_state.h"

void HideCursor() { SetCursorShape(0x20, 0x20); }

void ShowCursor() { SetCursorShape(Console.visible_cursor.start, Console.visible_cursor.end); }
