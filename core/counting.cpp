#include "core/counting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/counting_choice.h"
#include "core/sensor.h"
#include "pc_facts/pc_io_map.h"

namespace {

// Readings of counters and lines taken one after the other until two in a row are the same, so
// that no change fell between the read of the counters and that of the lines.
constexpr int MOST_READS = 8;

struct Reading {
  DriverCounters counters;
  uint64_t earliest_ns;  // the reading holds at some moment between these two
  uint64_t latest_ns;
  bool available;  // the driver answered
  bool as_one;     // two reads in a row agreed
};

// What the counting of one port has found.
struct PortCounting {
  bool decided = false;
  CountingWay way = CountingWay::kLoop;
  bool no_counters = false;  // the driver keeps none: the loop by necessity
  // The counters did not follow the lines: the input and the count at which it was seen.
  const char* caught_on = nullptr;
  uint32_t caught_at_count = 0;
  // The running rise counts.
  bool running = false;
  Reading last{};
  RiseCounts rises{};
  // The gate chain: where its next gate begins, in the running counts and on the clock.
  bool chained = false;
  RiseCounts chain_counts{};
  Reading chain_reading{};
  uint64_t chain_deadline_ns = 0;
};

struct {
  std::array<PortCounting, COM_BASES.size()> ports{};
  PortCounting no_port{};  // ComBase outside the port table
  uint64_t gate_start_ns = 0;
  bool notes_hooked = false;
  // The counts by the counters, and those that may be off.
  uint32_t driver_counts = 0;
  uint32_t doubtful_counts = 0;
  double worst_window_error_us = 0;
} counting;

PortCounting& PortState() {
  const int index = ComIndexOfPort(static_cast<uint16_t>(ComBase));
  return index < 0 ? counting.no_port : counting.ports[static_cast<size_t>(index)];
}

void Note(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
}

// After the end, what the screen could not say.
void WriteCountingNotes() {
  for (size_t i = 0; i < counting.ports.size(); ++i) {
    const PortCounting& port = counting.ports[i];
    const std::string name = "COM" + std::to_string(i + 1);
    if (port.no_counters) {
      Note(name + " was counted by the sampling loop: its serial driver keeps no counters of " +
           "DSR and CTS changes" +
           (CountingChoiceInForce() == CountingChoice::kDriver
                ? ", which SENSORKIT_COUNTING=driver asks for."
                : "."));
    }
    if (port.caught_on != nullptr) {
      Note(name + ": the serial driver's counters did not follow the " + port.caught_on +
           " line in count " + std::to_string(port.caught_at_count) +
           ", which may be wrong; the counts after it used the sampling loop.");
    }
  }
  if (counting.doubtful_counts > 0) {
    char worst[32];
    std::snprintf(worst, sizeof worst, "%.0f", counting.worst_window_error_us);
    Note(std::to_string(counting.doubtful_counts) + " of " +
         std::to_string(counting.driver_counts) +
         " counts by the driver's counters may be off by one or more: their windows were off by "
         "up to " +
         worst + " us, or their counters and lines disagreed or could not be read as one.");
  }
}

void EnsureNotes() {
  if (counting.notes_hooked) return;
  counting.notes_hooked = true;
  std::atexit(WriteCountingNotes);
}

Reading ReadAsOne(uint16_t com_base) {
  Reading reading{};
  reading.earliest_ns = MonotonicNs();
  DriverCounters previous;
  reading.available = ReadDriverCounters(com_base, previous);
  for (int read = 1; reading.available && read < MOST_READS; ++read) {
    DriverCounters again;
    if (!ReadDriverCounters(com_base, again)) {
      reading.available = false;
      break;
    }
    if (again == previous) {
      reading.as_one = true;
      break;
    }
    previous = again;
  }
  reading.counters = previous;
  reading.latest_ns = MonotonicNs();
  return reading;
}

InputReading Dsr(const Reading& reading) {
  return {reading.counters.dsr_changes, (reading.counters.modem_status & MSR_DSR) != 0};
}
InputReading Cts(const Reading& reading) {
  return {reading.counters.cts_changes, (reading.counters.modem_status & MSR_CTS) != 0};
}

// The input whose counter did not follow its line between two readings, or nullptr. Two readings
// that were not each read as one prove nothing.
const char* InputNotFollowed(const Reading& from, const Reading& to) {
  if (!to.available) return "DSR and CTS";
  if (!from.as_one || !to.as_one) return nullptr;
  if (!RisesBetween(Dsr(from), Dsr(to)).agree) return "DSR";
  if (!RisesBetween(Cts(from), Cts(to)).agree) return "CTS";
  return nullptr;
}

void SendToLoop(PortCounting& port, const char* input) {
  port.way = CountingWay::kLoop;
  port.caught_on = input;
  port.caught_at_count = counting.driver_counts;
  port.running = false;
  EnsureNotes();
}

// The first reload of the gate clock after now: the start period after StartGate, then every
// gate period.
uint64_t NextReloadAfter(uint64_t now) {
  const uint64_t first = counting.gate_start_ns + PitClocksToNs(GATE_START_CLOCKS);
  if (now < first) return first;
  const uint64_t periods_ns = PitClocksToNs(GATE_PERIOD_CLOCKS);
  uint64_t periods = (now - first) / periods_ns;
  uint64_t reload = first + PitClocksToNs(periods * GATE_PERIOD_CLOCKS);
  while (reload <= now) reload = first + PitClocksToNs(++periods * GATE_PERIOD_CLOCKS);
  return reload;
}

// The readings after the first: one in each tenth of the window, the last at its end. Each is a
// wake-up of its own, so there are few; each has an even chance of seeing a changed level that
// counters that do not count cannot explain. They lie at uneven places of their tenths (steps of
// the golden ratio over the first half), so that an input whose period divides a tenth's still
// shows both its levels to them.
constexpr uint32_t WINDOW_READINGS = 10;
constexpr uint64_t TENTH_CLOCKS = GATE_WINDOW_CLOCKS / WINDOW_READINGS;
static_assert(GATE_WINDOW_CLOCKS % WINDOW_READINGS == 0);

uint64_t CheckpointNs(uint32_t reading) {
  uint64_t clocks = reading * TENTH_CLOCKS;
  if (reading < WINDOW_READINGS) {
    const double place = std::fmod(reading * 0.6180339887498949, 1.0);
    clocks += static_cast<uint64_t>(place * TENTH_CLOCKS / 2);
  }
  return PitClocksToNs(clocks);
}

// How far the window's true length may lie from GATE_WINDOW_CLOCKS, in nanoseconds.
double WindowErrorNs(const Reading& start, const Reading& end, uint64_t window_ns) {
  const auto shortest = static_cast<double>(end.earliest_ns - start.latest_ns);
  const auto longest = static_cast<double>(end.latest_ns - start.earliest_ns);
  const auto window = static_cast<double>(window_ns);
  return std::max(std::abs(shortest - window), std::abs(longest - window));
}

struct DriverPair {
  uint32_t dsr;
  uint32_t cts;
};

// Whether an error of the window's length may have changed a count of rises: by a quarter of a
// rise is one in four such counts off by one more. A count far beyond the limit stays there.
bool WindowMayChangeCount(uint32_t rises, double error_ns) {
  const double rises_in_error = rises * error_ns / 1e9 / GATE_WINDOW_S;
  return rises_in_error >= 0.25 && rises - rises_in_error - 1 <= COUNT_LIMIT;
}

// Whether a count by the counters may be off, said so once the count is over: the counters or
// lines of a reading disagreed, or the window's error may have changed a count the caller uses.
void JudgeDriverCount(bool doubtful, double error_ns) {
  if (!doubtful) return;
  EnsureNotes();
  ++counting.doubtful_counts;
  counting.worst_window_error_us = std::max(counting.worst_window_error_us, error_ns / 1000);
}

// Rises between two running counts, not capped.
uint32_t RisesOver(uint64_t from, uint64_t to) {
  return static_cast<uint32_t>(std::min<uint64_t>(to - from, UINT32_MAX));
}

// Both inputs over one window by the counters: a reading at a reload of the gate clock, one in
// each tenth of the window after it (so counters that do not follow the lines are caught within
// the count), the last at the GATE_PERIODS-th reload. The count is judged for the inputs the caller
// uses; the port may go to the loop on the way.
DriverPair CountPairByDriver(bool dsr_used, bool cts_used) {
  PortCounting& port = PortState();
  const auto com_base = static_cast<uint16_t>(ComBase);
  ++counting.driver_counts;
  BeginTimedCount();
  // Both ends on deadlines from the same reload: wake-ups that come late by about as much
  // leave the window's length as it should be.
  const uint64_t start_ns = NextReloadAfter(MonotonicNs());
  SleepUntilNs(start_ns);
  const Reading first = ReadAsOne(com_base);
  Reading last = first;
  bool as_one = first.as_one;
  const char* not_followed = first.available ? nullptr : "DSR and CTS";
  // The window runs to its end whatever is found on the way, so the cycle keeps its time.
  for (uint32_t reading = 1; reading <= WINDOW_READINGS; ++reading) {
    SleepUntilNs(start_ns + CheckpointNs(reading));
    const Reading next = ReadAsOne(com_base);
    if (not_followed == nullptr) not_followed = InputNotFollowed(last, next);
    as_one = as_one && next.as_one;
    last = next;
  }
  EndTimedCount();

  const DriverPair rises{RisesBetween(Dsr(first), Dsr(last)).rises,
                         RisesBetween(Cts(first), Cts(last)).rises};
  const double error_ns = WindowErrorNs(first, last, PitClocksToNs(GATE_WINDOW_CLOCKS));
  const bool window_may_change_count = (dsr_used && WindowMayChangeCount(rises.dsr, error_ns)) ||
                                       (cts_used && WindowMayChangeCount(rises.cts, error_ns));
  // A count whose counters did not follow the lines is said to be wrong by the note of its port,
  // which goes to the loop unless SENSORKIT_COUNTING=driver keeps it on the counters.
  if (not_followed != nullptr && CountingChoiceInForce() != CountingChoice::kDriver) {
    SendToLoop(port, not_followed);
  } else {
    JudgeDriverCount(not_followed != nullptr || !as_one || window_may_change_count, error_ns);
  }
  return rises;
}

}  // namespace

