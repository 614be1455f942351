// The terminal's key decoding and the line editor, fed with arbitrary bytes: escape sequences
// cut anywhere, bytes 128 to 255, long pastes, Ctrl-C (Ctrl-Break) in between. Every line
// delivered holds at most 126 characters of codes 32 and above, then CR LF; the cursor never
// leaves the screen; nothing crashes or leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/console_state.h"
#include "console/terminal_port.h"
#include "terminal/key_decoder.h"

namespace {

constexpr CursorLines VISIBLE_CURSOR = {5, 7};

struct ProgramEnded {};
struct InputUsedUp {};

// A terminal whose keyboard is the fuzzer's bytes, decoded as the real terminal decodes them;
// Ctrl-C is the interrupt key, as on the real terminal, and never arrives as a byte.
class BytesTerminal : public TerminalPort {
 public:
  BytesTerminal(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}

  void Show(const ScreenModel& screen) override {
    if (screen.column < 1 || screen.column > SCREEN_COLUMNS || screen.row < 1 ||
        screen.row > SCREEN_ROWS) {
      std::abort();
    }
  }
  void Bell() override {}
  bool KeystrokeWaiting() override { return decoder_.HasKey() || next_ != end_; }
  std::optional<Keystroke> ReadKeystroke() override {
    while (!decoder_.HasKey()) {
      if (next_ == end_) {
        if (!decoder_.Partial()) throw InputUsedUp{};
        decoder_.Flush();  // the wait for the rest of a sequence runs out
        continue;
      }
      const uint8_t byte = *next_++;
      if (byte == 3) {
        ++breaks_;
        return std::nullopt;
      }
      decoder_.Feed(byte);
    }
    return decoder_.Take();
  }
  void DropKeystrokes() override { decoder_.Clear(); }
  void Sleep(uint16_t) override {}
  unsigned BreakCount() override { return breaks_; }
  bool UserInterrupted() override { return false; }
  void Release() override {}
  bool WaitForRoom(int /*fd*/) override { return true; }
  // The next program finds a terminal of its own, with no Ctrl-Break behind it.
  [[noreturn]] void Exit(int) override {
    breaks_ = 0;
    throw ProgramEnded{};
  }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
  unsigned breaks_ = 0;
  // A terminal that is not UTF-8: every byte is a key or part of an escape sequence.
  KeyDecoder decoder_{false};
};

void CheckLine(const std::string& line) {
  if (line.size() < 2 || line.size() > 128 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
    std::abort();
  }
  for (size_t i = 0; i + 2 < line.size(); ++i) {
    if (static_cast<uint8_t>(line[i]) < 32) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesTerminal terminal(data, size);
  UseTerminalPort(&terminal, VISIBLE_CURSOR);
  try {
    while (true) {
      try {
        CheckLine(ReadInputLine());
      } catch (const ProgramEnded&) {
        UseTerminalPort(&terminal,
                        VISIBLE_CURSOR);  // a Ctrl-Break ended the program: start the next one
      }
    }
  } catch (const InputUsedUp&) {
  }
  UseTerminalPort(nullptr, VISIBLE_CURSOR);
  return 0;
}
