// The counting of one port: which way its counts take, and the driver's way with its gate chain.
// The driver's counters (core/hw.h, ReadDriverCounters) hold every change of DSR and CTS that the
// serial driver's interrupt handler saw; a count by them reads counters and lines at a reload of
// the gate clock, once in each part of the window, and at its end (core/count_rule.h). The
// sampling loop is the sensor interface's (CountPulsesByLoop, core/sensor.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/count_rule.h"
#include "core/counting_choice.h"
#include "core/hw.h"

enum class CountingWay : uint8_t { kLoop, kDriver };

// Both inputs over one window; same_window says whether they were counted over the same one.
struct PulsePair {
  int16_t dsr;
  int16_t cts;
  bool same_window;
};

// The inputs' running rise counts at one moment, for measuring without a gate: the rises of DSR
// and CTS since the port's first such reading, with the time of the reading. The rises over any
// stretch are the differences of two readings, exact when their `doubtful` counts are equal.
struct RiseCounts {
  uint64_t time_ns;  // MonotonicNs (CLOCK_MONOTONIC) when the lines and counters were read
  uint64_t dsr;
  uint64_t cts;
  // Readings so far whose counters and lines disagreed or could not be read as one: a rise may
  // have been lost or added before them.
  uint64_t doubtful;
};

// The counts by the counters, and those of them said to be possibly off.
struct DriverCountTally {
  uint32_t counts;
  uint32_t doubtful;
};

class PortCounter {
 public:
  // The port at com_base (outside the port table: the loop), counted as choice says.
  PortCounter(uint16_t com_base, CountingChoice choice) : com_base_(com_base), choice_(choice) {}

  uint16_t com_base() const { return com_base_; }
  // The way its counts take, decided at the first use: the counters where the driver keeps them
  // (and the choice allows), until they are caught not following the lines.
  CountingWay Way();

  // Rises of both inputs over one window from the next reload of the gate clock after now, for
  // a gate started at gate_start_ns; the count is judged for the inputs the caller uses. The
  // port may go to the loop on the way.
  struct Rises {
    uint32_t dsr;
    uint32_t cts;
  };
  Rises CountByDriver(uint64_t gate_start_ns, bool dsr_used, bool cts_used);

  // False on the loop way, also once the counters have been caught not following the lines.
  bool ReadRiseCounts(RiseCounts& counts);

  // Gates one after the other without a gap: the first window begins at the reload after now,
  // each later one where the one before ended, every end on a deadline GATE_WINDOW_CLOCKS after
  // the last, so late wake-ups do not add up. False on the loop way.
  bool BeginGateChain(uint64_t gate_start_ns);
  // The chain's next gate: both inputs over its window, sleeping through it. False when the
  // counters failed in it: the gate has no counts, the chain is over and the port on the loop.
  bool CountChainedGate(PulsePair& counts);

  DriverCountTally Tally() const;
  // What the screen could not say, one line each, for after the end.
  std::vector<std::string> NotesAtEnd() const;

 private:
  // A reading of counters and lines, taken again until two in a row are the same.
  struct Reading {
    DriverCounters counters;
    ReadingTime time;
    bool available;  // the driver answered
    bool as_one;     // two reads in a row agreed
  };
  // The readings of a window that its counts are moved onto its deadlines by.
  struct WindowReadings {
    Reading start;
    Reading after_start;  // the first reading on the way
    Reading before_end;   // the last reading on the way
    Reading end;
    uint64_t start_ns;  // the deadlines
    uint64_t end_ns;
  };
  Reading ReadAsOne() const;
  template <typename OnTheWay>
  Reading TakeReading(uint64_t start_ns, uint32_t reading, OnTheWay on_the_way) const;
  // The running rise counts after one more reading.
  bool TakeRiseCounts(const Reading& reading, RiseCounts& counts);
  const char* InputNotFollowed(const Reading& from, const Reading& to) const;
  static DeadlineCount OnDeadlines(InputReading (*input)(const DriverCounters&), uint32_t rises,
                                   const WindowReadings& window);
  void SendToLoop(const char* input);
  void Judge(bool doubtful, const WindowReadings& window);

  uint16_t com_base_;
  CountingChoice choice_;
  bool decided_ = false;
  CountingWay way_ = CountingWay::kLoop;
  bool no_counters_ = false;  // the driver keeps none: the loop by necessity
  // The counters did not follow the lines: the input and the count at which it was seen.
  const char* caught_on_ = nullptr;
  uint32_t caught_at_count_ = 0;
  // The running rise counts.
  bool running_ = false;
  Reading last_{};
  RiseCounts rises_{};
  // The gate chain: where its next gate begins, in the running counts and on the clock.
  bool chained_ = false;
  RiseCounts chain_counts_{};
  Reading chain_reading_{};
  uint64_t chain_deadline_ns_ = 0;
  // The counts by the counters, and those that may be off.
  uint32_t driver_counts_ = 0;
  uint32_t doubtful_counts_ = 0;
  double worst_window_error_us_ = 0;
};