RisesFound RisesBetween(InputReading start, InputReading end) {
  const uint32_t changes = end.changes - start.changes;  // modulo 2^32, as the counters wrap
  const int64_t sum = int64_t{changes} + (end.on ? 1 : 0) - (start.on ? 1 : 0);
  return {static_cast<uint32_t>(std::max<int64_t>(sum, 0) / 2),
          (changes % 2 == 1) == (start.on != end.on)};
}

int16_t CappedCount(uint32_t rises) {
  return static_cast<int16_t>(std::min<uint32_t>(rises, COUNT_LIMIT));
}

void UseCountingChoice(CountingChoice choice) {
  SetCountingChoice(choice);
  counting.ports = {};
  counting.no_port = {};
  counting.driver_counts = 0;
  counting.doubtful_counts = 0;
  counting.worst_window_error_us = 0;
}

CountingWay CountingWayOfPort() {
  PortCounting& port = PortState();
  if (port.decided) return port.way;
  port.decided = true;
  if (&port == &counting.no_port || CountingChoiceInForce() == CountingChoice::kLoop)
    return port.way;
  DriverCounters counters;
  if (ReadDriverCounters(static_cast<uint16_t>(ComBase), counters)) {
    port.way = CountingWay::kDriver;
  } else {
    port.no_counters = true;
    EnsureNotes();
  }
  return port.way;
}

