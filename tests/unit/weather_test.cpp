// The simulated box's weather: the same time and seed give the same weather; every day is coldest
// near dawn and warmest in the afternoon in local time; fronts, a season, calm and windy spells,
// and gusts that stand to the mean as real ones do.
#include "providers/sim/weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/unit/in_zone.h"

namespace sim {
namespace {

constexpr int64_t SECOND = 1'000'000'000;
constexpr int64_t MINUTE = 60 * SECOND;
constexpr int64_t HOUR = 60 * MINUTE;
constexpr int64_t DAY = 24 * HOUR;
// 2026-01-01T00:00:00Z, a Thursday.
constexpr int64_t NEW_YEAR_2026 = 1'767'225'600 * SECOND;

class WeatherTest : public InZone {};

double Celsius(int64_t t, uint64_t seed = DEFAULT_WEATHER_SEED) {
  return WeatherAt(t, seed).celsius;
}
double Wind(int64_t t, uint64_t seed = DEFAULT_WEATHER_SEED) {
  return WeatherAt(t, seed).metres_per_second;
}

// The mean of f over [from, from + span), sampled every step.
template <typename F>
double MeanOver(int64_t from, int64_t span, int64_t step, F f) {
  double sum = 0;
  int n = 0;
  for (int64_t t = from; t < from + span; t += step, ++n) sum += f(t);
  return sum / n;
}

TEST_F(WeatherTest, TheSameTimeAndSeedGiveTheSameWeatherAndAnotherSeedOtherFronts) {
  for (const int64_t t : {NEW_YEAR_2026, NEW_YEAR_2026 + 123 * DAY + 7 * HOUR + 17 * SECOND}) {
    EXPECT_EQ(Celsius(t), Celsius(t));
    EXPECT_EQ(Wind(t, 5), Wind(t, 5));
  }
  // The same season and daily cycle, other fronts and spells: the days' means differ.
  int differing_days = 0;
  for (int day = 0; day < 30; ++day) {
    const int64_t from = NEW_YEAR_2026 + day * DAY;
    const double seed0 = MeanOver(from, DAY, HOUR, [](int64_t t) { return Celsius(t, 0); });
    const double seed1 = MeanOver(from, DAY, HOUR, [](int64_t t) { return Celsius(t, 1); });
    if (std::abs(seed0 - seed1) > 0.5) ++differing_days;
  }
  EXPECT_GT(differing_days, 15);
}

// The local day that starts at `midnight`: the local hours of its coldest and warmest samples.
struct DayShape {
  int coldest_hour;
  int warmest_hour;
};
DayShape ShapeOfDay(int64_t midnight, uint64_t seed) {
  int64_t coldest = midnight;
  int64_t warmest = midnight;
  double low = Celsius(midnight, seed);
  double high = low;
  for (int64_t t = midnight; t < midnight + DAY; t += 5 * MINUTE) {
    const double celsius = Celsius(t, seed);
    if (celsius < low) std::tie(low, coldest) = std::pair(celsius, t);
    if (celsius > high) std::tie(high, warmest) = std::pair(celsius, t);
  }
  return {static_cast<int>((coldest - midnight) / HOUR),
          static_cast<int>((warmest - midnight) / HOUR)};
}

// Fronts never outrun the daily cycle: over years of days, in winter and summer, for several
// seeds, each day is coldest before 10:00 and warmest between noon and 20:00. The zone has no
// summer time, so each local day is 24 hours from a midnight at 22:00 UTC.
TEST_F(WeatherTest, EveryDayIsColdestInItsEarlyHoursAndWarmestInItsAfternoon) {
  Use("EET-2");
  for (const uint64_t seed :
       {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    for (int day = 0; day < 3 * 365; ++day) {
      const int64_t midnight = NEW_YEAR_2026 - 2 * HOUR + day * DAY;
      const DayShape shape = ShapeOfDay(midnight, seed);
      ASSERT_LT(shape.coldest_hour, 10) << "seed " << seed << ", day " << day;
      ASSERT_GE(shape.warmest_hour, 12) << "seed " << seed << ", day " << day;
      ASSERT_LT(shape.warmest_hour, 20) << "seed " << seed << ", day " << day;
    }
  }
}

// The cycle follows the local clock: at 06:00 UTC it is dawn in UTC and mid-afternoon nine hours
// east, and there the same instant is the warmer by most of a day's range.
TEST_F(WeatherTest, TheDailyCycleFollowsTheLocalClock) {
  for (int day = 0; day < 365; day += 7) {
    const int64_t t = NEW_YEAR_2026 + day * DAY + 6 * HOUR;
    Use("UTC0");
    const double dawn = Celsius(t);
    Use("XST-9");
    EXPECT_GT(Celsius(t) - dawn, 5) << "day " << day;
  }
}

// Inside the sample calibration's 0 to 50 degrees all year, with a summer clearly warmer than the
// winter, and fronts that move the days' means by a few degrees within weeks.
TEST_F(WeatherTest, StaysInsideTheCalibrationWithASeasonAndFronts) {
  for (const uint64_t seed : {uint64_t{0}, uint64_t{3}}) {
    double low = 100;
    double high = -100;
    std::vector<double> day_means;
    for (int day = 0; day < 2 * 365; ++day) {
      const int64_t from = NEW_YEAR_2026 + day * DAY;
      for (int64_t t = from; t < from + DAY; t += 10 * MINUTE) {
        low = std::min(low, Celsius(t, seed));
        high = std::max(high, Celsius(t, seed));
      }
      day_means.push_back(MeanOver(from, DAY, HOUR, [&](int64_t t) { return Celsius(t, seed); }));
    }
    EXPECT_GE(low, 0) << seed;
    EXPECT_LE(high, 40) << seed;
    const auto month = [&](int first_day) {
      return MeanOver(NEW_YEAR_2026 + first_day * DAY, 30 * DAY, HOUR,
                      [&](int64_t t) { return Celsius(t, seed); });
    };
    EXPECT_GT(month(196) - month(15), 10) << "July against January, seed " << seed;
    // Every fortnight has warmer and colder days.
    for (size_t first = 0; first + 14 <= day_means.size(); first += 14) {
      const auto [coldest, warmest] =
          std::minmax_element(day_means.begin() + static_cast<int64_t>(first),
                              day_means.begin() + static_cast<int64_t>(first + 14));
      EXPECT_GT(*warmest - *coldest, 1.5) << "seed " << seed << ", from day " << first;
    }
  }
}

// The station's cycle of 4 s shows a change: the temperature's noise moves the DSR count (about
// 12 a degree on the sample calibration) in most cycles, but never by more than a quarter degree.
TEST_F(WeatherTest, MovesALittleFromOneMeasuringCycleToTheNext) {
  const int64_t from = NEW_YEAR_2026 + 77 * DAY + 3 * HOUR;
  int changed = 0;
  int cycles = 0;
  for (int64_t t = from; t < from + HOUR; t += 4 * SECOND, ++cycles) {
    const double step = std::abs(Celsius(t + 4 * SECOND) - Celsius(t));
    ASSERT_LT(step, 0.25);
    if (step > 1.0 / 12) ++changed;
  }
  EXPECT_GT(changed, cycles / 3);
}

// The highest 3-second mean of each minute and of each 10 minutes against their mean wind, as
// sensorlog's records of those intervals would have them.
double MedianGustFactor(int64_t from, int64_t record, int records, uint64_t seed) {
  std::vector<double> factors;
  for (int r = 0; r < records; ++r) {
    std::vector<double> seconds;
    for (int64_t t = from + r * record; t < from + (r + 1) * record; t += SECOND) {
      seconds.push_back(Wind(t, seed));
    }
    double mean = 0;
    for (const double v : seconds) mean += v;
    mean /= static_cast<double>(seconds.size());
    double gust = 0;
    for (size_t i = 2; i < seconds.size(); ++i) {
      gust = std::max(gust, (seconds[i - 2] + seconds[i - 1] + seconds[i]) / 3);
    }
    if (mean > 1) factors.push_back(gust / mean);
  }
  std::sort(factors.begin(), factors.end());
  return factors.empty() ? 0 : factors[factors.size() / 2];
}

TEST_F(WeatherTest, GustsStandToTheMeanWindAsRealGustsDo) {
  for (const uint64_t seed : {uint64_t{0}, uint64_t{4}}) {
    const int64_t from = NEW_YEAR_2026 + 150 * DAY;
    const double minutes = MedianGustFactor(from, MINUTE, 24 * 60, seed);
    const double ten_minutes = MedianGustFactor(from, 10 * MINUTE, 3 * 144, seed);
    EXPECT_GE(minutes, 1.25) << seed;
    EXPECT_LE(ten_minutes, 1.65) << seed;
    EXPECT_GT(ten_minutes, minutes) << "a longer record holds a stronger gust";
  }
}

// Over a year of hours: calm spells, windy ones, and more wind by day than by night.
TEST_F(WeatherTest, TheWindHasCalmAndWindySpellsAndIsStrongerByDay) {
  Use("UTC0");
  int calm_hours = 0;
  int windy_hours = 0;
  int hours = 0;
  double afternoons = 0;
  double nights = 0;
  for (int64_t t = NEW_YEAR_2026; t < NEW_YEAR_2026 + 365 * DAY; t += HOUR, ++hours) {
    const double mean = MeanOver(t, HOUR, MINUTE, [](int64_t s) { return Wind(s); });
    if (mean < 0.5) ++calm_hours;
    if (mean > 6) ++windy_hours;
    const int64_t hour = (t / HOUR) % 24;
    if (hour >= 12 && hour < 16) afternoons += mean;
    if (hour < 4) nights += mean;
  }
  EXPECT_GT(calm_hours, hours / 50);
  EXPECT_GT(windy_hours, hours / 50);
  EXPECT_GT(afternoons, 1.5 * nights);
}

}  // namespace
}  // namespace sim
