#include "providers/serial/report_pace.h"

#include <algorithm>
#include <cmath>

#include "pc/clock.h"

namespace {

// Fewer gaps between changes could fit a grid by chance.
constexpr size_t LEAST_GAPS = 6;
constexpr size_t ENOUGH_CHANGES = 200;
// How far a gap may miss a whole number of intervals: the widths of its two readings, the
// readings' own grain, and for the reports' own jitter 10 us and a fiftieth of the interval. More
// would let a coarser grid fit gaps many intervals long by chance.
constexpr uint64_t GRAIN_NS = 13'000;
constexpr double JITTER_PART = 1.0 / 50;
// A grid finer than this cannot be told from the readings' grain; a driver that reports as often
// counts every rate the box makes.
constexpr uint64_t FINEST_INTERVAL_NS = 100'000;
// Readings in a row take a microsecond or two.
constexpr uint64_t WIDEST_READING_NS = 10'000;

struct Gap {
  uint64_t ns;
  uint64_t slack_ns;  // the widths of the readings at its ends
};

// The gaps between consecutive changes of any of lines, but for those at a change whose readings
// lay further apart than WIDEST_READING_NS (the loop held up between them): such a change may
// have come anywhere in between, and would fit any grid.
std::vector<Gap> GapsOf(const std::vector<ReportedChange>& changes, int lines) {
  const auto width_ns = [](const ReportedChange& change) {
    return change.seen_ns - change.before_ns;
  };
  std::vector<Gap> gaps;
  const ReportedChange* from = nullptr;
  for (const ReportedChange& to : changes) {
    if (!(to.lines & lines)) continue;
    if (from != nullptr && width_ns(*from) <= WIDEST_READING_NS &&
        width_ns(to) <= WIDEST_READING_NS) {
      gaps.push_back({to.seen_ns - from->seen_ns, width_ns(*from) + width_ns(to)});
    }
    from = &to;
  }
  return gaps;
}

// The multiple of interval_ns that gap is, or 0 when it is none.
uint64_t MultipleOf(const Gap& gap, double interval_ns) {
  const double multiple = std::round(static_cast<double>(gap.ns) / interval_ns);
  const double miss = std::fabs(static_cast<double>(gap.ns) - multiple * interval_ns);
  const double tolerance = static_cast<double>(gap.slack_ns + GRAIN_NS) + interval_ns * JITTER_PART;
  return multiple >= 1 && miss <= tolerance ? static_cast<uint64_t>(multiple) : 0;
}

bool Fits(const std::vector<Gap>& gaps, double interval_ns) {
  return std::all_of(gaps.begin(), gaps.end(),
                     [interval_ns](const Gap& gap) { return MultipleOf(gap, interval_ns) > 0; });
}

// The interval that the gaps, each taken as the whole number of guess_ns nearest to it, give
// together: the shortest gap that the guess comes from may itself be off by its readings.
double Refined(const std::vector<Gap>& gaps, double guess_ns) {
  double total_ns = 0;
  double intervals = 0;
  for (const Gap& gap : gaps) {
    total_ns += static_cast<double>(gap.ns);
    intervals += std::max(1.0, std::round(static_cast<double>(gap.ns) / guess_ns));
  }
  return total_ns / intervals;
}

// A steady wave's changes alternate, so where the loop missed some they went in pairs, the level
// the same either side: each gap of such a line is an odd number of its half periods. Those
// gaps fit every grid that the half period fits and show nothing of the port's; a sampling
// port's gaps are whole numbers of its interval that no half period of one wave explains.
bool WaveOfItsOwn(const std::vector<Gap>& gaps) {
  if (gaps.empty()) return true;
  const auto shortest = std::min_element(gaps.begin(), gaps.end(),
                                         [](const Gap& a, const Gap& b) { return a.ns < b.ns; });
  const double half_period_ns = Refined(gaps, static_cast<double>(shortest->ns));
  return std::all_of(gaps.begin(), gaps.end(), [half_period_ns](const Gap& gap) {
    return MultipleOf(gap, half_period_ns) % 2 == 1;
  });
}

// The coarsest grid that every change fits, tried from the shortest gap down through its whole
// fractions; 0 when each line's changes come as a wave of its own, or only a grid finer than
// FINEST_INTERVAL_NS would do.
uint64_t GridOf(const std::vector<ReportedChange>& changes, uint64_t shortest_ns) {
  if (WaveOfItsOwn(GapsOf(changes, TIOCM_DSR)) && WaveOfItsOwn(GapsOf(changes, TIOCM_CTS))) {
    return 0;
  }
  const std::vector<Gap> both = GapsOf(changes, TIOCM_DSR | TIOCM_CTS);
  for (uint64_t parts = 1; shortest_ns / parts >= FINEST_INTERVAL_NS; ++parts) {
    const double interval_ns =
        Refined(both, static_cast<double>(shortest_ns) / static_cast<double>(parts));
    if (Fits(both, interval_ns)) return static_cast<uint64_t>(std::llround(interval_ns));
  }
  return 0;
}

}  // namespace

ReportPace PaceOfChanges(const std::vector<ReportedChange>& changes) {
  ReportPace pace;
  pace.changes = static_cast<uint32_t>(changes.size());
  const std::vector<Gap> gaps = GapsOf(changes, TIOCM_DSR | TIOCM_CTS);
  if (gaps.empty()) return pace;
  pace.shortest_ns = std::min_element(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) {
                       return a.ns < b.ns;
                     })->ns;
  pace.measured = gaps.size() >= LEAST_GAPS;
  if (pace.measured) pace.interval_ns = GridOf(changes, pace.shortest_ns);
  return pace;
}

ReportPace MeasureReportPace(ModemDevice& device) {
  constexpr int INPUTS = TIOCM_DSR | TIOCM_CTS;
  std::vector<ReportedChange> changes;
  changes.reserve(ENOUGH_CHANGES);
  int lines = device.GetModemLines() & INPUTS;
  uint64_t before_ns = PortAccessTime();
  const uint64_t start_ns = before_ns;
  while (changes.size() < ENOUGH_CHANGES && before_ns - start_ns < REPORT_PACE_SPELL_NS) {
    const int now = device.GetModemLines() & INPUTS;
    const uint64_t seen_ns = PortAccessTime();
    if (now != lines) changes.push_back({before_ns, seen_ns, now ^ lines});
    lines = now;
    before_ns = seen_ns;
  }
  return PaceOfChanges(changes);
}
