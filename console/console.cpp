// The console: screen operations, key reading, Ctrl-Break and the common end of a program.
#include "console/console.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/exit_status.h"
#include "console/console_state.h"
#include "console/cursor_shape.h"
#include "core/host.h"
#include "core/sensor.h"

ConsoleState Console;

// The start of the program's code; the linker gives it this reserved name.
extern "C" const char __executable_start;  // NOLINT(bugprone-reserved-identifier)

namespace {

// Takes note of Ctrl-Breaks that came since the last look: break pending, the waiting
// keystrokes dropped, one empty keystroke left in their place.
void NoteBreaks() {
  const unsigned breaks = Console.port->BreakCount();
  if (breaks == Console.breaks_seen) return;
  Console.breaks_seen = breaks;
  Console.port->DropKeystrokes();
  Console.break_pending = true;
  Console.empty_keystroke = true;
}

struct Report {
  uint8_t code;
  uintptr_t location;
  std::string_view explanation;
};

// A write that fails, or a wait for room that the user ends, gives up: the status stays. The
// wait comes first, so a signal that came just before it still ends it.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    if (Console.port != nullptr && !Console.port->WaitForRoom(fd)) return;
    const ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void WriteReport(const Report& report) {
  // A closed standard output makes the write fail instead of ending the process by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  char line[64];
  const int length =
      std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.\r\n", report.code,
                    static_cast<unsigned>((report.location >> 16) & 0xFFFF),
                    static_cast<unsigned>(report.location & 0xFFFF));
  WriteAll(STDOUT_FILENO, std::string_view(line, static_cast<size_t>(length)));
  if (!report.explanation.empty()) {
    WriteAll(STDERR_FILENO, std::string(report.explanation) + "\n");
  }
}

[[noreturn]] void CommonEnd(int status, std::optional<Report> report, bool may_act_on_break);

[[noreturn]] void ActOnBreak() {
  Console.break_pending = false;
  Console.empty_keystroke = false;
  Console.port->DropKeystrokes();
  PutText(Console.screen, "^C\r\n");
  CommonEnd(EXIT_STOPPED, std::nullopt, false);
}

void ActOnPendingBreak() {
  NoteBreaks();
  if (Console.break_pending) ActOnBreak();
}

[[noreturn]] void CommonEnd(int status, std::optional<Report> report, bool may_act_on_break) {
  ReleaseGateOnExit();
  if (Console.port == nullptr) {
    if (report) WriteReport(*report);
    std::exit(status);
  }
  ShowScreen();
  if (may_act_on_break) ActOnPendingBreak();
  Console.port->Release();
  if (report) WriteReport(*report);
  Console.port->Exit(status);
  __builtin_unreachable();  // Exit does not return
}

// Where the program failed, as an offset into the program's code.
uintptr_t CodeOffset(const void* address) {
  return reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(&__executable_start);
}

[[noreturn]] void EndOnCoreFailure(uint8_t code, std::string_view explanation);
void AwaitCoreInput(int fd);
constexpr HostOps CONSOLE_HOST = {EndOnCoreFailure, AwaitCoreInput};

void StartOn(TerminalPort* port, CursorLines visible_cursor) {
  Console = ConsoleState{};
  Console.port = port;
  Console.visible_cursor = visible_cursor;
  UseHost(CONSOLE_HOST);
  if (port == nullptr) return;
  // A terminal has no cell to read the attribute from: its default colours are the normal one.
  Console.normal_attribute = NORMAL_ATTRIBUTE;
  Console.screen.attribute = Console.normal_attribute;
}

}  // namespace

void ServiceUserInterrupt() {
  if (Console.port != nullptr && Console.port->UserInterrupted()) {
    CommonEnd(EXIT_STOPPED, std::nullopt, false);
  }
}

void ShowScreen() { Console.port->Show(Console.screen); }

void StartConsole(TerminalPort& terminal, CursorLines visible_cursor) {
  StartOn(&terminal, visible_cursor);
}

void UseTerminalPort(TerminalPort* port, CursorLines visible_cursor) {
  StartOn(port, visible_cursor);
}

void ClearScreen() {
  ServiceUserInterrupt();
  ClearCells(Console.screen);
  ShowScreen();
}

void ClearToEndOfLine() {
  ServiceUserInterrupt();
  ClearRowFromCursor(Console.screen);
  ShowScreen();
}

