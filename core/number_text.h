// The texts of numbers: the screens' values and the records of sensorlog round alike.
#pragma once

#include <cstdint>
#include <string>

// Fixed-point text of value with decimals digits after the point (at most 11), halves rounded
// away from zero, padded on the left to width.
std::string FormatFixed(double value, int16_t width, int16_t decimals);
// Decimal text of value, padded on the left to width.
std::string FormatInteger(int32_t value, int16_t width);

// The gate's window as the texts give it: "0.99981 s" (GATE_WINDOW_S).
std::string GateWindowText();
