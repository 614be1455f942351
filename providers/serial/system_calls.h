// The operating system's calls that the serial build makes for a port and for the count: the
// device file and its driver, the scheduler, the wake-ups and the memory lock, the file that
// names the system console's devices and sysfs. They sit behind one seam so that the unit tests
// can stand in for each of them without a real port or privileges. Every call returns what the
// system call returns, with errno set on a failure.
#pragma once

#include <sched.h>
#include <termios.h>

#include <cstdint>
#include <string>

// What the kernel lets real-time processes take: sched_rt_runtime_us of every sched_rt_period_us
// (-1: no limit), and on kernels that serve ordinary processes by a deadline server, that
// server's runtime of each second (0 where there is none, or it cannot be read).
struct RealTimeBudget {
  long runtime_us = -1;
  long period_us = 1'000'000;
  long fair_server_runtime_ns = 0;
};

// How soon the calling thread runs after a wake-up under the ordinary scheduler: the slice the
// fair scheduler gives it (0: the kernel's own; a shorter one lets a waking thread preempt one
// that runs on, on kernels from 6.12 on, and older ones ignore it) and its timer slack.
struct WakeUpSettings {
  uint64_t fair_slice_ns = 0;
  uint64_t timer_slack_ns = 0;
};

class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  virtual int Open(const std::string& path, int flags) = 0;
  virtual int Close(int fd) = 0;
  // argument is the ioctl's third argument: a pointer, or a number such as TIOCMIWAIT's mask.
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int GetAttributes(int fd, termios& attributes) = 0;
  virtual int SetAttributes(int fd, const termios& attributes) = 0;

  // The calling process's policy, or -1.
  virtual int GetScheduler(sched_param& param) = 0;
  virtual int SetScheduler(int policy, const sched_param& param) = 0;
  virtual int GetWakeUps(WakeUpSettings& settings) = 0;
  virtual int SetWakeUps(const WakeUpSettings& settings) = 0;
  virtual int LockMemory() = 0;
  virtual int UnlockMemory() = 0;

  // The file that lists the devices of the system console, by name under /dev.
  virtual std::string ConsoleListPath() = 0;
  // Where sysfs is mounted: what it says of a port's device and driver (port_kind.h).
  virtual std::string SysfsRoot() = 0;
  virtual RealTimeBudget ReadRealTimeBudget() = 0;
};

// The operating system's own calls, unless UseSystemCalls has put others in their place.
SystemCalls& System();
// For tests and benchmarks; nullptr gives the operating system's calls back.
void UseSystemCalls(SystemCalls* calls);
