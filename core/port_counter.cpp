#include "core/port_counter.h"

#include <algorithm>
#include <cstdio>

#include "pc_facts/pc_io_map.h"

namespace {

// Readings of counters and lines taken one after the other until two in a row are the same, so
// that no change fell between the read of the counters and that of the lines.
constexpr int MOST_READS = 8;

InputReading Dsr(const DriverCounters& counters) {
  return {counters.dsr_changes, (counters.modem_status & MSR_DSR) != 0};
}
InputReading Cts(const DriverCounters& counters) {
  return {counters.cts_changes, (counters.modem_status & MSR_CTS) != 0};
}

// The readings on the way only need to lie in their tenths; the last ends the window.
void WakeForReading(uint64_t start_ns, uint32_t reading) {
  const uint64_t deadline_ns = start_ns + CheckpointNs(reading);
  if (reading == WINDOW_READINGS) {
    WakeAtNs(deadline_ns);
  } else {
    SleepUntilNs(deadline_ns);
  }
}

}  // namespace

CountingWay PortCounter::Way() {
  if (decided_) return way_;
  decided_ = true;
  if (ComIndexOfPort(com_base_) < 0 || choice_ == CountingChoice::kLoop) return way_;
  DriverCounters counters;
  if (ReadDriverCounters(com_base_, counters)) {
    way_ = CountingWay::kDriver;
  } else {
    no_counters_ = true;
  }
  return way_;
}

PortCounter::Reading PortCounter::ReadAsOne() const {
  Reading reading{};
  const uint64_t first_ns = MonotonicNs();
  DriverCounters previous;
  reading.available = ReadDriverCounters(com_base_, previous);
  uint64_t previous_end_ns = MonotonicNs();
  for (int read = 1; reading.available && read < MOST_READS; ++read) {
    const uint64_t start_ns = MonotonicNs();
    DriverCounters again;
    if (!ReadDriverCounters(com_base_, again)) {
      reading.available = false;
      break;
    }
    if (again == previous) {
      // Nothing changed between the moments the two reads were taken.
      reading.as_one = true;
      reading.time = {previous_end_ns, start_ns, true};
      break;
    }
    previous = again;
    previous_end_ns = MonotonicNs();
  }
  reading.counters = previous;
  if (!reading.as_one) reading.time = {first_ns, MonotonicNs(), false};
  return reading;
}

// The input whose counter did not follow its line between two readings, or nullptr. Two readings
// that were not each read as one prove nothing.
const char* PortCounter::InputNotFollowed(const Reading& from, const Reading& to) const {
  if (!to.available) return "DSR and CTS";
  if (!from.as_one || !to.as_one) return nullptr;
  if (!RisesBetween(Dsr(from.counters), Dsr(to.counters)).agree) return "DSR";
  if (!RisesBetween(Cts(from.counters), Cts(to.counters)).agree) return "CTS";
  return nullptr;
}

void PortCounter::SendToLoop(const char* input) {
  way_ = CountingWay::kLoop;
  caught_on_ = input;
  caught_at_count_ = driver_counts_;
  running_ = false;
}

// A count by the counters that may be off, said so once the count is over: the counters or lines
// of a reading disagreed, or the window's error may have changed a count the caller uses.
void PortCounter::Judge(bool doubtful, double error_ns) {
  if (!doubtful) return;
  ++doubtful_counts_;
  worst_window_error_us_ = std::max(worst_window_error_us_, error_ns / 1000);
}

PortCounter::Rises PortCounter::CountByDriver(uint64_t gate_start_ns, bool dsr_used,
                                              bool cts_used) {
  ++driver_counts_;
  BeginTimedCount();
  // Both ends on deadlines from the same reload: wake-ups that come late by about as much
  // leave the window's length as it should be.
  const uint64_t start_ns = NextReloadAfter(gate_start_ns, MonotonicNs());
  WakeAtNs(start_ns);
  const Reading first = ReadAsOne();
  Reading last = first;
  bool as_one = first.as_one;
  const char* not_followed = first.available ? nullptr : "DSR and CTS";
  // The window runs to its end whatever is found on the way, so the cycle keeps its time.
  for (uint32_t reading = 1; reading <= WINDOW_READINGS; ++reading) {
    WakeForReading(start_ns, reading);
    const Reading next = ReadAsOne();
    if (not_followed == nullptr) not_followed = InputNotFollowed(last, next);
    as_one = as_one && next.as_one;
    last = next;
  }
  EndTimedCount();

  const Rises rises{RisesBetween(Dsr(first.counters), Dsr(last.counters)).rises,
                    RisesBetween(Cts(first.counters), Cts(last.counters)).rises};
  const double error_ns = WindowErrorNs(first.time, last.time, PitClocksToNs(GATE_WINDOW_CLOCKS));
  const bool window_may_change_count = (dsr_used && WindowMayChangeCount(rises.dsr, error_ns)) ||
                                       (cts_used && WindowMayChangeCount(rises.cts, error_ns));
  // A count whose counters did not follow the lines is said to be wrong by the note of its port,
  // which goes to the loop unless SENSORKIT_COUNTING=driver keeps it on the counters.
  if (not_followed != nullptr && choice_ != CountingChoice::kDriver) {
    SendToLoop(not_followed);
  } else {
    Judge(not_followed != nullptr || !as_one || window_may_change_count, error_ns);
  }
  return rises;
}

