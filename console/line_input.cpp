// The line editor behind every read from the keyboard.
#include <string>

#include "console/console.h"
#include "console/console_state.h"

namespace {

// Leaves room for CR LF in the 128-byte line_buffer: after a full line they take indexes 126 and
// 127.
constexpr size_t MAX_LINE = 126;

void Echo(std::string_view text) { WriteStatement(text); }

}  // namespace

std::string ReadInputLine() {
  char* const buffer = Console.line_buffer.data();
  size_t& template_end = Console.template_end;
  size_t length = 0;

  // Appends the template's character at the line's end when there is a printable one.
  const auto recall = [&] {
    // The stored CR is below 32, so recalling stops before the old line's ending.
    if (length >= template_end || static_cast<uint8_t>(buffer[length]) < 32) return false;
    Echo(std::string_view(buffer + length, 1));
    ++length;
    return true;
  };

  while (true) {
    // An extended key gives 0, ignored below, then its scan code; undropped, Left's 75 would be
    // typed as K.
    DiscardPendingKeyHalf();
    const uint8_t key = ReadKeyChar();
    switch (key) {
      case 8:
      case 19:
        if (length > 0) {
          // Only length shrinks; the character stays in the buffer, so keys 4 and 6 can bring it
          // back.
          --length;
          Echo("\b \b");
        }
        break;
      case 27:
      case 1:
        for (; length > 0; --length) Echo("\b \b");
        break;
      case 4: recall(); break;
      case 6:
        while (recall()) {
        }
        break;
      case 13:
        buffer[length] = '\r';
        buffer[length + 1] = '\n';
        template_end = length + 2;
        Echo("\r\n");
        return std::string(buffer, length + 2);
      default:
        if (key >= 32 && length < MAX_LINE) {
          buffer[length++] = static_cast<char>(key);
          // Typing over the template keeps its tail; the end moves only when the line outgrows it.
          if (length > template_end) template_end = length;
          Echo(std::string_view(buffer + length - 1, 1));
        }
    }
  }
}
