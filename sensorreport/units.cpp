/*
 * Turns SI values into the units the page shows and formats them as text. A Units value starts as
 * SiUnits, and the With functions replace its temperature or wind fields by name, giving nothing
 * for an unknown one. Each value then passes through Shown for the arithmetic, ShownNumber for
 * rounding and ShownText for the symbol.
 */
#include "sensorreport/units.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/number_text.h"

namespace {

constexpr ShownUnit CELSIUS = {"°C", 2, 1, 0, false};
constexpr ShownUnit FAHRENHEIT = {"°F", 1, 1.8, 32, false};
// A difference takes no offset: a span of 10 °C is 18 °F, while a reading of 10 °C is 50 °F.
constexpr ShownUnit CELSIUS_DIFFERENCE = {"°C", 1, 1, 0, false};
constexpr ShownUnit FAHRENHEIT_DIFFERENCE = {"°F", 1, 1.8, 0, false};
constexpr ShownUnit KILOMETRES = {"km", 1, 0.001, 0, false};

struct WindChoice {
  const char* name;
  ShownUnit wind;
  ShownUnit distance;
};

// The m/s row must stay first, because SiUnits takes it by index.
constexpr WindChoice WIND_UNITS[] = {
    {"m/s", {"m/s", 1, 1, 0, false}, KILOMETRES},
    {"km/h", {"km/h", 1, 3.6, 0, false}, KILOMETRES},
    {"mph", {"mph", 1, 3600 / 1609.344, 0, false}, {"mi", 1, 1 / 1609.344, 0, false}},
    {"kn", {"kn", 1, 3600.0 / 1852, 0, false}, {"NM", 1, 1.0 / 1852, 0, false}},
    {"bft", {"Bft", 0, 1, 0, true}, KILOMETRES},
};

constexpr int BEAUFORT_TOP = 12;

}  // namespace

Units SiUnits() {
  return {CELSIUS, CELSIUS_DIFFERENCE, WIND_UNITS[0].wind, KILOMETRES, CELSIUS_DEGREE_DAY_BASE_C};
}

std::optional<Units> WithTemperatureUnit(Units units, std::string_view name) {
  if (name != "C" && name != "F") return std::nullopt;
  units.temperature = name == "C" ? CELSIUS : FAHRENHEIT;
  units.temperature_difference = name == "C" ? CELSIUS_DIFFERENCE : FAHRENHEIT_DIFFERENCE;
  // Replaces the degree-day base too, so a base set by the caller has to be set after this call.
  units.degree_day_base_c = name == "C" ? CELSIUS_DEGREE_DAY_BASE_C : FAHRENHEIT_DEGREE_DAY_BASE_C;
  return units;
}

std::optional<Units> WithWindUnit(Units units, std::string_view name) {
  const auto* choice = std::find_if(std::begin(WIND_UNITS), std::end(WIND_UNITS),
                                    [name](const WindChoice& c) { return name == c.name; });
  if (choice == std::end(WIND_UNITS)) return std::nullopt;
  units.wind = choice->wind;
  units.distance = choice->distance;
  return units;
}

std::optional<Units> UnitsPreset(std::string_view name) {
  if (name == "si") return SiUnits();
  if (name == "metric") return WithWindUnit(SiUnits(), "km/h");
  if (name == "us") return WithWindUnit(*WithTemperatureUnit(SiUnits(), "F"), "mph");
  return std::nullopt;
}

// Beaufort example: 10 m/s gives (10 / 0.836)^(2/3), about 5.23. Negative input counts as 0, since
// a fractional power of a negative number is NaN.
double Shown(const ShownUnit& unit, double si) {
  // The Beaufort scale's empirical rule v = 0.836 B^(3/2) m/s, whose rounding gives its bands.
  if (unit.beaufort) return std::pow(std::max(0.0, si) / 0.836, 2.0 / 3);
  return si * unit.scale + unit.offset;
}

std::string ShownNumber(const ShownUnit& unit, double si) {
  double shown = Shown(unit, si);
  // 40 m/s comes out near 13.2, rounds to 13 and is held at 12.
  if (unit.beaufort) shown = std::min<double>(BEAUFORT_TOP, std::round(shown));
  // No "-0.00" for a value that rounds to zero.
  const double unit_of_last_digit = std::pow(10.0, -unit.decimals);
  if (std::fabs(shown) < unit_of_last_digit / 2) shown = 0;
  return FormatFixed(shown, 0, static_cast<int16_t>(unit.decimals));
}

std::string ShownText(const ShownUnit& unit, double si) {
  return ShownNumber(unit, si) + " " + unit.symbol;
}
