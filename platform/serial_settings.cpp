// The serial build reads no settings that could be malformed before a port is chosen: a COM
// device that cannot be used is reported when the port is opened.
#include "platform/hardware_settings.h"

void CheckHardwareSettings() {}
