#include "sensorreport/html_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char REPLACEMENT[] = "\uFFFD";  // the character that stands for one not shown

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of text (no
// overlong form, no surrogate, nothing past U+10FFFF) and its code point; 0 when there is none.
size_t Utf8Sequence(std::string_view text, char32_t& code) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const size_t length = lead >= 0xF8   ? 0
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC0 ? 2
                                       : 0;
  if (length == 0 || text.size() < length) return 0;
  code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// What HTML does not allow in a page's text: the controls of C1 and the noncharacters.
bool ForbiddenInHtml(char32_t code) {
  return (code >= 0x80 && code <= 0x9F) || (code >= 0xFDD0 && code <= 0xFDEF) ||
         (code & 0xFFFE) == 0xFFFE;
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    const char c = text.front();
    const auto byte = static_cast<unsigned char>(c);
    size_t taken = 1;
    if (byte >= 0x80) {
      char32_t code = 0;
      taken = std::max<size_t>(Utf8Sequence(text, code), 1);
      escaped += taken == 1 || ForbiddenInHtml(code) ? std::string_view(REPLACEMENT)
                                                     : text.substr(0, taken);
    } else if (byte < 0x20 || byte == 0x7F) {
      // The control's own picture (U+2400 to U+241F, and U+2421 for DEL), so a file name shows
      // what it holds.
      const char32_t picture = byte == 0x7F ? 0x2421 : 0x2400 + byte;
      escaped += static_cast<char>(0xE0 | picture >> 12);
      escaped += static_cast<char>(0x80 | (picture >> 6 & 0x3F));
      escaped += static_cast<char>(0x80 | (picture & 0x3F));
    } else {
      switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
      }
    }
    text.remove_prefix(taken);
  }
  return escaped;
}

void AppendTenths(std::string& out, double value) {
  const int64_t tenths = std::llround(value * 10);
  if (tenths < 0) out += '-';
  const int64_t magnitude = std::llabs(tenths);
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, magnitude / 10);
  (void)error;
  out.append(digits, end);
  if (magnitude % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + magnitude % 10);
  }
}
