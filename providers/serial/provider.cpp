#include "providers/provider.h"

#include "core/counting_choice.h"
#include "providers/serial/serial_pc.h"

// The serial build checks only the way of counting before a port is chosen: a COM device that
// cannot be used is reported when the port is opened.
void CheckHardwareSettings() { CheckCountingChoice(); }

const char PORT_VALUES[] =
    "1 to 4 for COM1 to COM4, or the path of a serial device, which then stands in for COM1";

bool RunFasterThanRealTime(int64_t /*wall_clock_ns*/) { return false; }

bool UseDeviceForCom1(const std::string& path) {
  UseCom1Device(path);
  return true;
}
