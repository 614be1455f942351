// The page's units: each value in the unit chosen, the presets, and names that are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sensorreport/units.h"

namespace {

// Converts values held in °C, m/s and metres into the units a reader picks and checks the exact
// text shown, then the presets and the names that give no units. A Units value starts from SiUnits
// or a preset and is changed one choice at a time; each step gives an optional that is empty for
// an unknown name.
TEST(SensorreportUnits, ValuesInEachUnit) {
  const Units si = SiUnits();
  struct Case {
    const char* temperature_unit;
    const char* wind_unit;
    double celsius;
    double m_s;
    double metres;
    const char* temperature;
    const char* wind;
    const char* distance;
  };
  // The distance has no choice of its own but follows the wind unit: miles with mph, nautical
  // miles with kn, otherwise kilometres. A value that rounds to zero loses its minus sign, so
  // -0.001 shows as 0.00.
  for (const Case& c : {
           Case{"C", "m/s", -3.5, 5.5, 345'600, "-3.50 °C", "5.5 m/s", "345.6 km"},
           Case{"F", "km/h", -40, 10, 1000, "-40.0 °F", "36.0 km/h", "1.0 km"},
           Case{"F", "mph", 20, 4.4704, 1609.344, "68.0 °F", "10.0 mph", "1.0 mi"},
           Case{"C", "kn", -0.001, 5.144444, 1852, "0.00 °C", "10.0 kn", "1.0 NM"},
           // The Beaufort scale's bands: 0.3, 1.6, 3.4, 5.5 ... 32.7 m/s start 1, 2, 3, 4 ... 12.
           Case{"C", "bft", 0, 0.29, 0, "0.00 °C", "0 Bft", "0.0 km"},
           Case{"C", "bft", 0, 0.31, 0, "0.00 °C", "1 Bft", "0.0 km"},
           Case{"C", "bft", 0, 5.4, 0, "0.00 °C", "3 Bft", "0.0 km"},
           Case{"C", "bft", 0, 5.6, 0, "0.00 °C", "4 Bft", "0.0 km"},
           Case{"C", "bft", 0, 32.6, 0, "0.00 °C", "11 Bft", "0.0 km"},
           Case{"C", "bft", 0, 32.8, 0, "0.00 °C", "12 Bft", "0.0 km"},
           Case{"C", "bft", 0, 60, 0, "0.00 °C", "12 Bft", "0.0 km"},
       }) {
    // The temperature names in the table must be known ones, as that result is dereferenced before
    // the assertion; only the wind name is checked by it.
    const std::optional<Units> units =
        WithWindUnit(*WithTemperatureUnit(si, c.temperature_unit), c.wind_unit);
    ASSERT_TRUE(units) << c.wind_unit;
    EXPECT_EQ(ShownText(units->temperature, c.celsius), c.temperature);
    EXPECT_EQ(ShownText(units->wind, c.m_s), c.wind);
    EXPECT_EQ(ShownText(units->distance, c.metres), c.distance);
  }
}

TEST(SensorreportUnits, DifferencesHaveNoOffset) {
  // Degree-days and ranges: 10 kelvin are 18 degrees Fahrenheit, not 50 °F.
  EXPECT_EQ(ShownText(WithTemperatureUnit(SiUnits(), "F")->temperature_difference, 10), "18.0 °F");
  // A difference in °C has one decimal, where a temperature has two.
  EXPECT_EQ(ShownText(SiUnits().temperature_difference, 10), "10.0 °C");
}

TEST(SensorreportUnits, PresetsAndUnknownNames) {
  struct Case {
    const char* preset;
    const char* temperature;
    const char* wind;
  };
  for (const Case& c :
       {Case{"si", "°C", "m/s"}, Case{"metric", "°C", "km/h"}, Case{"us", "°F", "mph"}}) {
    const std::optional<Units> units = UnitsPreset(c.preset);
    ASSERT_TRUE(units) << c.preset;
    EXPECT_STREQ(units->temperature.symbol, c.temperature);
    EXPECT_STREQ(units->wind.symbol, c.wind);
  }
  EXPECT_FALSE(UnitsPreset("imperial"));
  EXPECT_FALSE(UnitsPreset(""));
  EXPECT_FALSE(WithTemperatureUnit(SiUnits(), "K"));
  // Names match by exact case, and only in their short form: C is known but c is not, kn but not
  // knots.
  EXPECT_FALSE(WithTemperatureUnit(SiUnits(), "c"));
  EXPECT_FALSE(WithWindUnit(SiUnits(), "knots"));
  EXPECT_FALSE(WithWindUnit(SiUnits(), ""));
}

}  // namespace
