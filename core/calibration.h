// The calibration file "udaj" and the conversions of counts into measured values.
#pragma once

#include <array>
#include <cstdint>

extern std::array<int32_t, 6> Calibration;
// The counts are those at 0, 10, ... 50 degrees Celsius: a step of the table is 10 degrees.
constexpr int TABLE_STEP_C = 10;
constexpr int TABLE_LAST_C = 5 * TABLE_STEP_C;

// LoadCalibration reads "udaj" in the current directory; LoadCalibrationFrom reads the file at
// path by the same rules, and its failures name that file.
void LoadCalibration();
void LoadCalibrationFrom(const char* path);
double Temperature();
double WindSpeed();
double KmPerHour(double v);

// The conversions of a count already made.
double TemperatureOfCount(int16_t count);
double WindSpeedOfCount(int16_t count);
