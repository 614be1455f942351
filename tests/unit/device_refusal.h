// What the serial device tests share: a refusal of TtyDevice::Open caught as a value, and a
// scratch folder for the device paths they make.
#pragma once

#include <stdlib.h>

#include <filesystem>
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

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/serial_device_test.XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const char* name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
