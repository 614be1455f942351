#include "core/port_counter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pc_facts/pc_io_map.h"

namespace {

// Readings of counters and lines taken one after the other until two in a row are the same, so
// that no change fell between the read of the counters and that of the lines.
constexpr int MOST_READS = 8;

InputReading Dsr(const DriverCounters& counters) {
  return {counters.dsr_changes, (counters.modem_status & UART_MSR_DSR) != 0};
}
InputReading Cts(const DriverCounters& counters) {
  return {counters.cts_changes, (counters.modem_status & UART_MSR_CTS) != 0};
}

uint64_t MidpointNs(const ReadingTime& time) {
  return time.earliest_ns + (time.latest_ns - time.earliest_ns) / 2;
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

// The readings on the way only need to lie in their parts; the last ends the window. Each
// reading of the spin before the end goes to on_the_way, to be checked as the others are: they
// see the lines at every moment of its stretch, so counters that lose changes cannot pass them.
template <typename OnTheWay>
PortCounter::Reading PortCounter::TakeReading(uint64_t start_ns, uint32_t reading,
                                              OnTheWay on_the_way) const {
  const uint64_t deadline_ns = start_ns + CheckpointNs(reading);
  if (reading < WINDOW_READINGS) {
    SleepUntilNs(deadline_ns);
    return ReadAsOne();
  }
  // Read over and over from the last stretch before the deadline until a reading comes after
  // it: the first call into a driver after a sleep is slow, but readings in a row are a
  // microsecond apart. The last before and the first after, read as one and the same, hold
  // throughout from one to the other, the deadline among their times.
  SleepBeforeNs(deadline_ns);
  Reading before{};
  for (;;) {
    Reading next = ReadAsOne();
    if (!next.available || next.time.earliest_ns >= deadline_ns) {
      if (before.as_one && next.as_one && before.counters == next.counters) {
        next.time.earliest_ns = before.time.earliest_ns;
      }
      return next;
    }
    on_the_way(next);
    before = next;
  }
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

// One input's rises over a window, moved onto its deadlines, with the rate beside each end taken
// from the reading next to it.
DeadlineCount PortCounter::OnDeadlines(InputReading (*input)(const DriverCounters&), uint32_t rises,
                                       const WindowReadings& window) {
  const auto rate = [input](const Reading& from, const Reading& to) {
    return RateBeside{RisesBetween(input(from.counters), input(to.counters)).rises,
                      MidpointNs(to.time) - MidpointNs(from.time)};
  };
  return CountOnDeadlines(rises, OffsetFromDeadline(window.start.time, window.start_ns),
                          rate(window.start, window.after_start),
                          OffsetFromDeadline(window.end.time, window.end_ns),
                          rate(window.before_end, window.end));
}

void PortCounter::SendToLoop(const char* input) {
  way_ = CountingWay::kLoop;
  caught_on_ = input;
  caught_at_count_ = driver_counts_;
  running_ = false;
}

// A count by the counters that may be off, said so once the count is over: the counters or lines
// of a reading disagreed, or its ends could not be moved onto the deadlines for an input the
// caller uses. How far its window lay from the gate's length goes into the note.
void PortCounter::Judge(bool doubtful, const WindowReadings& window) {
  if (!doubtful) return;
  ++doubtful_counts_;
  const EndOffset start = OffsetFromDeadline(window.start.time, window.start_ns);
  const EndOffset end = OffsetFromDeadline(window.end.time, window.end_ns);
  const double off_ns = std::abs(end.late_ns - start.late_ns) + start.spread_ns + end.spread_ns;
  worst_window_error_us_ = std::max(worst_window_error_us_, off_ns / 1000);
}

PortCounter::Rises PortCounter::CountByDriver(uint64_t gate_start_ns, bool dsr_used,
                                              bool cts_used) {
  ++driver_counts_;
  BeginTimedCount();
  SleepUntilNs(NextReloadAfter(gate_start_ns, MonotonicNs()));
  WindowReadings window{};
  window.start = ReadAsOne();
  // The window begins at the moment its first reading stands for, however late the wake-up after
  // the reload came: a count is the rises over the window's length, so only its end, that length
  // later, is woken for exactly.
  window.start_ns = MidpointNs(window.start.time);
  const uint64_t start_ns = window.start_ns;
  window.end_ns = start_ns + CheckpointNs(WINDOW_READINGS);
  Reading last = window.start;
  bool as_one = window.start.as_one;
  const char* not_followed = window.start.available ? nullptr : "DSR and CTS";
  const auto check = [this, &last, &not_followed](const Reading& next) {
    if (not_followed == nullptr) not_followed = InputNotFollowed(last, next);
    last = next;
  };
  // The window runs to its end whatever is found on the way, so the cycle keeps its time.
  for (uint32_t reading = 1; reading <= WINDOW_READINGS; ++reading) {
    const Reading next = TakeReading(start_ns, reading, check);
    check(next);
    as_one = as_one && next.as_one;
    if (reading == 1) window.after_start = next;
    if (reading == WINDOW_READINGS - 1) window.before_end = next;
  }
  EndTimedCount();
  window.end = last;

  const DeadlineCount dsr =
      OnDeadlines(Dsr, RisesBetween(Dsr(window.start.counters), Dsr(last.counters)).rises, window);
  const DeadlineCount cts =
      OnDeadlines(Cts, RisesBetween(Cts(window.start.counters), Cts(last.counters)).rises, window);
  // A count whose counters did not follow the lines is said to be wrong by the note of its port,
  // which goes to the loop unless SENSORKIT_COUNTING=driver keeps it on the counters.
  if (not_followed != nullptr && choice_ != CountingChoice::kDriver) {
    SendToLoop(not_followed);
  } else {
    Judge(not_followed != nullptr || !as_one || (dsr_used && dsr.doubtful) ||
              (cts_used && cts.doubtful),
          window);
  }
  return {dsr.rises, cts.rises};
}

bool PortCounter::ReadRiseCounts(RiseCounts& counts) {
  if (Way() != CountingWay::kDriver) return false;
  return TakeRiseCounts(ReadAsOne(), counts);
}

bool PortCounter::TakeRiseCounts(const Reading& reading, RiseCounts& counts) {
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
  rises_.time_ns = MidpointNs(reading.time);
  last_ = reading;
  counts = rises_;
  return true;
}

bool PortCounter::BeginGateChain(uint64_t gate_start_ns) {
  chained_ = false;
  if (Way() != CountingWay::kDriver) return false;
  BeginTimedCount();
  SleepUntilNs(NextReloadAfter(gate_start_ns, MonotonicNs()));
  chained_ = ReadRiseCounts(chain_counts_);
  EndTimedCount();
  chain_reading_ = last_;
  chain_deadline_ns_ = MidpointNs(last_.time);  // as in a single count
  return chained_;
}

bool PortCounter::CountChainedGate(PulsePair& counts) {
  if (!chained_) return false;
  ++driver_counts_;
  WindowReadings window{};
  window.start = chain_reading_;
  window.start_ns = chain_deadline_ns_;
  window.end_ns = chain_deadline_ns_ + CheckpointNs(WINDOW_READINGS);
  RiseCounts end{};
  // Readings on the way, as in a single count, so counters that do not follow the lines are
  // caught within the gate.
  const auto take = [this, &end](const Reading& next) {
    chained_ = chained_ && TakeRiseCounts(next, end);
  };
  BeginTimedCount();
  for (uint32_t reading = 1; chained_ && reading <= WINDOW_READINGS; ++reading) {
    take(TakeReading(window.start_ns, reading, take));
    if (reading == 1) window.after_start = last_;
    if (reading == WINDOW_READINGS - 1) window.before_end = last_;
  }
  EndTimedCount();
  if (!chained_) return false;
  window.end = last_;

  const RiseCounts& start = chain_counts_;
  const DeadlineCount dsr = OnDeadlines(Dsr, RisesOver(start.dsr, end.dsr), window);
  const DeadlineCount cts = OnDeadlines(Cts, RisesOver(start.cts, end.cts), window);
  counts = {CappedCount(dsr.rises), CappedCount(cts.rises), true};
  // A reading that was not read as one may have put a change on the wrong side of its moment:
  // both gates beside it may be off.
  Judge(!chain_reading_.as_one || end.doubtful != start.doubtful || dsr.doubtful || cts.doubtful,
        window);
  chain_counts_ = end;
  chain_reading_ = last_;
  chain_deadline_ns_ = window.end_ns;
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
