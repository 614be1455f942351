// A serial port of the operating system as a ModemDevice: the device file, opened for its modem
// lines and line settings only, in a raw mode in which the driver neither hangs up nor moves a
// line by itself.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/serial/device_failure.h"
#include "platform/serial/modem_device.h"

// Must not return: it ends the program (or, in a test, throws).
using DeviceFailureHandler = void (*)(const DeviceFailure& failure);

// The raw mode a port is put into, from the settings the driver had; the rate stays.
termios RawModeOf(termios attributes);

class TtyDevice final : public ModemDevice {
 public:
  // The device at path for the named port ("COM1"). A device that cannot be opened, is no terminal
  // or has no modem lines goes to fail, untouched.
  static std::unique_ptr<TtyDevice> Open(std::string port, std::string path,
                                         DeviceFailureHandler fail);
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  int GetModemLines() override;
  void SetModemLines(int lines) override;
  termios GetAttributes() override;
  void SetAttributes(const termios& attributes) override;
  void SetBreak(bool on) override;

 private:
  TtyDevice(std::string port, std::string path, DeviceFailureHandler fail, int fd)
      : port_(std::move(port)), path_(std::move(path)), fail_(fail), fd_(fd) {}
  [[noreturn]] void Fail(DeviceStep step, int error) const;

  std::string port_;
  std::string path_;
  DeviceFailureHandler fail_;
  int fd_;
};
