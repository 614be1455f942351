// A serial port of the operating system as a ModemDevice: the device file, opened for this program
// alone and for its modem lines and line settings only, in a raw mode in which the driver neither
// hangs up nor moves a line by itself. The settings found at the open are given back when the
// device is closed and on the roads out of the program (RestoreOpenPorts).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "providers/serial/device_failure.h"
#include "providers/serial/modem_device.h"

// Must not return: it ends the program (or, in a test, throws).
using DeviceFailureHandler = void (*)(const DeviceFailure& failure);

// The raw mode a port is put into, from the settings the driver had; the rate stays.
termios RawModeOf(termios attributes);

// Whether path leads (through links) to a device of the system console, as listed in the file
// the system calls name.
bool IsSystemConsole(const std::string& path);

class TtyDevice final : public ModemDevice {
 public:
  // The device at path for the named port ("COM1"). A device that is the system console, cannot
  // be opened (in exclusive use by another program among the reasons), is no terminal or has no
  // modem lines goes to fail, its settings untouched.
  static std::unique_ptr<TtyDevice> Open(std::string port, std::string path,
                                         DeviceFailureHandler fail);
  // Gives the settings back and closes the device.
  ~TtyDevice() override;
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  int GetModemLines() override;
  void SetDtrAndRts(bool dtr, bool rts) override;
  termios GetAttributes() override;
  void SetAttributes(const termios& attributes) override;
  void SetBreak(bool on) override;
  std::optional<LineChanges> GetLineChanges() override;

  // Every open device back to the settings found at its open, and open to other programs again;
  // the modem control outputs stay as the program left them. Only system calls: a fatal signal's
  // handler may call it.
  static void RestoreOpenPorts();

 private:
  TtyDevice(std::string port, std::string path, DeviceFailureHandler fail, int fd)
      : port_(std::move(port)), path_(std::move(path)), fail_(fail), fd_(fd) {}
  [[noreturn]] void Fail(DeviceStep step, int error) const;
  void ArmChangeCounters();
  void Restore() const;

  std::string port_;
  std::string path_;
  DeviceFailureHandler fail_;
  int fd_;
  termios found_{};
  bool exclusive_ = false;
};
