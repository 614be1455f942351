#include "providers/serial/port_kind.h"

#include <limits.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <string_view>

#include "providers/serial/system_calls.h"

namespace {

// The 8250 driver's own name, the name its PnP and PCI parts share, and those of the drivers
// for UARTs of the family on other buses.
constexpr std::array<std::string_view, 4> UART_8250_DRIVERS = {"serial8250", "serial",
                                                               "dw-apb-uart", "exar_serial"};

std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a sysfs link leads to: the driver or bus it stands for; empty without the link.
std::string LinkedName(const std::string& link) {
  char resolved[PATH_MAX];
  return realpath(link.c_str(), resolved) ? LastPart(resolved) : std::string();
}

bool IsUart8250Driver(std::string_view driver) {
  for (const std::string_view name : UART_8250_DRIVERS) {
    if (driver == name) return true;
  }
  return driver.starts_with("8250_");
}

}  // namespace

PortIdentity IdentifyPort(const std::string& path) {
  char resolved[PATH_MAX];
  PortIdentity port;
  port.name = LastPart(realpath(path.c_str(), resolved) ? std::string(resolved) : path);
  const std::string device = System().SysfsRoot() + "/class/tty/" + port.name + "/device";
  port.driver = LinkedName(device + "/driver");
  const std::string bus = LinkedName(device + "/subsystem");
  if (IsUart8250Driver(port.driver)) {
    port.kind = PortKind::kUart8250;
  } else if (bus == "usb-serial" || bus == "usb") {
    port.kind = PortKind::kUsb;
  }
  std::ifstream latency(device + "/latency_timer");
  int latency_ms = 0;
  if (latency >> latency_ms) {
    port.latency_timer_ms = latency_ms;
    port.latency_timer_path = device + "/latency_timer";
  }
  return port;
}

std::string DescribePortKind(const PortIdentity& port) {
  const std::string driver = port.driver.empty() ? "" : " (driver " + port.driver + ")";
  switch (port.kind) {
    case PortKind::kUart8250: return "a UART of the 8250 family" + driver;
    case PortKind::kUsb: return "a USB serial adapter" + driver;
    case PortKind::kOther: break;
  }
  return port.driver.empty() ? "another kind (sysfs names no driver for " + port.name + ")"
                             : "another kind" + driver;
}
