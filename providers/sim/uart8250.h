// An 8250 serial controller, register for register, with its four modem status inputs driven by
// InputLines. The kit uses line control, modem control and modem status; the others behave as on
// an idle chip: nothing arrives, everything sent leaves at once (or, in loop-back, arrives).
#pragma once

#include <array>
#include <cstdint>

#include "pc_facts/uart_8250.h"
#include "providers/sim/input_line.h"
#include "providers/sim/waveform.h"

namespace sim {

// In the order of their modem status bits, 4 to 7.
enum class Input : uint8_t { kCts, kDsr, kRi, kDcd };
constexpr uint8_t InputBit(Input input) {
  constexpr uint8_t BITS[] = {UART_MSR_CTS, UART_MSR_DSR, UART_MSR_RI, UART_MSR_DCD};
  return BITS[static_cast<int>(input)];
}

class Uart8250 {
 public:
  // reg is the offset from the port's base, 0 to 7.
  uint8_t Read(uint8_t reg, uint64_t now) {
    return reg == UART_MODEM_STATUS ? ReadModemStatus(now) : ReadOther(reg);
  }
  void Write(uint8_t reg, uint8_t value, uint64_t now);

  // The input drives its status bit except in loop-back, where the modem control outputs do.
  void Drive(Input input, const Waveform& waveform, uint64_t now);

  // The serial driver's counters of DSR and CTS changes, as its interrupt handler keeps them:
  // every change of an input line, read with the lines at now (without touching the change bits).
  struct DriverView {
    uint32_t dsr_changes;
    uint32_t cts_changes;
    uint8_t modem_status;
  };
  DriverView ReadDriverView(uint64_t now) {
    if (now >= next_change_) Advance(now);
    return {static_cast<uint32_t>(changes_[static_cast<int>(Input::kDsr)]),
            static_cast<uint32_t>(changes_[static_cast<int>(Input::kCts)]), status_};
  }

 private:
  uint8_t ReadModemStatus(uint64_t now) {
    if (now >= next_change_) Advance(now);
    const uint8_t status = status_ | delta_;
    delta_ = 0;
    return status;
  }
  uint8_t ReadOther(uint8_t reg);
  void Advance(uint64_t now);
  void Take(Input input, InputLine::Changes changes);
  void ShowStatus();
  bool LoopBack() const { return modem_control_ & UART_MCR_LOOP; }

  std::array<InputLine, 4> lines_;
  std::array<uint64_t, 4> changes_{};  // of each input line, for the driver's counters
  uint64_t next_change_ = UINT64_MAX;
  uint8_t status_ = 0;  // bits 4 to 7 as the chip shows them
  uint8_t delta_ = 0;   // bits 0 to 3, since the last read of the register

  // As a BIOS leaves the port: 9600 baud, 8 data bits, no parity, one stop bit, outputs off.
  uint8_t line_control_ = UART_LCR_EIGHT_DATA_BITS;
  uint8_t modem_control_ = 0;
  uint8_t divisor_low_ = UART_DIVISOR_9600_BAUD & 0xFF;
  uint8_t divisor_high_ = UART_DIVISOR_9600_BAUD >> 8;
  uint8_t interrupt_enable_ = 0;
  uint8_t scratch_ = 0;
  uint8_t received_ = 0;
  bool data_ready_ = false;
};

}  // namespace sim
