// The calibration file "udaj" and the conversions of counts into measured values.
#pragma once

#include <array>
#include <cstdint>

extern std::array<int32_t, 6> Calibration;

void LoadCalibration();
double Temperature();
double WindSpeed();
double KmPerHour(double v);

// The conversions of a count already made.
double TemperatureOfCount(int16_t count);
double WindSpeedOfCount(int16_t count);
