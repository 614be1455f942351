// The counting loop of the serial build on a stand-in device, under load: how many rises a count
// finds of a square wave of known frequency, and whether the check of each count reports the short
// ones, idle, with 30 busy processes and pinned to a core shared with three busy processes, with
// and without real-time scheduling.
//
//   serial_standin_bench [COUNTS]        (real-time scheduling needs root or CAP_SYS_NICE)
//
// The stand-in is COM1 through the provider's own code (registers, count check, scheduling). Each
// sample makes one real TIOCMGET on a pseudo-terminal, for its cost; the line itself, and the
// driver's counters of its changes, are computed from CLOCK_MONOTONIC as a square wave. The busy
// processes are started for each run and killed after it; each also ends itself after 10 minutes.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/pc_io_map.h"
#include "core/sensor.h"
#include "providers/serial/realtime_count.h"
#include "providers/serial/serial_pc.h"
#include "providers/serial/system_calls.h"

namespace {

constexpr int16_t COM1 = static_cast<int16_t>(COM_BASES[0]);

uint64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// A square wave of `hertz` on DSR; its frequency can be changed between counts.
class StandIn final : public ModemDevice {
 public:
  StandIn() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~StandIn() override {
    close(slave_);
    close(master_);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  void SetFrequency(double hertz) { half_periods_per_ns_ = 2 * hertz / 1e9; }

  int GetModemLines() override {
    int lines = 0;
    // A pseudo-terminal has no modem lines: the call fails, but costs what a driver call costs.
    [[maybe_unused]] const int refused = ioctl(slave_, TIOCMGET, &lines);
    return HalfPeriods() % 2 ? TIOCM_DSR : 0;
  }
  void SetModemLines(int /*lines*/) override {}
  termios GetAttributes() override {
    termios attributes{};
    tcgetattr(slave_, &attributes);
    return attributes;
  }
  void SetAttributes(const termios& attributes) override {
    tcsetattr(slave_, TCSANOW, &attributes);
  }
  void SetBreak(bool /*on*/) override {}
  std::optional<LineChanges> GetLineChanges() override {
    return LineChanges{static_cast<uint32_t>(HalfPeriods()), 0};
  }

 private:
  uint64_t HalfPeriods() const {
    return static_cast<uint64_t>(static_cast<double>(Now() - start_) * half_periods_per_ns_);
  }
  int master_ = -1;
  int slave_ = -1;
  uint64_t start_ = Now();
  double half_periods_per_ns_ = 0;
};

// The system's calls with real-time scheduling refused, as for a user who was not granted it.
class NotGranted final : public SystemCalls {
 public:
  explicit NotGranted(SystemCalls& real) : real_(real) {}
  int Open(const std::string& path, int flags) override { return real_.Open(path, flags); }
  int Close(int fd) override { return real_.Close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    return real_.Ioctl(fd, request, argument);
  }
  int GetAttributes(int fd, termios& attributes) override {
    return real_.GetAttributes(fd, attributes);
  }
  int SetAttributes(int fd, const termios& attributes) override {
    return real_.SetAttributes(fd, attributes);
  }
  int GetScheduler(sched_param& param) override { return real_.GetScheduler(param); }
  int SetScheduler(int /*policy*/, const sched_param& /*param*/) override {
    errno = EPERM;
    return -1;
  }
  int LockMemory() override { return real_.LockMemory(); }
  int UnlockMemory() override { return real_.UnlockMemory(); }
  std::string ConsoleListPath() override { return real_.ConsoleListPath(); }
  long RealTimeRuntimeUs() override { return real_.RealTimeRuntimeUs(); }

