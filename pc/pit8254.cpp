/*
 * Works out a counter's state at a given time from a few stored numbers instead of stepping it
 * clock by clock. Write, CyclesBegun and ReadCounterAnew turn nanoseconds into an input clock
 * index and call ApplyPendingCount before anything else, because the arithmetic after it relies on
 * a due reload having been taken over. Times must not run backwards between calls: distances from
 * cycle_start_ are unsigned and would wrap.
 */
#include "pc/pit8254.h"

#include <algorithm>

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;

uint32_t HighHalf(uint32_t period) { return (period + 1) / 2; }

}  // namespace

// Split at whole seconds so that the products stay far inside 64 bits.
uint64_t PitClockAt(uint64_t ns) {
  return ns / NS_PER_SECOND * PIT_INPUT_HZ + ns % NS_PER_SECOND * PIT_INPUT_HZ / NS_PER_SECOND;
}

uint64_t PitClockStart(uint64_t clock) {
  const uint64_t rest = clock % PIT_INPUT_HZ;
  // Rounded up, which gives the first whole nanosecond at which PitClockAt returns this index.
  return clock / PIT_INPUT_HZ * NS_PER_SECOND +
         (rest * NS_PER_SECOND + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
}

bool Pit8254::Write(uint16_t port, uint8_t value, uint64_t now_ns) {
  if (port != PIT_CHANNEL0_PORT && port != PIT_CONTROL_PORT) return false;
  const uint64_t clock = PitClockAt(now_ns);
  ApplyPendingCount(clock);
  // A write can change what the next read gives, so the held byte is dropped: no time is below 0,
  // and ReadCounter computes anew.
  held_byte_until_ = 0;
  if (port == PIT_CONTROL_PORT) return WriteControl(value, clock);
  WriteCount(value, clock);
  return false;
}

bool Pit8254::WriteControl(uint8_t value, uint64_t clock) {
  if (PitChannelOf(value) != 0) return false;  // channels 1 and 2, and the read-back command
  const uint8_t access = PitAccessOf(value);
  if (access == PIT_ACCESS_LATCH) {
    // A second latch before the first is read out is ignored.
    if (!latched_) latch_ = Encoded(At(clock).count);
    latched_ = true;
    return false;
  }
  // Both lines need the old mode, period and running_, so they come before the changes below. The
  // count reached here is what At gives until a new one loads.
  held_count_ = At(clock).count;
  cycles_before_ = BegunAt(clock);
  running_ = false;
  mode_ = PitModeOf(value);
  access_ = static_cast<PitAccess>(access);
  bcd_ = PitBcdOf(value);
  written_ = 0;
  pending_ = 0;
  low_byte_written_ = false;
  msb_read_next_ = false;
  latched_ = false;
  return true;
}

void Pit8254::WriteCount(uint8_t value, uint64_t clock) {
  switch (access_) {
    case PitAccess::kLsb: return TakeCount(value, clock);
    case PitAccess::kMsb: return TakeCount(uint32_t{value} << 8, clock);
    case PitAccess::kLsbMsb:
      low_byte_written_ = !low_byte_written_;
      if (low_byte_written_) {
        low_byte_ = value;
        return;
      }
      return TakeCount(uint32_t{value} << 8 | low_byte_, clock);
  }
}

void Pit8254::TakeCount(uint32_t raw, uint64_t clock) {
  uint32_t count = raw;
  if (bcd_) {
    // Each four bits are one decimal digit: raw 0x1234 becomes 1234.
    count = (raw >> 12 & 15) * 1000 + (raw >> 8 & 15) * 100 + (raw >> 4 & 15) * 10 + (raw & 15);
  }
  if (count == 0) count = bcd_ ? 10000 : 65536;
  written_ = count;
  if (mode_ != PIT_MODE_RATE_GENERATOR && mode_ != PIT_MODE_SQUARE_WAVE) {
    held_count_ = count;
    return;
  }
  if (!running_) {
    // The first count after a control word loads at the next clock.
    running_ = true;
    load_clock_ = clock + 1;
    cycle_start_ = load_clock_;
    offset_ = 0;
    period_ = count;
    return;
  }
  // A further count may come before the first has loaded. InCycle needs a clock not before
  // cycle_start_, so the position is then taken at load_clock_.
  const uint64_t from = std::max(clock, load_clock_);
  const Position now = InCycle(from);
  pending_ = count;
  pending_clock_ = from + now.clocks_left;
  // In mode 3 clocks_left runs to the end of the half-cycle, so a count written in the first half
  // takes over where the second half begins.
  pending_second_half_ = mode_ == PIT_MODE_SQUARE_WAVE && now.first_half;
}

void Pit8254::ApplyPendingCount(uint64_t clock) {
  if (pending_ == 0 || clock < pending_clock_) return;
  // Counts whole cycles of the old period, so it must precede the change of period_. A cycle cut
  // at its half is not counted twice: with period 10 replaced by 4 after 5 clocks, 5 / 10 adds 0,
  // and BegunAt then adds (0 + 2) / 4 + 1 = 1.
  cycles_before_ += (pending_clock_ - cycle_start_ + offset_) / period_;
  period_ = pending_;
  cycle_start_ = pending_clock_;
  offset_ = pending_second_half_ ? HighHalf(period_) : 0;
  pending_ = 0;
}

Pit8254::Position Pit8254::At(uint64_t clock) const {
  if (!running_) return {held_count_, kNever, true};
  if (clock < load_clock_) return {held_count_, load_clock_ - clock, true};
  return InCycle(clock);
}

uint64_t Pit8254::BegunAt(uint64_t clock) const {
  if (!running_ || clock < load_clock_) return cycles_before_;
  return cycles_before_ + (clock - cycle_start_ + offset_) / period_ + 1;
}

uint64_t Pit8254::CyclesBegun(uint64_t now_ns) {
  const uint64_t clock = PitClockAt(now_ns);
  ApplyPendingCount(clock);
  return BegunAt(clock);
}

Pit8254::Position Pit8254::InCycle(uint64_t clock) const {
  const uint64_t e = (clock - cycle_start_ + offset_) % period_;
  const uint32_t pos = static_cast<uint32_t>(e);
  if (mode_ == PIT_MODE_RATE_GENERATOR) return {period_ - pos, period_ - pos, true};
  // Mode 3 counts down by two through each half; an odd count gives the first half one clock more.
  const uint32_t high = HighHalf(period_);
  const uint32_t even = period_ & ~1u;
  // With period 5, high is 3 and even is 4: the first half shows 4, 2, 0 and the second 4, 2.
  if (pos < high) return {even - 2 * pos, high - pos, true};
  return {even - 2 * (pos - high), period_ - pos, false};
}

uint16_t Pit8254::Encoded(uint32_t count) const {
  if (!bcd_) return static_cast<uint16_t>(count);
  // 10000 has no four-digit form and reads as 0000, just as 65536 becomes 0 in the cast above.
  const uint32_t c = count % 10000;
  return static_cast<uint16_t>(c / 1000 << 12 | c / 100 % 10 << 8 | c / 10 % 10 << 4 | c % 10);
}

uint8_t Pit8254::ReadCounterAnew(uint64_t now_ns) {
  const uint64_t clock = PitClockAt(now_ns);
  ApplyPendingCount(clock);
  const Position now = At(clock);
  const uint16_t value = latched_ ? latch_ : Encoded(now.count);
  const uint8_t low = static_cast<uint8_t>(value);
  const uint8_t high = static_cast<uint8_t>(value >> 8);
  if (access_ == PitAccess::kLsbMsb) {
    // The flag is turned before use, so true means that this read gives the low byte. The latch is
    // released after the high byte, which keeps both bytes from one count. held_byte_until_ stays
    // 0 in this access mode, so no read skips its turn.
    msb_read_next_ = !msb_read_next_;
    if (!msb_read_next_) latched_ = false;
    return msb_read_next_ ? low : high;
  }
  if (latched_) {
    latched_ = false;
    return access_ == PitAccess::kMsb ? high : low;
  }
  // The byte stays until the count crosses into the next byte value (or digit pair in BCD), or a
  // reload or load comes first.
  held_byte_ = access_ == PitAccess::kMsb ? high : low;
  const uint32_t unit = access_ == PitAccess::kMsb ? (bcd_ ? 100 : 256) : 1;
  const uint32_t step = mode_ == PIT_MODE_SQUARE_WAVE ? 2 : 1;
  if (now.clocks_left == kNever) {
    held_byte_until_ = kNever;
  } else {
    // For the high byte of count 4660 (0x1234) in mode 3, 4660 % 256 is 52, and 52 / 2 + 1 gives
    // 27 clocks: after 26 the count is 0x1200, after 27 it is 0x11FE.
    const uint64_t stable = std::min<uint64_t>(now.clocks_left, now.count % unit / step + 1);
    held_byte_until_ = PitClockStart(clock + stable);
  }
  return held_byte_;
}

PitSetting Pit8254::Setting() const {
  // written_ is tested rather than period_, so a standard count still waiting for its reload
  // already qualifies.
  const bool standard = mode_ == PIT_MODE_SQUARE_WAVE && access_ == PitAccess::kLsbMsb && !bcd_ &&
                        running_ && written_ == 65536 && !low_byte_written_;
  return {mode_, access_, bcd_, written_, standard};
}
