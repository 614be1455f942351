// What --port takes besides the menu's 1 to 4 depends on the build's hardware.
#pragma once

#include <string>

// The --port values, for the usage text.
extern const char PORT_VALUES[];

// The serial build: the device at path stands in for COM1 (nothing is opened yet). A simulator
// build has no devices and returns false.
bool UseDeviceForCom1(const std::string& path);
