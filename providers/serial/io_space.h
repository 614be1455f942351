// The I/O ports of the serial build: timer channel 0 as the software 8254 on the kit's clock, and
// COM1 to COM4 at their bases (COM_BASES) over devices of the operating system. A port's
// device is opened at the first access to one of its eight registers, so that nothing is touched
// before the user has chosen a port. Every other port reads OPEN_BUS_BYTE and ignores writes.
// Between BeginCount and EndCount the reads are watched for a count that cannot be trusted
// (CountAudit).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pc/pit8254.h"
#include "providers/serial/count_audit.h"
#include "providers/serial/modem_device.h"
#include "providers/serial/uart_registers.h"

class SerialIoSpace {
 public:
  // The device of COM(index + 1); it does not return a device that failed to open.
  using DeviceOpener = std::unique_ptr<ModemDevice> (*)(int index, const std::string& path);

  SerialIoSpace(std::array<std::string, 4> device_paths, DeviceOpener open)
      : device_paths_(std::move(device_paths)), open_(open) {}

  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);

  // Take effect if the port has not been accessed yet.
  void SetDevicePath(int index, std::string path) { device_paths_[index] = std::move(path); }
  void SetDevice(int index, std::unique_ptr<ModemDevice> device);

  void BeginCount() { audit_.Begin(); }
  void EndCount();
  // A road out from inside a count.
  void AbandonCount() { audit_.Abandon(); }
  const CountAudit& audit() const { return audit_; }
  // The driver's counters of the port at base with its lines, opening its device if need be.
  std::optional<DriverCounters> ReadDriverCounters(uint16_t base) {
    UartRegisters* uart = Uart(base);
    return uart ? uart->ReadDriverCounters() : std::nullopt;
  }

 private:
  UartRegisters* Uart(uint16_t port);
  uint8_t ReadModemStatusInCount(UartRegisters& uart);

  Pit8254 pit_;
  std::array<std::string, 4> device_paths_;
  DeviceOpener open_;
  std::array<std::unique_ptr<UartRegisters>, 4> uarts_;
  CountAudit audit_;
  UartRegisters* sampled_ = nullptr;  // the port the count reads
};
