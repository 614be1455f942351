#include "providers/sim/uart8250.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint8_t DLAB = 0x80;
constexpr uint8_t TERI = 0x04;

// Loop-back: DTR to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD.
uint8_t LoopedStatus(uint8_t modem_control) {
  return static_cast<uint8_t>((modem_control & 0x01) << 5 | (modem_control & 0x02) << 3 |
                              (modem_control & 0x04) << 4 | (modem_control & 0x08) << 4);
}

}  // namespace

uint8_t Uart8250::ReadOther(uint8_t reg) {
  const bool dlab = line_control_ & DLAB;
  switch (reg) {
    case 0:
      if (dlab) return divisor_low_;
      data_ready_ = false;
      return received_;
    case 1: return dlab ? divisor_high_ : interrupt_enable_;
    case 2: return 0x01;  // no interrupt pending
    case 3: return line_control_;
    case 4: return modem_control_;
    case 5: return static_cast<uint8_t>(0x60 | (data_ready_ ? 1 : 0));  // transmitter always empty
    default: return scratch_;
  }
}

void Uart8250::Write(uint8_t reg, uint8_t value, uint64_t now) {
  const bool dlab = line_control_ & DLAB;
  switch (reg) {
    case 0:
      if (dlab) {
        divisor_low_ = value;
      } else if (LoopBack()) {
        received_ = value;
        data_ready_ = true;
      }
      return;
    case 1:
      if (dlab) {
        divisor_high_ = value;
      } else {
        interrupt_enable_ = value & 0x0F;
      }
      return;
    case 3: line_control_ = value; return;
    case 4:
      Advance(now);
      modem_control_ = value & 0x1F;
      ShowStatus();
      return;
    case 7: scratch_ = value; return;
    default: return;  // no FIFO control; the status registers are read-only
  }
}

void Uart8250::Drive(Input input, const Waveform& waveform, uint64_t now) {
  Advance(now);
  Take(input, lines_[static_cast<int>(input)].Drive(waveform, now));
  ShowStatus();
}

void Uart8250::Advance(uint64_t now) {
  for (int i = 0; i < 4; ++i) Take(static_cast<Input>(i), lines_[i].Advance(now));
  ShowStatus();
}

void Uart8250::Take(Input input, InputLine::Changes changes) {
  if (LoopBack()) return;
  const int bit = static_cast<int>(input);
  if (input == Input::kRi ? changes.fell : changes.changed) delta_ |= 1 << bit;
}

// Level changes that Take has not seen (loop-back in or out, an output looped back) set their
// change bits here.
void Uart8250::ShowStatus() {
  uint8_t status = 0;
  if (LoopBack()) {
    status = LoopedStatus(modem_control_);
  } else {
    for (int i = 0; i < 4; ++i) status |= static_cast<uint8_t>(lines_[i].on() << (4 + i));
  }
  const uint8_t changed = (status ^ status_) >> 4;
  const uint8_t ri_fell = (status_ & ~status & 0x40) ? TERI : 0;
  delta_ |= static_cast<uint8_t>((changed & ~TERI) | ri_fell);
  status_ = status;
  next_change_ = UINT64_MAX;
  for (const InputLine& line : lines_) next_change_ = std::min(next_change_, line.next_change());
}

}  // namespace sim
