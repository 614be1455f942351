/*
 * Sends each port access to the software timer or to a UART's registers. During a count, reads of
 * channel 0 and of modem status also feed the audit. The port whose counters opened the count is
 * remembered, so EndCount takes the closing reading from the same driver.
 */
#include "providers/serial/io_space.h"

#include "pc/clock.h"
#include "pc_facts/pc_io_map.h"

uint8_t SerialIoSpace::Read(uint16_t port) {
  if (port == PIT_CHANNEL0_PORT) {
    // One clock reading serves both calls, so the counter value and the cycle number describe the
    // same moment.
    const uint64_t now = PortAccessTime();
    const uint8_t value = pit_.ReadCounter(now);
    if (audit_.Counting()) audit_.TimerRead(value, pit_.CyclesBegun(now));
    return value;
  }
  if (UartRegisters* uart = Uart(port)) {
    // The bases are multiples of eight: 0x3FE % 8 gives register 6 of COM1.
    const uint8_t reg = port % UART_REGISTER_COUNT;
    if (reg == UART_MODEM_STATUS && audit_.Counting()) return ReadModemStatusInCount(*uart);
    return uart->Read(reg);
  }
  if (Pit8254::Decodes(port)) return pit_.Read(port, PortAccessTime());
  return OPEN_BUS_BYTE;
}

uint8_t SerialIoSpace::ReadModemStatusInCount(UartRegisters& uart) {
  // The driver's counters are read just before the reference sample, so the window of both
  // starts at the same moment but for the time of one call.
  if (audit_.WantsStartCounters()) {
    sampled_ = &uart;
    audit_.StartCounters(uart.DriverLineChanges());
  }
  const uint8_t status = uart.Read(UART_MODEM_STATUS);
  audit_.StatusRead(status);
  return status;
}

void SerialIoSpace::EndCount() {
  if (!audit_.Counting()) return;
  UartRegisters* const sampled = std::exchange(sampled_, nullptr);
  // Without a sampled port there is no closing reading to compare.
  audit_.End(sampled ? sampled->DriverLineChanges() : std::nullopt);
}

void SerialIoSpace::Write(uint16_t port, uint8_t value) {
  if (Pit8254::Decodes(port)) {
    pit_.Write(port, value, PortAccessTime());
  } else if (UartRegisters* uart = Uart(port)) {
    uart->Write(port % UART_REGISTER_COUNT, value);
  }
}

void SerialIoSpace::SetDevice(int index, std::unique_ptr<ModemDevice> device) {
  // Once the slot is filled, the device passed in is destroyed on return.
  if (!uarts_[index]) uarts_[index] = std::make_unique<UartRegisters>(std::move(device));
}

UartRegisters* SerialIoSpace::Uart(uint16_t port) {
  const int index = ComIndexOfPort(port);
  if (index < 0) return nullptr;
  std::unique_ptr<UartRegisters>& uart = uarts_[index];
  if (!uart) uart = std::make_unique<UartRegisters>(open_(index, device_paths_[index]));
  return uart.get();
}