void MoveCursor(uint8_t column, uint8_t row) {
  ServiceUserInterrupt();
  if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
  Console.screen.column = column;
  Console.screen.row = row;
  ShowScreen();
}

void SetForegroundColour(uint8_t colour) {
  uint8_t& attribute = Console.screen.attribute;
  attribute = static_cast<uint8_t>((attribute & 0x70) | (colour & 0x0F));
  if (colour >= 16) attribute |= 0x80;
}

void SetBackgroundColour(uint8_t colour) {
  uint8_t& attribute = Console.screen.attribute;
  attribute = static_cast<uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4));
}

void RestoreNormalAttribute() { Console.screen.attribute = Console.normal_attribute; }

bool KeyWaiting() {
  ServiceUserInterrupt();
  NoteBreaks();
  return Console.pending_key_half != 0 || Console.empty_keystroke ||
         Console.port->KeystrokeWaiting();
}

uint8_t ReadKeyChar() {
  ServiceUserInterrupt();
  uint8_t result = 0;
  if (Console.pending_key_half != 0) {
    result = Console.pending_key_half;
    Console.pending_key_half = 0;
  } else {
    std::optional<Keystroke> key;
    while (true) {
      NoteBreaks();
      if (Console.empty_keystroke) {
        Console.empty_keystroke = false;
        key = Keystroke{0, 0};
        break;
      }
      key = Console.port->ReadKeystroke();
      ServiceUserInterrupt();
      if (key) break;
    }
    if (key->ch != 0) {
      result = key->ch;
    } else if (key->scan != 0) {
      Console.pending_key_half = key->scan;
    } else {
      result = 3;
    }
  }
  ActOnPendingBreak();
  return result;
}

void DiscardPendingKeyHalf() { Console.pending_key_half = 0; }

void WaitMilliseconds(uint16_t ms) {
  ServiceUserInterrupt();
  if (ms > 0) Console.port->Sleep(ms);
  ServiceUserInterrupt();
}

void WriteStatement(std::string_view text) {
  ServiceUserInterrupt();
  for (int bells = PutText(Console.screen, text); bells > 0; --bells) Console.port->Bell();
  ShowScreen();
  ActOnPendingBreak();
}

void SetCursorShape(uint8_t start, uint8_t /*end*/) {
  ServiceUserInterrupt();
  // A terminal knows a visible and a hidden cursor; the scan lines choose between them.
  Console.screen.cursor_shown = (start & 0x20) == 0;
  ShowScreen();
}

void EndProgram() { CommonEnd(EXIT_DONE, std::nullopt, true); }

void TerminateWithError(uint8_t code) {
  CommonEnd(code, Report{code, CodeOffset(__builtin_return_address(0)), {}}, true);
}

void TerminateWithError(uint8_t code, std::string_view explanation) {
  CommonEnd(code, Report{code, CodeOffset(__builtin_return_address(0)), explanation}, true);
}

namespace {

// The measuring core's failures end a screen program through the run-time error report.
void EndOnCoreFailure(uint8_t code, std::string_view explanation) {
  CommonEnd(code, Report{code, CodeOffset(__builtin_return_address(0)), explanation}, true);
}

void AwaitCoreInput(int fd) {
  // Without a terminal there is nothing that could end the wait: the read waits for itself.
  if (Console.port == nullptr) return;
  // A Ctrl-Break that came before the file's first read is acted on at the next write or key
  // read as usual, when the file gives its first block at once. A file that keeps the program
  // waiting for its data, or reading past its first block (a FIFO whose writer is idle, an
  // endless device), could put off that write or read for ever: there the break ends the wait,
  // as one that comes during the wait and the user interrupt do.
  const bool first_block = Console.awaited_fd != fd;
  if (first_block) {
    NoteBreaks();
    Console.awaited_fd = fd;
    Console.breaks_before_wait = Console.port->BreakCount();
  }
  pollfd input{fd, POLLIN, 0};
  const bool ready = poll(&input, 1, 0) > 0;
  ServiceUserInterrupt();
  if (!first_block || !ready || Console.port->BreakCount() != Console.breaks_before_wait) {
    ActOnPendingBreak();
  }
  if (ready) return;
  // The time-out bounds how late a signal that came just before poll is seen.
  while (poll(&input, 1, 100) <= 0) {
    ServiceUserInterrupt();
    ActOnPendingBreak();
  }
  ServiceUserInterrupt();
  ActOnPendingBreak();
}

}  // namespace
