// "Interrupts disabled" of the serial build also means "not preempted": for each count the
// process runs under real-time scheduling (SCHED_FIFO) with its memory locked, and afterwards
// as it ran before. A process that may not (no CAP_SYS_NICE, no RLIMIT_RTPRIO; no CAP_IPC_LOCK
// or too small an RLIMIT_MEMLOCK for the lock) counts as before, and a note says so after the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether the kernel lets a real-time process keep the processor for a whole count of the
// sampling loop (the window and up to one gate period of waiting for it): no real-time limit
// (sched_rt_runtime_us -1 or its whole period) or one longer than a count, and no deadline
// server that takes time for ordinary processes.
bool RealTimeBudgetCoversCount();
// A count of the loop at normal priority, since the budget does not cover it.
void CountAtNormalPriority();

// Below the kernel's threaded interrupt handlers (50), so the serial driver's own handler keeps
// counting line changes during a count; above every other program's real-time work.
constexpr int COUNT_PRIORITY = 49;

// At the start of a count. Does nothing while the count already holds it. The loop also locks
// the memory, since a page fault would stop it; a count by the counters, whose wake-ups touch a
// few pages only, does without the lock, which costs more than the count itself.
enum class MemoryLock : uint8_t { kLock, kNone };
void TakeRealTime(MemoryLock lock = MemoryLock::kLock);
// A count by the counters that runs without real-time scheduling takes instead the fair
// scheduler's shortest slice and no timer slack, so that its wake-ups still come at once on a
// busy machine: a process of the ordinary priority may ask for both. Does nothing while held.
void TakePromptWakeUps();
// At the end of a count and on every road out, with the wake-ups as they were; does nothing when
// neither is held.
void GiveBackRealTime();
bool RealTimeHeld();

// Whether the last count ran with real-time scheduling and its memory locked; false before any.
bool RealTimeGranted();
// What the user is told after the end when a count ran without it, with the command that grants
// it to program (the program's file); empty when every count had it, or none ran.
std::string RealTimeNote(std::string_view program);

// Forgets what the counts so far were granted or refused (for tests).
void ForgetRealTimeRefusals();
