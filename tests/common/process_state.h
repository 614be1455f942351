// What /proc tells about a program that a test runs, in a pseudo-terminal or in the background.
// Each answer is false, 0 or -1 once the process has gone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Whether the process sleeps in a wait (a key, a pause, a file that keeps it waiting), so that
// whatever it did before, such as the write that showed what the test waited for, is over.
bool AsleepInAWait(pid_t pid);
// Whether the process has signal blocked now, as it has during a count.
bool BlocksSignal(pid_t pid, int signal);
// The processor time the process has used so far, in clock ticks.
uint64_t ProcessorTicks(pid_t pid);
long ResidentKilobytes(pid_t pid);
// Whether one of the process's descriptors is open on path (after links, as the kernel names it).
bool HoldsOpen(pid_t pid, const std::string& path);
// The bytes the process has read so far, by any read call (rchar of /proc/PID/io).
uint64_t BytesReadSoFar(pid_t pid);
