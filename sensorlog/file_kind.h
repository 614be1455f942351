// What a path is when it is not the regular file that sensorlog wants there, in the words of its
// messages.
#pragma once

#include <sys/types.h>

#include <string>

// "a folder", "a FIFO", "a device", "a socket" or "not a regular file", from a stat's st_mode.
std::string FileKindOf(mode_t mode);
