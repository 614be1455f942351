// The console's state, shared by the files that make up the console.
#pragma once

#include <array>
#include <cstdint>

#include "console/cursor_shape.h"
#include "console/screen_model.h"
#include "console/terminal_port.h"

struct ConsoleState {
  TerminalPort* port = nullptr;
  CursorLines visible_cursor{};  // the program's shape for ShowCursor
  ScreenModel screen;
  uint8_t normal_attribute = NORMAL_ATTRIBUTE;
  uint8_t pending_key_half = 0;  // scan code of an extended key not yet returned
  bool break_pending = false;
  bool empty_keystroke = false;  // the keystroke a Ctrl-Break leaves in the keyboard
  unsigned breaks_seen = 0;
  // The reads of one file are one wait (AwaitInput): its file and the Ctrl-Breaks before it.
  int awaited_fd = -1;
  unsigned breaks_before_wait = 0;
  // The line editor's buffer keeps its old contents: up to template_end they are the template.
  std::array<char, 128> line_buffer{};
  size_t template_end = 0;
};

extern ConsoleState Console;

// Ends the program at once if the user interrupt has come.
void ServiceUserInterrupt();
// Puts the model on the terminal.
void ShowScreen();
