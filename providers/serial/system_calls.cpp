#include "providers/serial/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

// The kernel's struct sched_attr as its first version laid it out: the C library of the build may
// not know it, and the kernel takes any version by its size.
struct SchedulingAttributes {
  uint32_t size = sizeof(SchedulingAttributes);
  uint32_t policy = 0;
  uint64_t flags = 0;
  int32_t nice = 0;
  uint32_t priority = 0;
  uint64_t runtime_ns = 0;  // the fair scheduler's slice
  uint64_t deadline_ns = 0;
  uint64_t period_ns = 0;
};

int ReadSchedulingAttributes(SchedulingAttributes& attributes) {
  return static_cast<int>(syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0));
}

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
  int GetWakeUps(WakeUpSettings& settings) override {
    SchedulingAttributes attributes;
    if (ReadSchedulingAttributes(attributes) != 0) return -1;
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack < 0) return -1;
    settings = {attributes.runtime_ns, static_cast<uint64_t>(slack)};
    return 0;
  }
  // The policy and nice value stay as they are.
  int SetWakeUps(const WakeUpSettings& settings) override {
    SchedulingAttributes attributes;
    if (ReadSchedulingAttributes(attributes) != 0) return -1;
    attributes.size = sizeof attributes;
    attributes.flags = 0;
    attributes.runtime_ns = settings.fair_slice_ns;
    if (syscall(SYS_sched_setattr, 0, &attributes, 0) != 0) return -1;
    return prctl(PR_SET_TIMERSLACK, settings.timer_slack_ns, 0, 0, 0);
  }
  int LockMemory() override { return mlockall(MCL_CURRENT | MCL_FUTURE); }
  int UnlockMemory() override { return munlockall(); }
  std::string ConsoleListPath() override { return "/sys/class/tty/console/active"; }
  std::string SysfsRoot() override { return "/sys"; }
  // A value that cannot be read is taken as the kernel's default. Kernels from 6.12 on serve
  // ordinary processes by a deadline server (50 ms of every second unless set otherwise), whose
  // setting only debugfs shows.
  RealTimeBudget ReadRealTimeBudget() override {
    RealTimeBudget budget;
    budget.runtime_us = NumberIn("/proc/sys/kernel/sched_rt_runtime_us", 950'000);
    budget.period_us = NumberIn("/proc/sys/kernel/sched_rt_period_us", 1'000'000);
    budget.fair_server_runtime_ns = NumberIn("/sys/kernel/debug/sched/fair_server/cpu0/runtime",
                                             HasFairServer() ? 50'000'000 : 0);
    return budget;
  }

 private:
  static bool HasFairServer() {
    utsname names{};
    if (uname(&names) != 0) return false;
    int major = 0;
    int minor = 0;
    if (std::sscanf(names.release, "%d.%d", &major, &minor) != 2) return false;
    return major > 6 || (major == 6 && minor >= 12);
  }
  static long NumberIn(const char* path, long otherwise) {
    std::ifstream file(path);
    long number = 0;
    return file >> number ? number : otherwise;
  }
};

OperatingSystem operating_system;
SystemCalls* in_use = &operating_system;

}  // namespace

SystemCalls& System() { return *in_use; }

void UseSystemCalls(SystemCalls* calls) { in_use = calls ? calls : &operating_system; }
