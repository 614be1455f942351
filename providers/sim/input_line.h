// One modem status input over time: its level, when it next changes, and what changed since it
// was last brought up to date. Between changes a look at the line is one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "providers/sim/waveform.h"

namespace sim {

class InputLine {
 public:
  struct Changes {
    bool changed = false;  // at least one edge
    bool fell = false;     // at least one change from on to off
    uint64_t edges = 0;    // changes either way
  };

  // Brings the line to now; returns the edges since the previous call.
  Changes Advance(uint64_t now);
  // From now on the line follows waveform; returns the edges up to and including now.
  Changes Drive(const Waveform& waveform, uint64_t now);

  bool on() const { return on_; }
  uint64_t next_change() const { return next_change_; }

 private:
  double PhaseAt(uint64_t now) const;
  void FindNextSquareEdge(uint64_t now);

  bool on_ = false;
  uint64_t next_change_ = UINT64_MAX;

  bool square_ = false;
  double hertz_ = 0;
  double phase_ = 0;  // in cycles at phase_ns_; held while no square wave runs
  uint64_t phase_ns_ = 0;
  int64_t half_cycle_ = 0;  // floor(2 * phase): on in the odd ones

  std::vector<uint64_t> toggles_;
  size_t next_toggle_ = 0;
};

}  // namespace sim
