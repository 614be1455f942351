// The weather that the simulated sensor box measures without a script: a function of the wall
// clock's time and a seed alone, so the same time and seed always give the same weather.
//
// The temperature follows a season (coldest in late January), fronts that warm or cool it over a
// few days, a daily cycle in local time (coldest near 06:00, warmest near 15:00) whose afternoon
// clouds may keep down, and a small noise of seconds; it stays between about 1 and 34 degrees
// Celsius, inside the sample calibration's 0 to 50. The wind has calm and windy spells of hours and
// days, is stronger by day than by night, and gusts over seconds: the highest 3-second mean of a
// record is about 1.3 to 1.6 times its mean. The seed changes the fronts, the clouds, the spells,
// the gusts and the noise; the season and the daily cycle are the same for every seed.
#pragma once

#include <cstdint>

namespace sim {

// The seed of the weather when SENSORBOX_SEED is not set.
constexpr uint64_t DEFAULT_WEATHER_SEED = 0;

struct Weather {
  double celsius;
  double metres_per_second;
};

// The weather at wall_ns (nanoseconds since the epoch), in the process's local time zone (TZ).
Weather WeatherAt(int64_t wall_ns, uint64_t seed);

}  // namespace sim
