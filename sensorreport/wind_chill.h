// The wind chill of the national weather services' formula (air temperature in °C, wind at
// 10 m in km/h): only where it is defined, at or below 10 °C with more than 4.8 km/h of wind.
#pragma once

#include <optional>

std::optional<double> WindChill(double temperature_c, double wind_m_s);
