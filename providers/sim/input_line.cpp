/*
 * Follows a line through a constant level, a square wave or a list of toggle times. Drive first
 * brings the old waveform up to now, then installs the new one; Advance counts the edges passed
 * since the last call and sets next_change_ again. Calls before that time return no changes.
 */
#include "providers/sim/input_line.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

InputLine::Changes Merge(InputLine::Changes a, InputLine::Changes b) {
  return {a.changed || b.changed, a.fell || b.fell, a.edges + b.edges};
}

InputLine::Changes Step(bool before, bool after) {
  return {before != after, before && !after, before != after ? 1u : 0u};
}

}  // namespace

// A clock set back (a test switching clocks) holds the phase instead of running it backwards.
double InputLine::PhaseAt(uint64_t now) const {
  return phase_ + hertz_ * static_cast<double>(now > phase_ns_ ? now - phase_ns_ : 0) * 1e-9;
}

void InputLine::FindNextSquareEdge(uint64_t now) {
  const double edge = static_cast<double>(phase_ns_) +
                      (static_cast<double>(half_cycle_ + 1) * 0.5 - phase_) / hertz_ * 1e9;
  // At least now + 1, so an edge that rounding puts at or before now cannot leave next_change_ in
  // the past. From phase 0 at 2 Hz the edge is at 250,000,000 ns.
  next_change_ = std::max(static_cast<uint64_t>(std::ceil(edge)), now + 1);
}

InputLine::Changes InputLine::Advance(uint64_t now) {
  if (now < next_change_) return {};
  Changes changes;
  if (square_) {
    const auto half = static_cast<int64_t>(std::floor(2 * PhaseAt(now)));
    // Rounding can put the computed edge a hair early; the next look then finds it.
    if (half > half_cycle_) {
      const bool was_on = on_;
      on_ = half % 2 != 0;
      // Two or more edges always include a fall, even when the level ends as it began: from half
      // cycle 0 to 2 the line went on and off again.
      changes = {true, half - half_cycle_ >= 2 || (was_on && !on_),
                 static_cast<uint64_t>(half - half_cycle_)};
      half_cycle_ = half;
    }
    FindNextSquareEdge(now);
    return changes;
  }
  for (; next_toggle_ < toggles_.size() && toggles_[next_toggle_] <= now; ++next_toggle_) {
    changes = Merge(changes, Step(on_, !on_));
    on_ = !on_;
  }
  next_change_ = next_toggle_ < toggles_.size() ? toggles_[next_toggle_] : UINT64_MAX;
  return changes;
}

InputLine::Changes InputLine::Drive(const Waveform& waveform, uint64_t now) {
  const Changes before = Advance(now);
  const bool was_on = on_;
  // Must come before phase_ns_ and hertz_ change, as PhaseAt counts from the old ones. A new
  // square wave then carries on from this phase.
  if (square_) phase_ = PhaseAt(now);
  phase_ns_ = now;
  square_ = false;
  toggles_.clear();
  next_toggle_ = 0;
  next_change_ = UINT64_MAX;

  if (const auto* level = std::get_if<Level>(&waveform)) {
    on_ = level->on;
  } else if (const auto* wave = std::get_if<SquareWave>(&waveform)) {
    on_ = false;
    if (wave->hertz > 0) {
      square_ = true;
      hertz_ = wave->hertz;
      half_cycle_ = static_cast<int64_t>(std::floor(2 * phase_));
      on_ = half_cycle_ % 2 != 0;
      FindNextSquareEdge(now);
    }
  } else {
    const auto& toggles = std::get<Toggles>(waveform);
    on_ = toggles.initially_on;
    toggles_ = toggles.at_ns;
    std::sort(toggles_.begin(), toggles_.end());
    for (; next_toggle_ < toggles_.size() && toggles_[next_toggle_] <= now; ++next_toggle_) {
      // Toggles already past only set the starting level; Drive reports at most one edge for the
      // switch itself.
      on_ = !on_;
    }
    if (next_toggle_ < toggles_.size()) next_change_ = toggles_[next_toggle_];
  }
  return Merge(before, Step(was_on, on_));
}

}  // namespace sim
