// FormatFixed and FormatInteger: the texts of numbers on the screen.
#include "core/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "pc_facts/pc_io_map.h"

namespace {

constexpr int SIGNIFICANT_DIGITS = 12;
constexpr int MAX_KEPT_DIGITS = 11;
constexpr int MAX_DECIMALS = 11;

std::string PadLeft(std::string text, int16_t width) {
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return text;
}

// The first twelve significant decimal digits of a finite, non-negative value, cut off without
// rounding, and the decimal exponent of the first of them.
void LeadingDigits(double magnitude, std::string& digits, int& exponent) {
  if (magnitude == 0) {
    digits.assign(SIGNIFICANT_DIGITS, '0');
    exponent = 0;
    return;
  }
  // The C library prints doubles exactly when asked for enough digits: 767 significant digits
  // cover every double, so cutting this text never sees a rounding of its own. 21 digits, rounded,
  // cost far less and cut alike unless their rounding carried into the first twelve: then the
  // nine after them read 0, as they do for a value that ends there, and the exact text decides.
  char text[800];
  std::snprintf(text, sizeof text, "%.20e", magnitude);
  const std::string_view rounded(text);
  if (rounded.substr(2 + SIGNIFICANT_DIGITS - 1, 9) == "000000000") {
    std::snprintf(text, sizeof text, "%.767e", magnitude);
  }
  const std::string_view printed(text);
  digits.assign(1, printed[0]);
  digits.append(printed.substr(2, SIGNIFICANT_DIGITS - 1));
  exponent = std::stoi(std::string(printed.substr(printed.find('e') + 1)));
}

}  // namespace

std::string FormatFixed(double value, int16_t width, int16_t decimals) {
  if (!std::isfinite(value)) {
    return PadLeft(std::isnan(value) ? "NAN" : (value < 0 ? "-INF" : "INF"), width);
  }
  const int places = std::clamp<int>(decimals, 0, MAX_DECIMALS);
  std::string digits;
  int exponent = 0;
  LeadingDigits(std::fabs(value), digits, exponent);

  int kept = std::min(places + exponent + 1, MAX_KEPT_DIGITS);
  if (kept < 0) {
    kept = 0;  // too small for the places shown: zero
  } else if (digits[kept] >= '5') {
    int i = kept - 1;
    for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      ++exponent;
      ++kept;
    }
  }
  // Digit k of the value stands for 10^(exponent - k); positions past the kept digits show 0.
  const auto digit_at = [&](int k) { return (k >= 0 && k < kept) ? digits[k] : '0'; };

  std::string text = value < 0 ? "-" : "";
  if (exponent < 0) {
    text += '0';
  } else {
    for (int k = 0; k <= exponent; ++k) text += digit_at(k);
  }
  if (places > 0) {
    text += '.';
    for (int j = 1; j <= places; ++j) text += digit_at(exponent + j);
  }
  return PadLeft(std::move(text), width);
}

std::string FormatInteger(int32_t value, int16_t width) {
  return PadLeft(std::to_string(value), width);
}

std::string GateWindowText() { return FormatFixed(GATE_WINDOW_S, 0, 5) + " s"; }
