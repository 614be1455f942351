// The one control of the serial build's hardware operations besides core/hw.h, for the
// counting-loop benchmark; the programs never call it.
#pragma once

#include <string>

// COM1 is the device at path instead of the one the build configured. Before the first access
// to one of COM1's registers.
void UseCom1Device(std::string path);