int16_t CountPulsesByDriver(uint8_t channel) {
  const bool dsr = channel == DSR_CHANNEL;
  const DriverPair rises = CountPairByDriver(dsr, !dsr);
  return CappedCount(dsr ? rises.dsr : rises.cts);
}

PulsePair CountPulsePair() {
  if (CountingWayOfPort() == CountingWay::kDriver) {
    const DriverPair rises = CountPairByDriver(true, true);
    return {CappedCount(rises.dsr), CappedCount(rises.cts), true};
  }
  const int16_t dsr = CountPulses(DSR_CHANNEL);
  return {dsr, CountPulses(CTS_CHANNEL), false};
}

bool ReadRiseCounts(RiseCounts& counts) {
  PortCounting& port = PortState();
  if (CountingWayOfPort() != CountingWay::kDriver) return false;
  const Reading reading = ReadAsOne(static_cast<uint16_t>(ComBase));
  if (!port.running) {
    if (!reading.available) {
      SendToLoop(port, "DSR and CTS");
      return false;
    }
    port.running = true;
    port.rises = {};
  } else {
    if (const char* input = InputNotFollowed(port.last, reading)) {
      if (CountingChoiceInForce() != CountingChoice::kDriver) {
        SendToLoop(port, input);
        return false;
      }
      ++port.rises.doubtful;
    }
    port.rises.dsr += RisesBetween(Dsr(port.last), Dsr(reading)).rises;
    port.rises.cts += RisesBetween(Cts(port.last), Cts(reading)).rises;
  }
  if (!reading.as_one) ++port.rises.doubtful;
  port.rises.time_ns = reading.earliest_ns + (reading.latest_ns - reading.earliest_ns) / 2;
  port.last = reading;
  counts = port.rises;
  return true;
}

