#include "sensorreport/html_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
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
