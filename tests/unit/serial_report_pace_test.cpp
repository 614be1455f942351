// How often a port's driver reports its lines, from the moments at which changes appear: the grid
// of a port that samples its inputs, and none for one that shows every change as it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "providers/serial/report_pace.h"
#include "tests/unit/sampled_port.h"

namespace {

constexpr uint64_t READING_NS = 2'000;  // one reading of the lines in the measuring loop

// The changes that readings every READING_NS see on port over the measuring spell, each seen
// jitter_ns later or earlier in turn (a USB adapter's reports do not come exactly on time).
std::vector<ReportedChange> ChangesSeen(SampledPort port, uint64_t jitter_ns = 0) {
  std::vector<ReportedChange> changes;
  int lines = port.Lines(0);
  for (uint64_t now = READING_NS; now < REPORT_PACE_SPELL_NS && changes.size() < 200;
       now += READING_NS) {
    const int seen = port.Lines(now);
    if (seen != lines) {
      const uint64_t late = changes.size() % 2 ? jitter_ns : 0;
      changes.push_back({now - READING_NS + late, now + late, seen ^ lines});
    }
    lines = seen;
  }
  return changes;
}

TEST(SerialReportPace, FindsTheGridOfASamplingPortAndNoneWhereChangesComeAsTheyCome) {
  struct Case {
    const char* what;
    SampledPort port;
    uint64_t jitter_ns;
    uint64_t interval_ns;
  };
  const Case cases[] = {
      {"a UART, DSR alone", {1000, 0, 0}, 0, 0},
      {"a UART, DSR and CTS in step", {1020, 20, 0}, 0, 0},
      {"a UART, DSR and CTS apart", {1234.5, 37.3, 0}, 0, 0},
      {"a UART, DSR at the top of the sample calibration", {1600, 31.7, 0}, 0, 0},
      {"sampled every 125 us", {1020, 20, 125'000}, 0, 125'000},
      {"sampled every 125 us, DSR at 1600 Hz", {1600, 31.7, 125'000}, 0, 125'000},
      {"sampled every 4 ms", {1100, 0, 4'000'000}, 0, 4'000'000},
      // 2160 changes a second seen as 160: a count of 80 rises for 1080.
      {"sampled every 1 ms", {1080, 20, 1'000'000}, 0, 1'000'000},
      // Together the changes fit a grid of 250 us, but each input's own come evenly.
      {"a UART, CTS a half of DSR's half period after it", {1000, 40, 0, 250'000}, 0, 0},
      {"sampled every 1 ms, reports 15 us off", {1234, 20, 1'000'000}, 15'000, 1'000'000},
      {"sampled every 16 ms", {1020, 20, 16'000'000}, 0, 16'000'000},
      {"sampled every 16 ms, the wind alone", {0, 25, 16'000'000}, 0, 16'000'000},
      // DSR in step with the samples never changes; CTS's gaps of one and two samples show them.
      {"sampled every 1 ms, DSR at 1000 Hz, CTS at 40 Hz", {1000, 40, 1'000'000}, 0, 1'000'000},
      {"sampled every 16 ms, DSR at 1000 Hz, CTS at 40 Hz", {1000, 40, 16'000'000}, 0, 16'000'000},
      // Each change a whole number of samples after the one before: the count is exact, and no
      // grid can be seen beside the input's own.
      {"sampled every 125 us, DSR at 1000 Hz", {1000, 0, 125'000}, 0, 0},
  };
  for (const Case& c : cases) {
    const ReportPace pace = PaceOfChanges(ChangesSeen(c.port, c.jitter_ns));
    EXPECT_TRUE(pace.measured) << c.what;
    EXPECT_NEAR(static_cast<double>(pace.interval_ns), static_cast<double>(c.interval_ns),
                static_cast<double>(c.interval_ns) / 50 + 1)
        << c.what;
  }
}

// Ports as they come: the input's phase and the samples' anywhere, its rate up to half a percent
// off, a gusty wind on CTS. Seeded, so every run sees the same trials.
struct Trials {
  int right = 0;  // the port's own interval found, or none where it has none
  int wrong = 0;  // an interval that is not the port's
};

Trials RandomPorts(uint64_t sample_ns, double dsr_hz, int trials) {
  std::mt19937_64 random(sample_ns + static_cast<uint64_t>(dsr_hz));
  std::uniform_real_distribution<double> unit(0, 1);
  std::exponential_distribution<double> gust(1 / 20e6);  // a CTS change every 20 ms on average
  Trials found;
  for (int trial = 0; trial < trials; ++trial) {
    const double half_period_ns = 1e9 / (2 * dsr_hz * (1 + (unit(random) - 0.5) / 100));
    const double dsr_phase_ns = unit(random) * half_period_ns;
    const double sample_phase_ns = unit(random) * static_cast<double>(sample_ns);
    std::vector<double> cts_changes_ns;
    for (double at = gust(random); at < REPORT_PACE_SPELL_NS; at += gust(random)) {
      cts_changes_ns.push_back(at);
    }
    const auto lines_at = [&](double ns) {
      const auto cts = std::upper_bound(cts_changes_ns.begin(), cts_changes_ns.end(), ns);
      return (static_cast<uint64_t>((ns + dsr_phase_ns) / half_period_ns) % 2 ? TIOCM_DSR : 0) |
             ((cts - cts_changes_ns.begin()) % 2 ? TIOCM_CTS : 0);
    };
    std::vector<ReportedChange> changes;
    int lines = 0;
    for (uint64_t now = READING_NS; now < REPORT_PACE_SPELL_NS && changes.size() < 200;
         now += READING_NS) {
      double reported_ns = static_cast<double>(now);
      if (sample_ns > 0) {
        const auto sample = static_cast<double>(sample_ns);
        reported_ns = std::max(
            0.0, std::floor((reported_ns - sample_phase_ns) / sample) * sample + sample_phase_ns);
      }
      const int seen = lines_at(reported_ns);
      if (seen != lines) changes.push_back({now - READING_NS, now, seen ^ lines});
      lines = seen;
    }
    const uint64_t interval_ns = PaceOfChanges(changes).interval_ns;
    const bool right = sample_ns == 0
                           ? interval_ns == 0
                           : std::llabs(static_cast<long long>(interval_ns - sample_ns)) <
                                 static_cast<long long>(sample_ns / 50);
    ++(right ? found.right : found.wrong);
  }
  return found;
}

TEST(SerialReportPace, OverRandomPortsTheGridIsFoundNearlyAlwaysAndAUartShowsNone) {
  struct Case {
    uint64_t sample_ns;
    double dsr_hz;
    int least_right;  // of 100
  };
  const Case cases[] = {
      {0, 1000, 98},         {0, 1234.5, 98},       {125'000, 1020, 95},    {250'000, 1000, 90},
      {1'000'000, 1080, 95}, {1'000'000, 1600, 95}, {16'000'000, 1020, 95},
  };
  for (const Case& c : cases) {
    const Trials found = RandomPorts(c.sample_ns, c.dsr_hz, 100);
    EXPECT_GE(found.right, c.least_right) << "sampled every " << c.sample_ns << " ns, DSR at "
                                          << c.dsr_hz << " Hz: " << found.wrong << " wrong";
  }
}

// The measuring loop held up for 200 us before the reading that saw one change: that change
// could have come anywhere in the hold-up, and makes no grid of its neighbours' gaps.
TEST(SerialReportPace, AChangeSeenAfterAHoldUpShowsNoGrid) {
  std::vector<ReportedChange> changes = ChangesSeen({1000, 0, 0});
  ASSERT_GT(changes.size(), 20u);
  changes[10].seen_ns += 200'000;
  const ReportPace pace = PaceOfChanges(changes);
  EXPECT_TRUE(pace.measured);
  EXPECT_EQ(pace.interval_ns, 0u);
}

// The loop held up while a line went and came back: the reading after the hold-up sees no change,
// so no late reading marks it, and the wave's gaps are one and three half periods. A steady wave
// with misses is no port's grid.
TEST(SerialReportPace, AWaveWithChangesHiddenInPairsShowsNoGrid) {
  struct Case {
    const char* what;
    SampledPort port;
    std::vector<size_t> hidden;  // the changes the hold-ups hid, in pairs
  };
  const Case cases[] = {
      {"DSR at 1000 Hz, two changes hidden", {1000, 0, 0}, {10, 11}},
      {"DSR at 1000 Hz, four changes hidden in two hold-ups", {1000, 0, 0}, {10, 11, 60, 61}},
      {"DSR at 1000 Hz and CTS at 40 Hz, two of DSR's hidden", {1000, 40, 0}, {10, 11}},
      {"DSR at 1000 Hz, four changes in a row hidden", {1000, 0, 0}, {30, 31, 32, 33}},
  };
  for (const Case& c : cases) {
    std::vector<ReportedChange> changes = ChangesSeen(c.port);
    ASSERT_GT(changes.size(), 100u) << c.what;
    for (auto at = c.hidden.rbegin(); at != c.hidden.rend(); ++at) {
      changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    const ReportPace pace = PaceOfChanges(changes);
    EXPECT_TRUE(pace.measured) << c.what;
    EXPECT_EQ(pace.interval_ns, 0u) << c.what;
  }
}

TEST(SerialReportPace, TheCeilingIsHalfTheRateOfTheReports) {
  const ReportPace pace = PaceOfChanges(ChangesSeen({1080, 20, 1'000'000}));
  EXPECT_NEAR(pace.CeilingHz(), 500, 10);
  EXPECT_EQ(PaceOfChanges(ChangesSeen({1020, 20, 0})).CeilingHz(), 0);
}

TEST(SerialReportPace, TooFewChangesMeasureNothing) {
  struct Case {
    const char* what;
    SampledPort port;
    uint32_t changes;
  };
  const Case cases[] = {
      {"no input", {0, 0, 0}, 0},
      {"the wind at 8 Hz", {0, 8, 0}, 4},
      // Samples in step with the input see it at the same level every time.
      {"sampled every 1 ms, DSR at 1000 Hz", {1000, 0, 1'000'000}, 0},
  };
  for (const Case& c : cases) {
    const ReportPace pace = PaceOfChanges(ChangesSeen(c.port));
    EXPECT_EQ(pace.changes, c.changes) << c.what;
    EXPECT_FALSE(pace.measured) << c.what;
    EXPECT_EQ(pace.interval_ns, 0u) << c.what;
  }
}

}  // namespace