bool BeginGateChain() {
  PortCounting& port = PortState();
  port.chained = false;
  if (CountingWayOfPort() != CountingWay::kDriver) return false;
  BeginTimedCount();
  const uint64_t start_ns = NextReloadAfter(MonotonicNs());
  SleepUntilNs(start_ns);
  port.chained = ReadRiseCounts(port.chain_counts);
  EndTimedCount();
  port.chain_reading = port.last;
  port.chain_deadline_ns = start_ns;
  return port.chained;
}

bool CountChainedGate(PulsePair& counts) {
  PortCounting& port = PortState();
  if (!port.chained) return false;
  ++counting.driver_counts;
  const uint64_t start_ns = port.chain_deadline_ns;
  RiseCounts end{};
  // Readings on the way, as in a single count, so counters that do not follow the lines are
  // caught within the gate.
  BeginTimedCount();
  for (uint32_t reading = 1; port.chained && reading <= WINDOW_READINGS; ++reading) {
    SleepUntilNs(start_ns + CheckpointNs(reading));
    port.chained = ReadRiseCounts(end);
  }
  EndTimedCount();
  if (!port.chained) return false;

  const uint64_t window_ns = CheckpointNs(WINDOW_READINGS);
  const RiseCounts& start = port.chain_counts;
  const DriverPair rises{RisesOver(start.dsr, end.dsr), RisesOver(start.cts, end.cts)};
  counts = {CappedCount(rises.dsr), CappedCount(rises.cts), true};
  const double error_ns = WindowErrorNs(port.chain_reading, port.last, window_ns);
  // A reading that was not read as one may have put a change on the wrong side of its moment:
  // both gates beside it may be off.
  JudgeDriverCount(!port.chain_reading.as_one || end.doubtful != start.doubtful ||
                       WindowMayChangeCount(rises.dsr, error_ns) ||
                       WindowMayChangeCount(rises.cts, error_ns),
                   error_ns);
  port.chain_counts = end;
  port.chain_reading = port.last;
  port.chain_deadline_ns = start_ns + window_ns;
  return true;
}

DriverCountTally DriverCountsSoFar() {
  return {counting.driver_counts,
          counting.doubtful_counts +
              static_cast<uint32_t>(std::count_if(
                  counting.ports.begin(), counting.ports.end(),
                  [](const PortCounting& port) { return port.caught_on != nullptr; }))};
}

void NoteGateStart() { counting.gate_start_ns = MonotonicNs(); }
