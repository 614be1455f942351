#include "sensorreport/wind_chill.h"

#include <cmath>

std::optional<double> WindChill(double temperature_c, double wind_m_s) {
  const double wind_km_h = wind_m_s * 3.6;
  if (temperature_c > 10 || wind_km_h <= 4.8) return std::nullopt;
  const double v = std::pow(wind_km_h, 0.16);
  return 13.12 + 0.6215 * temperature_c - 11.37 * v + 0.3965 * temperature_c * v;
}