bool PortCounter::ReadRiseCounts(RiseCounts& counts) {
  if (Way() != CountingWay::kDriver) return false;
  const Reading reading = ReadAsOne();
  if (!running_) {
    if (!reading.available) {
      SendToLoop("DSR and CTS");
      return false;
    }
    running_ = true;
    rises_ = {};
  } else {
    if (const char* input = InputNotFollowed(last_, reading)) {
      if (choice_ != CountingChoice::kDriver) {
        SendToLoop(input);
        return false;
      }
      ++rises_.doubtful;
    }
    rises_.dsr += RisesBetween(Dsr(last_.counters), Dsr(reading.counters)).rises;
    rises_.cts += RisesBetween(Cts(last_.counters), Cts(reading.counters)).rises;
  }
  if (!reading.as_one) ++rises_.doubtful;
  rises_.time_ns =
      reading.time.earliest_ns + (reading.time.latest_ns - reading.time.earliest_ns) / 2;
  last_ = reading;
  counts = rises_;
  return true;
}

bool PortCounter::BeginGateChain(uint64_t gate_start_ns) {
  chained_ = false;
  if (Way() != CountingWay::kDriver) return false;
  BeginTimedCount();
  const uint64_t start_ns = NextReloadAfter(gate_start_ns, MonotonicNs());
  WakeAtNs(start_ns);
  chained_ = ReadRiseCounts(chain_counts_);
  EndTimedCount();
  chain_reading_ = last_;
  chain_deadline_ns_ = start_ns;
  return chained_;
}

bool PortCounter::CountChainedGate(PulsePair& counts) {
  if (!chained_) return false;
  ++driver_counts_;
  const uint64_t start_ns = chain_deadline_ns_;
  RiseCounts end{};
  // Readings on the way, as in a single count, so counters that do not follow the lines are
  // caught within the gate.
  BeginTimedCount();
  for (uint32_t reading = 1; chained_ && reading <= WINDOW_READINGS; ++reading) {
    WakeForReading(start_ns, reading);
    chained_ = ReadRiseCounts(end);
  }
  EndTimedCount();
  if (!chained_) return false;

  const uint64_t window_ns = CheckpointNs(WINDOW_READINGS);
  const RiseCounts& start = chain_counts_;
  const Rises rises{RisesOver(start.dsr, end.dsr), RisesOver(start.cts, end.cts)};
  counts = {CappedCount(rises.dsr), CappedCount(rises.cts), true};
  const double error_ns = WindowErrorNs(chain_reading_.time, last_.time, window_ns);
  // A reading that was not read as one may have put a change on the wrong side of its moment:
  // both gates beside it may be off.
  Judge(!chain_reading_.as_one || end.doubtful != start.doubtful ||
            WindowMayChangeCount(rises.dsr, error_ns) || WindowMayChangeCount(rises.cts, error_ns),
        error_ns);
  chain_counts_ = end;
  chain_reading_ = last_;
  chain_deadline_ns_ = start_ns + window_ns;
  return true;
}

DriverCountTally PortCounter::Tally() const {
  return {driver_counts_, doubtful_counts_ + (caught_on_ != nullptr ? 1u : 0u)};
}

std::vector<std::string> PortCounter::NotesAtEnd() const {
  std::vector<std::string> notes;
  const int index = ComIndexOfPort(com_base_);
  const std::string name = "COM" + std::to_string(index + 1);
  if (no_counters_) {
    notes.push_back(
        name +
        " was counted by the sampling loop: its serial driver keeps no counters of "
        "DSR and CTS changes" +
        (choice_ == CountingChoice::kDriver ? ", which SENSORKIT_COUNTING=driver asks for." : "."));
  }
  if (caught_on_ != nullptr) {
    notes.push_back(name + ": the serial driver's counters did not follow the " + caught_on_ +
                    " line in count " + std::to_string(caught_at_count_) +
                    ", which may be wrong; the counts after it used the sampling loop.");
  }
  if (doubtful_counts_ > 0) {
    char worst[32];
    std::snprintf(worst, sizeof worst, "%.0f", worst_window_error_us_);
    notes.push_back(std::to_string(doubtful_counts_) + " of " + std::to_string(driver_counts_) +
                    " counts by the driver's counters may be off by one or more: their windows "
                    "were off by up to " +
                    worst +
                    " us, or their counters and lines disagreed or could not be read as one.");
  }
  return notes;
}
