#include "sensorreport/wind_chill.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace {

// V^0.16 of the wind in km/h. The records give the wind in tenths of a metre a second, so a
// table of those (up to 100 m/s) serves nearly every record without a power's cost; any other
// value is computed.
double WindPower(double wind_m_s) {
  constexpr size_t TENTHS = 1001;
  static const std::array<double, TENTHS> table = [] {
    std::array<double, TENTHS> powers{};
    for (size_t i = 0; i < TENTHS; ++i) powers[i] = std::pow(static_cast<double>(i) * 0.36, 0.16);
    return powers;
  }();
  const double tenths = std::round(wind_m_s * 10);
  if (tenths >= 0 && tenths < TENTHS && std::fabs(wind_m_s * 10 - tenths) < 1e-9) {
    return table[static_cast<size_t>(tenths)];
  }
  return std::pow(wind_m_s * 3.6, 0.16);
}

}  // namespace

std::optional<double> WindChill(double temperature_c, double wind_m_s) {
  if (temperature_c > 10 || wind_m_s * 3.6 <= 4.8) return std::nullopt;
  const double v = WindPower(wind_m_s);
  return 13.12 + 0.6215 * temperature_c - 11.37 * v + 0.3965 * temperature_c * v;
}
