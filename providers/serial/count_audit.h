// Whether a count can be trusted. The samples of a count see the inputs only as often as the
// counting loop runs; the serial driver's interrupt handler sees every change of DSR and CTS and
// counts it (TIOCGICOUNT). Per count, the changes that the samples saw are compared with those
// the driver counted over the same window, and every reload of the gate clock between two reads
// of the timer is checked to have been seen by the loop. Neither changes a count.
//
// The rule: a change that the samples missed always comes with its way back (a sample sees only
// the level), so missed changes come in pairs, one rise each: the samples of an input missed
// (driver changes - sampled changes) / 2 rises, rounded down. A single extra change is one at an
// edge of the window, between the driver's reading and the first or the last sample, and no miss.
// An input whose changes the samples saw while the driver counted none is one the driver does not
// count; it gives no verdict. One whose driver counted some, but more than one fewer than the
// samples saw, loses changes: that count cannot be checked. A count whose samples saw COUNT_LIMIT
// rises is capped there and right, however many more they missed.
#pragma once

#include <cstdint>
#include <optional>

#include "providers/serial/modem_device.h"

struct CountFindings {
  uint32_t counts = 0;
  uint32_t short_counts = 0;       // counts whose samples missed rises of DSR or CTS
  uint32_t largest_shortfall = 0;  // the most rises one count's samples missed on one input
  uint32_t overlong_counts = 0;    // counts in which a reload of the gate clock went unseen
  // Counts whose driver counted fewer changes than the samples saw: a driver that loses changes
  // at this rate cannot vouch for the samples.
  uint32_t unchecked_counts = 0;
  bool uncounted = false;  // a count had no driver counters to compare with
};

// The last count, for a port check.
struct CountWindow {
  uint64_t samples = 0;               // status reads, the reference sample among them
  LineChanges seen;                   // changes between consecutive samples
  std::optional<LineChanges> driver;  // the driver's changes over the window
  uint32_t missed_reloads = 0;
};

class CountAudit {
 public:
  // Interrupts disabled: a count begins; its window begins at the first reload the timer reads
  // show (a rise of the phase bit 0x80).
  void Begin();
  bool Counting() const { return counting_; }
  // A read of timer channel 0 in a count: the byte, and the cycles begun by then.
  void TimerRead(uint8_t value, uint64_t cycles);
  // Before the count's first status read, the reference sample: the driver's counters then.
  bool WantsStartCounters() const { return counting_ && window_.samples == 0; }
  void StartCounters(std::optional<LineChanges> counters) { start_ = counters; }
  // A read of the modem status register in a count.
  void StatusRead(uint8_t status);
  // Interrupts enabled again: the driver's counters now. A count of no port is no count.
  void End(std::optional<LineChanges> counters);
  // A road out of the program from inside a count: that count is not judged.
  void Abandon() { counting_ = false; }

  const CountFindings& findings() const { return findings_; }
  const CountWindow& last_window() const { return window_; }

 private:
  bool counting_ = false;
  bool synchronised_ = false;
  uint64_t timer_reads_ = 0;
  uint8_t phase_ = 0;
  uint64_t cycles_ = 0;
  uint8_t lines_ = 0;
  std::optional<LineChanges> start_;
  CountWindow window_;
  CountFindings findings_;
};
