// What went wrong with the device of a serial port, and the line that tells the user about it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class DeviceStep : uint8_t {
  kOpen,        // the open was refused
  kTerminal,    // the device is no terminal at all
  kModemLines,  // a terminal whose driver has no modem lines
  kSetUp,       // the raw mode was refused
  kUse,         // a later call of the driver failed
};

struct DeviceFailure {
  std::string_view port;  // "COM1"
  std::string_view path;
  DeviceStep step;
  int error;  // errno
};

// One line in plain words, naming the port, the device and the reason; for a refused permission
// also the group that owns the device.
std::string DescribeDeviceFailure(const DeviceFailure& failure);
