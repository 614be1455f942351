// Channel 0 of an 8254 interval timer in software, on the time of the kit's clock: the control
// word with the latch command, LSB-only, MSB-only and LSB-then-MSB loading and reading, binary and
// BCD counts, mode 2 (rate generator) and mode 3 (square wave). A count written while one runs
// takes effect at the next reload; a count of 0 means 65,536 (10,000 in BCD). Modes 0, 1, 4 and 5
// are accepted, but the counter then holds the count written to it.
#pragma once

#include <cstdint>

#include "pc_facts/pc_io_map.h"

// The input clock: the index of the clock period running at time ns, and the time at which the
// period with that index begins.
uint64_t PitClockAt(uint64_t ns);
uint64_t PitClockStart(uint64_t clock);

enum class PitAccess : uint8_t {
  kLsb = PIT_ACCESS_LSB,
  kMsb = PIT_ACCESS_MSB,
  kLsbMsb = PIT_ACCESS_LSB_MSB
};

struct PitSetting {
  uint8_t mode;  // 0 to 5 (6 and 7 are taken as 2 and 3)
  PitAccess access;
  bool bcd;
  // The count last written whole, which the counter runs with from its next reload; 0 while the
  // counter waits for a count after a control word.
  uint32_t count;
  // Mode 3, binary, LSB then MSB, 65,536 clocks and running: the PC's standard setting.
  bool standard;
};

class Pit8254 {
 public:
  // At power-on the channel runs in the standard setting.
  constexpr Pit8254() = default;

  // Ports 0x40 to 0x43. Channels 1 and 2 and the write-only control port read OPEN_BUS_BYTE.
  static bool Decodes(uint16_t port) {
    return port >= PIT_CHANNEL0_PORT && port <= PIT_CONTROL_PORT;
  }
  uint8_t Read(uint16_t port, uint64_t now_ns) {
    return port == PIT_CHANNEL0_PORT ? ReadCounter(now_ns) : OPEN_BUS_BYTE;
  }
  // True when the write was a control word that set channel 0 up anew (not a latch command).
  bool Write(uint16_t port, uint8_t value, uint64_t now_ns);

  // The counting loop reads here: while the byte last read cannot have changed, no arithmetic.
  uint8_t ReadCounter(uint64_t now_ns) {
    if (now_ns < held_byte_until_) return held_byte_;
    return ReadCounterAnew(now_ns);
  }

  PitSetting Setting() const;

  // How many counting cycles the channel has begun up to now_ns: each reload begins one. Only
  // differences mean anything; they show the reloads between two reads.
  uint64_t CyclesBegun(uint64_t now_ns);

 private:
  struct Position {
    uint32_t count;        // in the counting element, 65,536 or 10,000 as such
    uint64_t clocks_left;  // until the count next changes other than by counting down
    bool first_half;       // mode 3: in the half-cycle with the output high
  };

  bool WriteControl(uint8_t value, uint64_t clock);
  void WriteCount(uint8_t value, uint64_t clock);
  void TakeCount(uint32_t count, uint64_t clock);
  uint8_t ReadCounterAnew(uint64_t now_ns);
  void ApplyPendingCount(uint64_t clock);
  Position At(uint64_t clock) const;
  Position InCycle(uint64_t clock) const;
  uint64_t BegunAt(uint64_t clock) const;
  uint16_t Encoded(uint32_t count) const;

  static constexpr uint64_t kNever = UINT64_MAX;

  uint8_t mode_ = PIT_MODE_SQUARE_WAVE;
  PitAccess access_ = PitAccess::kLsbMsb;
  bool bcd_ = false;
  uint32_t written_ = 65536;
  bool low_byte_written_ = false;  // LSB then MSB: the LSB of the next count is in low_byte_
  uint8_t low_byte_ = 0;
  bool msb_read_next_ = false;  // LSB then MSB: the next read gives the MSB
  bool latched_ = false;
  uint16_t latch_ = 0;

  // The counting element. Before load_clock_ (or while not running) it holds held_count_; from
  // load_clock_ it cycles through period_ clocks, with cycles starting at cycle_start_ - offset_.
  bool running_ = true;
  uint32_t held_count_ = 0;
  uint64_t load_clock_ = 0;
  uint64_t cycle_start_ = 0;
  uint32_t offset_ = 0;
  uint32_t period_ = 65536;
  // A count written while one runs, and the reload at which it takes over.
  uint32_t pending_ = 0;
  uint64_t pending_clock_ = 0;
  bool pending_second_half_ = false;
  // Cycles begun before the counting element took its present count.
  uint64_t cycles_before_ = 0;

  uint8_t held_byte_ = 0;
  uint64_t held_byte_until_ = 0;
};
