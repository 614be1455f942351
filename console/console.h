// The text console of the four screen programs: an 80 x 25 screen of cells, a keyboard, the line
// editor, Ctrl-Break and the common end of a program. For them it is also the measuring core's
// host (core/host.h); the texts of numbers come with it from core/number_text.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/number_text.h"

// Binds the console to the terminal, takes the normal attribute and starts watching Ctrl-Break.
// Without a terminal the program ends with a one-line message on standard error and status 1.
void StartConsole();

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
