// The weather of the simulated box as sensorlog records it over simulated days: a week of seven
// different days, each coldest in its early hours and warmest after noon in local time, with
// gusts above the mean; SENSORBOX_SEED chooses another weather, and a malformed one is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

// A week of minute records takes about a second; a loaded or sanitised build more.
constexpr Timeout RUN_TIMEOUT{120000};

struct Row {
  int64_t utc_s;
  double celsius;
  double wind;
  double gust;
  std::string status;
};

// The rows of sensorlog's CSV (time, port, dsr_count, temperature_c, cts_count, wind_m_s,
// wind_km_h, status, wind_gust_m_s, ...).
std::vector<Row> RowsOf(const std::string& csv) {
  std::vector<Row> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    std::tm time{};
    std::istringstream(fields.at(0)) >> std::get_time(&time, "%Y-%m-%dT%H:%M:%S");
    const auto number = [](const std::string& text) {
      return text.empty() ? NAN : std::stod(text);
    };
    rows.push_back({timegm(&time), number(fields.at(3)), number(fields.at(5)), number(fields.at(8)),
                    fields.at(7)});
  }
  return rows;
}

DetachedRun RecordDays(const std::vector<std::pair<std::string, std::string>>& env,
                       std::vector<std::string> args) {
  const std::string sample = SampleUdaj();
  KitRun run("sensorlog", "", &sample);
  Launch& launch = run.launch();
  launch.unset_env = {"SENSORBOX", "SENSORBOX_SEED"};
  launch.env = env;
  launch.args = {"--port", "1"};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  return RunWithoutTerminal(launch, RUN_TIMEOUT);
}

// The zone is chosen so that it is ten past midnight there now: the week then holds seven whole
// local days (the first from 00:10), and a few minutes of an eighth. Its rule is a fixed offset
// east of UTC, so no zone database is needed and no day has summer time.
TEST(SimulatedWeather, AWeekHasSevenDifferentDaysEachColdestEarlyAndWarmestAfterNoon) {
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  const int64_t east_s = ((600 - now_s % 86'400) % 86'400 + 86'400) % 86'400;
  std::ostringstream zone;
  zone << "LOC-" << east_s / 3600 << ':' << std::setfill('0') << std::setw(2) << east_s / 60 % 60
       << ':' << std::setw(2) << east_s % 60;

  const DetachedRun week = RecordDays({{"TZ", zone.str()}}, {"--simulate-days", "7"});
  ASSERT_EQ(week.end, Exited(0)) << week.err;
  const std::vector<Row> rows = RowsOf(week.out);

  // Each local day's hourly means of the temperature, from its minute records.
  std::map<int64_t, std::array<std::vector<double>, 24>> days;
  std::vector<double> gust_factors;
  for (const Row& row : rows) {
    ASSERT_EQ(row.status, "ok") << "inside the sample calibration at " << row.utc_s;
    const int64_t local = row.utc_s + east_s;
    days[local / 86'400][local % 86'400 / 3600].push_back(row.celsius);
    if (row.wind >= 2) gust_factors.push_back(row.gust / row.wind);
  }
  std::vector<std::array<double, 24>> whole_days;
  for (const auto& [day, hours] : days) {
    if (hours[0].size() + hours[23].size() < 100) continue;  // the eighth day's minutes
    std::array<double, 24> means{};
    for (size_t h = 0; h < 24; ++h) {
      ASSERT_FALSE(hours[h].empty());
      for (const double c : hours[h]) means[h] += c;
      means[h] /= static_cast<double>(hours[h].size());
    }
    whole_days.push_back(means);
  }
  ASSERT_EQ(whole_days.size(), 7u) << zone.str();

  for (size_t d = 0; d < whole_days.size(); ++d) {
    const auto& hours = whole_days[d];
    const auto coldest = std::min_element(hours.begin(), hours.end()) - hours.begin();
    const auto warmest = std::max_element(hours.begin(), hours.end()) - hours.begin();
    EXPECT_LT(coldest, 10) << "day " << d;
    EXPECT_GE(warmest, 12) << "day " << d;
    EXPECT_LT(warmest, 20) << "day " << d;
    // Fronts and clouds: no two days alike.
    for (size_t other = 0; other < d; ++other) {
      double apart = 0;
      for (size_t h = 0; h < 24; ++h) {
        apart = std::max(apart, std::abs(hours[h] - whole_days[other][h]));
      }
      EXPECT_GT(apart, 0.5) << "days " << other << " and " << d;
    }
  }

  ASSERT_GT(gust_factors.size(), 100u) << "a week with some wind";
  std::sort(gust_factors.begin(), gust_factors.end());
  const double median = gust_factors[gust_factors.size() / 2];
  EXPECT_GT(median, 1.2);
  EXPECT_LT(median, 1.7);
}

TEST(SimulatedWeather, TheSeedChoosesTheWeatherAndAMalformedOneIsRefused) {
  const std::vector<std::string> day = {"--simulate-days", "1", "--interval", "3600"};
  const DetachedRun one = RecordDays({{"SENSORBOX_SEED", "1"}}, day);
  const DetachedRun two = RecordDays({{"SENSORBOX_SEED", "2"}}, day);
  ASSERT_EQ(one.end, Exited(0)) << one.err;
  ASSERT_EQ(two.end, Exited(0)) << two.err;
  const std::vector<Row> first = RowsOf(one.out);
  const std::vector<Row> second = RowsOf(two.out);
  ASSERT_EQ(first.size(), second.size());
  int differing = 0;
  for (size_t i = 0; i < first.size(); ++i) {
    if (std::abs(first[i].celsius - second[i].celsius) > 0.2) ++differing;
  }
  EXPECT_GT(differing, 12) << one.out << two.out;

  const DetachedRun refused = RecordDays({{"SENSORBOX_SEED", "-3"}}, day);
  EXPECT_EQ(refused.end, Exited(2));
  EXPECT_EQ(refused.err,
            "sensorbox: SENSORBOX_SEED \"-3\" is not a whole number from 0 to "
            "18446744073709551615\n");
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace e2e
