// Outside text (a command-line argument, an environment value) quoted in a one-line message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// text between two quote characters, with line ends, other control characters, backslashes and
// the quote character itself written as C escapes (\n, \t, \x1b, \\, \'), so that the message
// stays on one line and still says exactly what was given.
inline std::string QuotedText(std::string_view text, char quote) {
  std::string quoted(1, quote);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      quoted += escape;
    } else {
      if (c == '\\' || c == quote) quoted += '\\';
      quoted += c;
    }
  }
  return quoted + quote;
}
