/*
 * Keeps a UART's registers in step with its four input lines as time moves on. Drive and writes to
 * modem control first bring the lines up to now through Advance, so Take books past edges under
 * the old waveform or loop-back mode. ShowStatus then rebuilds the status bits, gathers change
 * bits in delta_ and notes when a line next changes; modem status reads call Advance only from
 * that time on.
 */
#include "providers/sim/uart8250.h"

#include <algorithm>

namespace sim {

namespace {

// Loop-back: DTR to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD.
uint8_t LoopedStatus(uint8_t modem_control) {
  return static_cast<uint8_t>(((modem_control & UART_MCR_DTR) ? UART_MSR_DSR : 0) |
                              ((modem_control & UART_MCR_RTS) ? UART_MSR_CTS : 0) |
                              ((modem_control & UART_MCR_OUT1) ? UART_MSR_RI : 0) |
                              ((modem_control & UART_MCR_OUT2) ? UART_MSR_DCD : 0));
}

}  // namespace

uint8_t Uart8250::ReadOther(uint8_t reg) {
  const bool dlab = line_control_ & UART_LCR_DIVISOR_LATCH;
  switch (reg) {
    case UART_RECEIVE_BUFFER:
      if (dlab) return divisor_low_;
      // Reading takes the byte: data ready falls, though received_ keeps its value for a repeated
      // read.
      data_ready_ = false;
      return received_;
    case UART_INTERRUPT_ENABLE: return dlab ? divisor_high_ : interrupt_enable_;
    case UART_INTERRUPT_IDENTIFICATION: return UART_IIR_NONE_PENDING;
    case UART_LINE_CONTROL: return line_control_;
    case UART_MODEM_CONTROL: return modem_control_;
    // The transmitter is always empty.
    case UART_LINE_STATUS:
      return static_cast<uint8_t>(UART_LSR_TRANSMIT_HOLDING_EMPTY | UART_LSR_TRANSMITTER_EMPTY |
                                  (data_ready_ ? UART_LSR_DATA_READY : 0));
    // Read diverts modem status before it gets here, which leaves the scratch register.
    default: return scratch_;
  }
}

void Uart8250::Write(uint8_t reg, uint8_t value, uint64_t now) {
  const bool dlab = line_control_ & UART_LCR_DIVISOR_LATCH;
  switch (reg) {
    case UART_TRANSMIT_HOLDING:
      if (dlab) {
        divisor_low_ = value;
      } else if (LoopBack()) {
        // Outside loop-back the byte is dropped; within it, a new byte replaces an unread one.
        received_ = value;
        data_ready_ = true;
      }
      return;
    case UART_INTERRUPT_ENABLE:
      if (dlab) {
        divisor_high_ = value;
      } else {
        interrupt_enable_ = value & UART_IER_SOURCES;
      }
      return;
    case UART_LINE_CONTROL: line_control_ = value; return;
    case UART_MODEM_CONTROL:
      // Must come before the new value is stored, since Take asks LoopBack whether to count the
      // edges up to now.
      Advance(now);
      modem_control_ = value & UART_MCR_BITS;
      ShowStatus();
      return;
    case UART_SCRATCH: scratch_ = value; return;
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
  // In loop-back the lines still advance, but their edges are neither counted nor flagged.
  if (LoopBack()) return;
  changes_[static_cast<int>(input)] += changes.edges;
  // RI flags just its fall, the other inputs any change.
  if (input == Input::kRi ? changes.fell : changes.changed) {
    delta_ |= InputBit(input) >> UART_MSR_DELTA_SHIFT;
  }
}

// Level changes that Take has not seen (loop-back in or out, an output looped back) set their
// change bits here.
void Uart8250::ShowStatus() {
  uint8_t status = 0;
  if (LoopBack()) {
    status = LoopedStatus(modem_control_);
  } else {
    for (int i = 0; i < 4; ++i) {
      if (lines_[i].on()) status |= InputBit(static_cast<Input>(i));
    }
  }
  // With CTS going off as DSR comes on, 0x10 ^ 0x20 = 0x30 gives change bits 0x03. RI's bit is
  // masked out and set again only on a fall.
  const uint8_t changed = (status ^ status_) >> UART_MSR_DELTA_SHIFT;
  const uint8_t ri_fell = (status_ & ~status & UART_MSR_RI) ? UART_MSR_TRAILING_RI : 0;
  delta_ |= static_cast<uint8_t>((changed & ~UART_MSR_TRAILING_RI) | ri_fell);
  status_ = status;
  next_change_ = UINT64_MAX;
  for (const InputLine& line : lines_) next_change_ = std::min(next_change_, line.next_change());
}

}  // namespace sim
