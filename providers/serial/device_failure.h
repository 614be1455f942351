// What went wrong with the device of a serial port, the line that tells the user about it, and
// the run-time error code the program ends with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class DeviceStep : uint8_t {
  kConsole,     // the device is the system console, refused before the open
  kOpen,        // the open was refused
  kTerminal,    // the device is no terminal at all
  kModemLines,  // a terminal whose driver has no modem lines
  kSetUp,       // the exclusive use or the raw mode was refused
  kUse,         // a later call of the driver failed
};

struct DeviceFailure {
  std::string_view port;  // "COM1"
  std::string_view path;
  DeviceStep step;
  int error;  // errno
};

// One line in plain words, naming the port, the device and the reason; for a refused permission
// also what to do about it.
std::string DescribeDeviceFailure(const DeviceFailure& failure);

// 2 the device does not exist, 3 a part of its path is no directory, 4 no free file handle,
// 5 no permission, in exclusive use by another program, or the system console, 25 no serial
// port, 162 the device does not answer or stopped working.
uint8_t RuntimeCodeOfDeviceFailure(const DeviceFailure& failure);
