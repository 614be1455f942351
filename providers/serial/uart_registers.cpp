#include "providers/serial/uart_registers.h"

#include <array>
#include <utility>

namespace {

// Modem status bits 4 to 7.
constexpr uint8_t CTS = 0x10;
constexpr uint8_t DSR = 0x20;
constexpr uint8_t RI = 0x40;
constexpr uint8_t DCD = 0x80;
// Change bits 0, 1 and 3 follow every change of CTS, DSR and DCD; bit 2 only RI's trailing edge.
constexpr uint8_t DELTA_CTS_DSR_DCD = 0x0B;

// Modem control bits 0 to 4, in order: DTR, RTS, OUT1, OUT2, loop-back.
constexpr std::array<int, 5> MODEM_CONTROL_LINES = {TIOCM_DTR, TIOCM_RTS, TIOCM_OUT1_LINE,
                                                    TIOCM_OUT2_LINE, TIOCM_LOOP_LINE};

// Line control bits 0 and 1: 5 to 8 data bits.
constexpr std::array<tcflag_t, 4> WORD_LENGTHS = {CS5, CS6, CS7, CS8};
constexpr uint8_t TWO_STOP_BITS = 0x04;
constexpr uint8_t PARITY_ENABLE = 0x08;
constexpr uint8_t EVEN_PARITY = 0x10;
constexpr uint8_t STICK_PARITY = 0x20;
constexpr uint8_t BREAK = 0x40;

uint8_t StatusOfLines(int lines) {
  return static_cast<uint8_t>(((lines & TIOCM_CTS) ? CTS : 0) | ((lines & TIOCM_DSR) ? DSR : 0) |
                              ((lines & TIOCM_RI) ? RI : 0) | ((lines & TIOCM_CD) ? DCD : 0));
}

}  // namespace

UartRegisters::UartRegisters(std::unique_ptr<ModemDevice> device)
    : device_(std::move(device)), previous_status_(StatusOfLines(device_->GetModemLines())) {}

void UartRegisters::Write(uint8_t reg, uint8_t value) {
  if (reg == MODEM_CONTROL) {
    WriteModemControl(value);
  } else if (reg == LINE_CONTROL) {
    WriteLineControl(value);
  }
}

// The chip latches every change between two reads; the driver shows only the lines as they are,
// so a change and its return between two reads leave no trace.
uint8_t UartRegisters::ReadModemStatus() {
  const uint8_t status = StatusOfLines(device_->GetModemLines());
  const uint8_t changed =
      static_cast<uint8_t>(((status ^ previous_status_) >> 4) & DELTA_CTS_DSR_DCD);
  const uint8_t ri_trailing_edge = static_cast<uint8_t>((previous_status_ & ~status & RI) >> 4);
  previous_status_ = status;
  return status | changed | ri_trailing_edge;
}

void UartRegisters::WriteModemControl(uint8_t value) {
  int lines = 0;
  for (size_t bit = 0; bit < MODEM_CONTROL_LINES.size(); ++bit) {
    if (value & (1u << bit)) lines |= MODEM_CONTROL_LINES[bit];
  }
  device_->SetModemLines(lines);
}

// Bit 7 would turn offsets 0 and 1 into the baud rate divisor. The driver keeps the rate, and those
// offsets are not mapped, so the bit selects nothing here.
void UartRegisters::WriteLineControl(uint8_t value) {
  termios attributes = device_->GetAttributes();
  attributes.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  attributes.c_cflag |= WORD_LENGTHS[value & 3];
  if (value & TWO_STOP_BITS) attributes.c_cflag |= CSTOPB;
  if (value & PARITY_ENABLE) {
    // Stick parity fixes the parity bit: 1 (mark) with the even bit off, 0 (space) with it on.
    attributes.c_cflag |= PARENB;
    if (!(value & EVEN_PARITY)) attributes.c_cflag |= PARODD;
    if (value & STICK_PARITY) attributes.c_cflag |= CMSPAR;
  }
  device_->SetAttributes(attributes);
  device_->SetBreak(value & BREAK);
}
