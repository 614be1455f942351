// The kit's run-time error codes for the operating system's error numbers, and the end of a
// program with one of them through its host (core/host.h).
#pragma once

#include <cstdint>
#include <string_view>

// 2 file not found, 3 path not found, 4 too many open files, 5 access denied, 101 disk full,
// 150 and above for faults of the disk itself.
uint8_t RuntimeCodeOfErrno(int err);

// Ends the program through the host's failure road with the code for err and, if given, a line
// of explanation.
[[noreturn]] void TerminateWithErrno(int err, std::string_view explanation = {});

// The codes that stand for no error number of the operating system.
constexpr uint8_t DISK_FULL = 101;
constexpr uint8_t INVALID_NUMBER = 106;
