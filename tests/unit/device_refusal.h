// What the serial device tests share: a refusal of TtyDevice::Open caught as a value.
#pragma once

#include <optional>
#include <string>

#include "providers/serial/device_failure.h"
#include "providers/serial/tty_device.h"

struct Refusal {
  DeviceStep step;
  int error;
};

[[noreturn]] inline void ThrowRefusal(const DeviceFailure& failure) {
  throw Refusal{failure.step, failure.error};
}

// The refusal of opening path as COM1's device, or nothing when the device was taken.
inline std::optional<Refusal> RefusalOf(const std::string& path) {
  try {
    TtyDevice::Open("COM1", path, ThrowRefusal);
  } catch (const Refusal& refusal) {
    return refusal;
  }
  return std::nullopt;
}
