#include "providers/sim/weather.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

constexpr double DAY_S = 86'400;
constexpr double YEAR_DAYS = 365.2425;

// Each slowly changing part of the weather draws its own values from the seed.
enum class Stream : uint64_t {
  kFront,
  kDrift,
  kSpell,
  kGustSlow,
  kGust,
  kGustFast,
  kSpellHours,
  kNoise,
  kCover,
  kCloud
};

// A value in [-1, 1] for each whole point of each stream.
double PointValue(uint64_t seed, Stream stream, int64_t point) {
  uint64_t z = seed ^ (static_cast<uint64_t>(stream) << 56) ^ static_cast<uint64_t>(point);
  z += 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1p-52 - 1;
}

// A smooth wander in [-1, 1] through the stream's values, one every `every` seconds: its slope is
// at most 3 / every, which keeps a front from outrunning the daily cycle.
double Wander(uint64_t seed, Stream stream, double seconds, double every) {
  const double x = seconds / every;
  const double whole = std::floor(x);
  const double f = x - whole;
  const auto point = static_cast<int64_t>(whole);
  const double a = PointValue(seed, stream, point);
  const double b = PointValue(seed, stream, point + 1);
  return a + (b - a) * f * f * (3 - 2 * f);
}

// Warm and cold air in turn, a spell every `every` seconds, each of its own strength: the values
// of the stream alternate in sign and lie 0.2 to 1 away from 0, so the swing from one spell to
// the next is 0.4 to 2 and its slope is at most 3 / every.
double Swing(uint64_t seed, Stream stream, double seconds, double every) {
  const double x = seconds / every;
  const double whole = std::floor(x);
  const double f = x - whole;
  const auto point = static_cast<int64_t>(whole);
  const auto spell = [&](int64_t p) {
    const double strength = 0.2 + 0.8 * std::abs(PointValue(seed, stream, p));
    return p % 2 == 0 ? strength : -strength;
  };
  const double a = spell(point);
  const double b = spell(point + 1);
  return a + (b - a) * f * f * (3 - 2 * f);
}

// The sun's share of the warmth: 0 from 22:00 to 08:00, rising to 1 at 15:00, when the day is
// warmest, and fading through the evening.
double SunsWarmth(double local_hour) {
  constexpr double FROM = 8;
  constexpr double UNTIL = 22;
  if (local_hour <= FROM || local_hour >= UNTIL) return 0;
  return std::sin(std::numbers::pi * (local_hour - FROM) / (UNTIL - FROM));
}

// -1 at 06:00, 1 at 15:00: a half cosine up through the morning, a longer one down through the
// evening and the night.
double DailyCycle(double local_hour) {
  constexpr double COLDEST = 6;
  constexpr double WARMEST = 15;
  if (local_hour >= COLDEST && local_hour < WARMEST) {
    return -std::cos(std::numbers::pi * (local_hour - COLDEST) / (WARMEST - COLDEST));
  }
  const double since_warmest = std::fmod(local_hour - WARMEST + 24, 24);
  return std::cos(std::numbers::pi * since_warmest / (24 - WARMEST + COLDEST));
}

double LocalHour(int64_t wall_ns) {
  const time_t whole = static_cast<time_t>(wall_ns / 1'000'000'000);
  tm local{};
  localtime_r(&whole, &local);
  const double seconds_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec +
                                static_cast<double>(wall_ns % 1'000'000'000) * 1e-9;
  return seconds_of_day / 3600;
}

// The cooling of clouds that keep the sun off: the day's cover and clouds passing within hours.
// At most 3.6 degrees, at 15:00, so an overcast day is still warmest then; by night nothing, so
// the coldest hour stays near dawn.
double Clouds(uint64_t seed, double seconds, double local_hour) {
  const double cover = 0.5 + 0.5 * Wander(seed, Stream::kCover, seconds, DAY_S);
  const double passing = 0.5 + 0.5 * Wander(seed, Stream::kCloud, seconds, 1.5 * 3600);
  return SunsWarmth(local_hour) * (2.8 * cover + 0.8 * passing);
}

}  // namespace

Weather WeatherAt(int64_t wall_ns, uint64_t seed) {
  const double s = static_cast<double>(wall_ns) * 1e-9;
  const double hour = LocalHour(wall_ns);

  // 0 in late January, 1 in late July.
  const double summer = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (s / DAY_S - 20) / YEAR_DAYS);
  // A front moves the temperature by at most 3.3 degrees a day, which keeps every day's coldest
  // hour near its dawn and its warmest in its afternoon.
  const double fronts = 3.2 * Swing(seed, Stream::kFront, s, 4 * DAY_S) +
                        1.2 * Wander(seed, Stream::kDrift, s, 4.3 * DAY_S);
  const double daily_half_range = 4.5 + 1.5 * summer;
  const double celsius = 9.5 + 15 * summer + fronts + daily_half_range * DailyCycle(hour) -
                         Clouds(seed, s, hour) + 0.12 * Wander(seed, Stream::kNoise, s, 3);

  // Spells of days and of hours; near -1 the air is calm.
  const double spell = 0.65 * Wander(seed, Stream::kSpell, s, 2 * DAY_S) +
                       0.35 * Wander(seed, Stream::kSpellHours, s, 7 * 3600);
  const double by_day = 1 + 0.35 * std::cos(2 * std::numbers::pi * (hour - 14) / 24);
  const double mean = 10 * std::pow((1 + spell) / 2, 2) * by_day;
  const double gusts = 0.4 * Wander(seed, Stream::kGustSlow, s, 23) +
                       0.4 * Wander(seed, Stream::kGust, s, 7) +
                       0.2 * Wander(seed, Stream::kGustFast, s, 2.5);
  return {celsius, std::max(0.0, mean * (1 + 0.75 * gusts))};
}

}  // namespace sim
