/*
 * Routes each port access to the software timer, along with the time of the access, or to the
 * register view of the COM port at that address. Other ports read as 0xFF, and writes to them are
 * dropped.
 */
#include "platform/serial/io_space.h"

#include "platform/clock.h"

namespace {

int ComIndex(uint16_t port) {
  // Clears the register offset: 0x2FD becomes 0x2F8, index 1.
  switch (port & ~7) {
    case 0x3F8: return 0;
    case 0x2F8: return 1;
    case 0x3E8: return 2;
    case 0x2E8: return 3;
    default: return -1;
  }
}

}  // namespace

uint8_t SerialIoSpace::Read(uint16_t port) {
  if (port == PIT_CHANNEL0_PORT) return pit_.ReadCounter(PortAccessTime());
  if (UartRegisters* uart = Uart(port)) return uart->Read(port & 7);
  if (Pit8254::Decodes(port)) return pit_.Read(port, PortAccessTime());
  return 0xFF;
}

void SerialIoSpace::Write(uint16_t port, uint8_t value) {
  if (Pit8254::Decodes(port)) {
    pit_.Write(port, value, PortAccessTime());
  } else if (UartRegisters* uart = Uart(port)) {
    uart->Write(port & 7, value);
  }
}

UartRegisters* SerialIoSpace::Uart(uint16_t port) {
  const int index = ComIndex(port);
  if (index < 0) return nullptr;
  std::unique_ptr<UartRegisters>& uart = uarts_[index];
  // The first access to a port opens its device; later ones reuse it.
  if (!uart) uart = std::make_unique<UartRegisters>(open_(index, device_paths_[index]));
  return uart.get();
}
