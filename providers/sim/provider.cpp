/*
 * Switches to a virtual clock on request and accepts no device for COM1.
 */
#include "providers/provider.h"

#include "pc/clock.h"

const char PORT_VALUES[] = "1 to 4 for COM1 to COM4";

bool RunFasterThanRealTime() {
  UseVirtualClock(ClockTime(), 1000);
  return true;
}

bool UseDeviceForCom1(const std::string& /*path*/) { return false; }