 private:
  SystemCalls& real_;
};

enum class Load { kIdle, kBusy, kPinned };
constexpr int BUSY_PROCESSES = 30;
constexpr int SHARING_PROCESSES = 3;
constexpr int SHARED_CPU = 1;

void PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void Unpin() {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

std::vector<pid_t> StartBusyProcesses(int how_many, bool pinned) {
  std::vector<pid_t> busy;
  for (int i = 0; i < how_many; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(600);
      if (pinned) PinTo(SHARED_CPU);
      volatile uint64_t spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) busy.push_back(pid);
  }
  return busy;
}

void StopBusyProcesses(const std::vector<pid_t>& busy) {
  for (const pid_t pid : busy) kill(pid, SIGKILL);
  for (const pid_t pid : busy) waitpid(pid, nullptr, 0);
}

struct Outcome {
  int lowest = COUNT_LIMIT;
  int highest = 0;
  int short_counts = 0;      // below f x 0.99981 rounded down
  int reported = 0;          // counts the check found short or overlong
  int unreported = 0;        // short counts the check did not report
  uint32_t most_missed = 0;  // rises one count's samples missed, by the driver's counters
  bool granted = false;
};

Outcome Run(StandIn& standin, double hertz, Load load, bool realtime, int counts) {
  static SystemCalls& real = System();
  static NotGranted refused(real);
  UseSystemCalls(realtime ? &real : &refused);
  standin.SetFrequency(hertz);
  std::vector<pid_t> busy;
  if (load == Load::kBusy) busy = StartBusyProcesses(BUSY_PROCESSES, false);
  if (load == Load::kPinned) {
    PinTo(SHARED_CPU);
    busy = StartBusyProcesses(SHARING_PROCESSES, true);
  }
  const int expected_lowest = static_cast<int>(hertz * 0.99981);
  Outcome outcome;
  StartGate();
  for (int i = 0; i < counts; ++i) {
    const int count = CountPulses(DSR_CHANNEL);
    const CountWindow& window = LastCountWindow();
    const uint32_t missed = window.driver && window.driver->dsr > window.seen.dsr
                                ? (window.driver->dsr - window.seen.dsr) / 2
                                : 0;
    outcome.lowest = std::min(outcome.lowest, count);
    outcome.highest = std::max(outcome.highest, count);
    const bool reported = missed > 0 || window.missed_reloads > 0;
    if (count < expected_lowest) ++outcome.short_counts;
    if (count < expected_lowest && !reported) ++outcome.unreported;
    if (reported) ++outcome.reported;
    outcome.most_missed = std::max(outcome.most_missed, missed);
    outcome.granted = RealTimeGranted();
  }
  StopGate();
  StopBusyProcesses(busy);
  Unpin();
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const int counts = argc > 1 ? std::atoi(argv[1]) : 5;
  if (counts < 1) {
    std::fprintf(stderr, "usage: %s [COUNTS]\n", argv[0]);
    return 2;
  }
  auto device = std::make_unique<StandIn>();
  StandIn& standin = *device;
  UseCom1Device(std::move(device));
  ComBase = COM1;
  ResetPortLines();

  std::printf("%d counts each; a count is short below f x 0.99981 rounded down\n", counts);
  std::printf("%-9s %-28s %-11s %-13s %-6s %-9s %-11s %s\n", "input", "load", "real-time", "counts",
              "short", "reported", "unreported", "most rises missed");
  const char* loads[] = {"idle", "30 busy processes", "pinned, core shared with 3"};
  for (const double hertz : {1000.0, 32767.0}) {
    for (const Load load : {Load::kIdle, Load::kBusy, Load::kPinned}) {
      for (const bool realtime : {true, false}) {
        const Outcome o = Run(standin, hertz, load, realtime, counts);
        char range[32];
        std::snprintf(range, sizeof range, "%d-%d", o.lowest, o.highest);
        std::printf("%-9.0f %-28s %-11s %-13s %-6d %-9d %-11d %u\n", hertz,
                    loads[static_cast<int>(load)], o.granted ? "granted" : "not granted", range,
                    o.short_counts, o.reported, o.unreported, o.most_missed);
        std::fflush(stdout);
      }
    }
  }
  ResetPortLines();
  return 0;
}
