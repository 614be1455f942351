// The units the page shows its values in; the records stay in SI (°C, m/s). The temperature in
// °C or °F, the wind in m/s, km/h, mph, knots or on the Beaufort scale, each chosen alone or
// through a preset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ShownUnit {
  const char* symbol;  // e.g. "°C"
  int decimals;
  double scale;  // shown = si * scale + offset, or the Beaufort number of si
  double offset;
  bool beaufort;
};

constexpr double CELSIUS_DEGREE_DAY_BASE_C = 18;
constexpr double FAHRENHEIT_DEGREE_DAY_BASE_C = (65 - 32) / 1.8;

struct Units {
  ShownUnit temperature;
  ShownUnit temperature_difference;  // of degree-days and ranges: the scale alone
  ShownUnit wind;
  ShownUnit distance;  // of the wind run, from metres
  // The degree-days' base, in °C: 18 °C, or 65 °F once the temperature is in °F, unless set.
  double degree_day_base_c = CELSIUS_DEGREE_DAY_BASE_C;
};

// "C" or "F"; "m/s", "km/h", "mph", "kn" or "bft"; the presets "si" (°C, m/s: the default),
// "metric" (°C, km/h) and "us" (°F, mph). Nothing for any other name.
std::optional<Units> WithTemperatureUnit(Units units, std::string_view name);
std::optional<Units> WithWindUnit(Units units, std::string_view name);
std::optional<Units> UnitsPreset(std::string_view name);
Units SiUnits();

// The value in the unit; on the Beaufort scale a number with a fraction, for the plots.
double Shown(const ShownUnit& unit, double si);
// The value as a text of the unit's decimals without the symbol; the Beaufort scale's
// whole numbers stop at 12.
std::string ShownNumber(const ShownUnit& unit, double si);
// "4.75 °C".
std::string ShownText(const ShownUnit& unit, double si);

constexpr char TEMPERATURE_UNIT_NAMES[] = "C or F";
constexpr char WIND_UNIT_NAMES[] = "m/s, km/h, mph, kn or bft";
constexpr char UNITS_PRESET_NAMES[] = "si, metric or us";
