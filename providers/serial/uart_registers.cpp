#include "providers/serial/uart_registers.h"

#include <array>
#include <utility>

namespace {

// The change bits of CTS, DSR and DCD follow every change; RI's only its trailing edge.
constexpr uint8_t DELTA_CTS_DSR_DCD = MSR_DELTA_CTS | MSR_DELTA_DSR | MSR_DELTA_DCD;

// The word lengths of the line control register's bits 0 and 1: 5 to 8 data bits.
constexpr std::array<tcflag_t, 4> WORD_LENGTHS = {CS5, CS6, CS7, CS8};

uint8_t StatusOfLines(int lines) {
  return static_cast<uint8_t>(
      ((lines & TIOCM_CTS) ? MSR_CTS : 0) | ((lines & TIOCM_DSR) ? MSR_DSR : 0) |
      ((lines & TIOCM_RI) ? MSR_RI : 0) | ((lines & TIOCM_CD) ? MSR_DCD : 0));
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
      static_cast<uint8_t>(((status ^ previous_status_) >> MSR_DELTA_SHIFT) & DELTA_CTS_DSR_DCD);
  const uint8_t ri_trailing_edge = (previous_status_ & ~status & MSR_RI) ? MSR_TRAILING_RI : 0;
  previous_status_ = status;
  return status | changed | ri_trailing_edge;
}

std::optional<DriverCounters> UartRegisters::ReadDriverCounters() {
  const std::optional<LineChanges> changes = device_->GetLineChanges();
  if (!changes) return std::nullopt;
  return DriverCounters{changes->dsr, changes->cts, StatusOfLines(device_->GetModemLines())};
}

// Only DTR and RTS reach the port. OUT1 and OUT2 stay as the driver set them (on a PC's UART,
// OUT2 low would silence the modem status interrupt, so the driver would count a few changes a
// second), and loop-back would disconnect the box from the inputs.
void UartRegisters::WriteModemControl(uint8_t value) {
  device_->SetDtrAndRts(value & MCR_DTR, value & MCR_RTS);
}

// Bit 7 would turn offsets 0 and 1 into the baud rate divisor. The driver keeps the rate, and those
// offsets are not mapped, so the bit selects nothing here.
void UartRegisters::WriteLineControl(uint8_t value) {
  termios attributes = device_->GetAttributes();
  attributes.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  attributes.c_cflag |= WORD_LENGTHS[value & LCR_WORD_LENGTH];
  if (value & LCR_TWO_STOP_BITS) attributes.c_cflag |= CSTOPB;
  if (value & LCR_PARITY_ENABLE) {
    // Stick parity fixes the parity bit: 1 (mark) with the even bit off, 0 (space) with it on.
    attributes.c_cflag |= PARENB;
    if (!(value & LCR_EVEN_PARITY)) attributes.c_cflag |= PARODD;
    if (value & LCR_STICK_PARITY) attributes.c_cflag |= CMSPAR;
  }
  device_->SetAttributes(attributes);
  device_->SetBreak(value & LCR_BREAK);
}
