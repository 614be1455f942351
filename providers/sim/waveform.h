// What drives one modem status input of a simulated serial port.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

namespace sim {

struct Level {
  bool on;
};

// Equal on and off phases. The phase carries on from the input's previous square wave, so a new
// frequency starts where the old one left off; a fresh input starts with an off phase.
struct SquareWave {
  double hertz;
};

// The input starts at initially_on and toggles at each of the times (nanoseconds on the kit's
// clock); times not after the moment the input is driven take effect at once.
struct Toggles {
  bool initially_on;
  std::vector<uint64_t> at_ns;
};

using Waveform = std::variant<Level, SquareWave, Toggles>;

}  // namespace sim
