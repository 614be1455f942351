#include "providers/serial/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>

namespace {

class OperatingSystem final : public SystemCalls {
 public:
  int Open(const std::string& path, int flags) override { return open(path.c_str(), flags); }
  int Close(int fd) override { return close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return ioctl(fd, request, argument);
  }
  int GetAttributes(int fd, termios& attributes) override { return tcgetattr(fd, &attributes); }
  int SetAttributes(int fd, const termios& attributes) override {
    return tcsetattr(fd, TCSANOW, &attributes);
  }
  int GetScheduler(sched_param& param) override {
    if (sched_getparam(0, &param) != 0) return -1;
    return sched_getscheduler(0);
  }
  int SetScheduler(int policy, const sched_param& param) override {
    return sched_setscheduler(0, policy, &param);
  }
  int LockMemory() override { return mlockall(MCL_CURRENT | MCL_FUTURE); }
  int UnlockMemory() override { return munlockall(); }
  std::string ConsoleListPath() override { return "/sys/class/tty/console/active"; }
  long RealTimeRuntimeUs() override {
    std::ifstream budget("/proc/sys/kernel/sched_rt_runtime_us");
    long runtime_us = 0;
    return budget >> runtime_us ? runtime_us : 0;
  }
};

OperatingSystem operating_system;
SystemCalls* in_use = &operating_system;

}  // namespace

SystemCalls& System() { return *in_use; }

void UseSystemCalls(SystemCalls* calls) { in_use = calls ? calls : &operating_system; }
