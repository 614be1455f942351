// One 8250 serial controller over a serial driver: the modem status register from the driver's
// modem lines, the modem control register's DTR and RTS onto them, the line control register onto
// termios and break. The driver gives no way to the other registers; they read 0xFF and ignore
// writes, like ports that no device decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/hw.h"
#include "pc_facts/pc_io_map.h"
#include "providers/serial/modem_device.h"

class UartRegisters {
 public:
  // The change bits of the first status read count from the lines the device has now.
  explicit UartRegisters(std::unique_ptr<ModemDevice> device);

  // reg is the offset from the port's base, 0 to 7.
  uint8_t Read(uint8_t reg) { return reg == MODEM_STATUS ? ReadModemStatus() : 0xFF; }
  void Write(uint8_t reg, uint8_t value);
  // The driver's counters of input changes, beside the registers (no 8250 has them).
  std::optional<LineChanges> DriverLineChanges() { return device_->GetLineChanges(); }
  // Those counters with the input lines read right after them; nothing without counters. The
  // change bits of the modem status register are not touched.
  std::optional<DriverCounters> ReadDriverCounters();

 private:
  uint8_t ReadModemStatus();
  void WriteModemControl(uint8_t value);
  void WriteLineControl(uint8_t value);

  std::unique_ptr<ModemDevice> device_;
  uint8_t previous_status_;  // bits 4 to 7 at the last read
};
