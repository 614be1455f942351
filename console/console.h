// The text console of the four screen programs: an 80 x 25 screen of cells, a keyboard, the line
// editor, Ctrl-Break and the common end of a program. For them it is also the measuring core's
// host (core/host.h); the texts of numbers come with it from core/number_text.h. It draws on the
// terminal port that the program hands it (the real one is terminal/terminal.h's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/cursor_shape.h"
#include "console/terminal_port.h"
#include "core/number_text.h"

// Binds the console to terminal, with the program's own cursor shape for ShowCursor; takes the
// normal attribute, starts watching Ctrl-Break and becomes the measuring core's host.
void StartConsole(TerminalPort& terminal, CursorLines visible_cursor);

void ClearScreen();
void ClearToEndOfLine();
void MoveCursor(uint8_t column, uint8_t row);
void SetForegroundColour(uint8_t colour);
void SetBackgroundColour(uint8_t colour);
void RestoreNormalAttribute();

bool KeyWaiting();
uint8_t ReadKeyChar();
// Drops the second half of an extended key that ReadKeyChar has not returned yet.
void DiscardPendingKeyHalf();
void WaitMilliseconds(uint16_t ms);

// One write statement: the items go to the screen together, then a pending Ctrl-Break is acted on.
void WriteStatement(std::string_view text);
template <typename... Items>
void WriteText(const Items&... items) {
  std::string text;
  (text.append(std::string_view(items)), ...);
  WriteStatement(text);
}

// The line editor: one typed line of at most 126 characters, followed by CR LF.
std::string ReadInputLine();

// The program's last step: the common end with exit status 0 (255 if a break is acted on there).
[[noreturn]] void EndProgram();
// The common end with the run-time error report for code.
[[noreturn]] void TerminateWithError(uint8_t code);
// The same, with a line of explanation on standard error after the report.
[[noreturn]] void TerminateWithError(uint8_t code, std::string_view explanation);
