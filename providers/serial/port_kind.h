// What kind of port a device is, from what sysfs says of the driver behind
// /sys/class/tty/NAME/device: a UART of the 8250 family, whose driver shows every change of the
// lines as its interrupt comes, a USB serial adapter, which reports its lines in its own
// packets, or another. sysfs is where SystemCalls::SysfsRoot says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class PortKind : uint8_t { kUart8250, kUsb, kOther };

struct PortIdentity {
  PortKind kind = PortKind::kOther;
  std::string name;    // the tty's name under /sys/class/tty
  std::string driver;  // empty where sysfs names none (no device behind the tty)
  // The driver's latency timer in ms, which a USB adapter's driver may expose, and its file.
  std::optional<int> latency_timer_ms;
  std::string latency_timer_path;
};

// The device at path, through its links; a name sysfs does not know is of another kind.
PortIdentity IdentifyPort(const std::string& path);
// In plain words: "a UART of the 8250 family (driver serial8250)", "another kind (driver x)".
std::string DescribePortKind(const PortIdentity& port);
