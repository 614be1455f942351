/*
 * Gives the accepted port numbers as text and refuses every COM1 device.
 */
#include "providers/provider.h"

const char PORT_VALUES[] = "1 to 4 for COM1 to COM4";

bool UseDeviceForCom1(const std::string& /*path*/) { return false; }
