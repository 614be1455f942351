// Both ways of counting of the serial build on a stand-in device, under load: how many rises a
// count finds of a square wave of known frequency, whether every count that is off is reported,
// and the processor time a count takes; by the sampling loop and by the driver's counters, at
// 1 kHz, 10 kHz and 30 kHz, idle and with 30 busy processes, with real-time scheduling granted
// and not; and by the counters of a driver that tells less than the truth, as real ones may: one
// that loses changes above a rate, one whose counters lag the lines.
//
//   serial_standin_bench [COUNTS [WAY]]  (real-time scheduling needs root or CAP_SYS_NICE)
//
// WAY runs only the rows whose way begins with it, e.g. "counters" or "loop". The last rows,
// "bare wake-ups", are what the sleeps of a count by the counters cost by themselves.
//
// The stand-in is COM1 through the provider's own code (registers, count check, scheduling, the
// counters' readings). Each read of the lines makes one real TIOCMGET on a pseudo-terminal, for
// its cost; the line itself, and the driver's counters of its changes, are computed from
// CLOCK_MONOTONIC as a square wave, so a wake-up that comes late reads them late, as it would read
// a real driver's. The driver of the stand-in counts every change at once, or (Driver::kLossy)
// serves at most LOSSY_LIMIT_HZ changes a second, one count for all the changes of a service, or
// (Driver::kLagging) counts each change LAG_NS after it. The busy processes are started for each
// run and killed after it; each also ends itself after 10 minutes. Whether the loop takes real-time
// scheduling depends on the kernel's real-time budget, as in the programs; "loop, budget" counts as
// if it covered a count. "used" says what the counts had.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "core/count_report.h"
#include "core/count_rule.h"
#include "core/counting.h"
#include "core/hw.h"
#include "core/sensor.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/serial/realtime_count.h"
#include "providers/serial/serial_pc.h"
#include "providers/serial/system_calls.h"

namespace {

constexpr auto COM1 = COM_BASES[0];

uint64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// What the stand-in's driver does with the changes of the line.
enum class Driver : uint8_t { kTrue, kLossy, kLagging };
// A driver's limit, 40,000 changes a second (an input of 20 kHz, the low end of the README's 20 to
// 30 kHz), and an interrupt served late.
constexpr double LOSSY_LIMIT_HZ = 40'000;
constexpr uint64_t LAG_NS = 20'000;

// A square wave of `hertz` on DSR; its frequency and its driver can be changed between counts.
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
  void SetDriver(Driver driver) { driver_ = driver; }

  int GetModemLines() override {
    int lines = 0;
    // A pseudo-terminal has no modem lines: the call fails, but costs what a driver call costs.
    [[maybe_unused]] const int refused = ioctl(slave_, TIOCMGET, &lines);
    return HalfPeriods() % 2 ? TIOCM_DSR : 0;
  }
  void SetDtrAndRts(bool /*dtr*/, bool /*rts*/) override {}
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
    return LineChanges{static_cast<uint32_t>(CountedChanges()), 0};
  }

 private:
  uint64_t HalfPeriods(uint64_t now = Now()) const {
    return static_cast<uint64_t>(static_cast<double>(now - start_) * half_periods_per_ns_);
  }
  uint64_t CountedChanges() const {
    const uint64_t now = Now();
    switch (driver_) {
      case Driver::kTrue: break;
      case Driver::kLossy: {
        const auto served =
            static_cast<uint64_t>(static_cast<double>(now - start_) * 1e-9 * LOSSY_LIMIT_HZ);
        return std::min(HalfPeriods(now), served);
      }
      case Driver::kLagging: return now - start_ > LAG_NS ? HalfPeriods(now - LAG_NS) : 0;
    }
    return HalfPeriods(now);
  }
  int master_ = -1;
  int slave_ = -1;
  uint64_t start_ = Now();
  double half_periods_per_ns_ = 0;
  Driver driver_ = Driver::kTrue;
};

// The system's calls with real-time scheduling refused, as for a user who was not granted it,
// and a kernel's real-time budget that covers a count of the loop, or the machine's own.
class BenchCalls final : public SystemCalls {
 public:
  BenchCalls(SystemCalls& real, bool granted, bool budget_covers)
      : real_(real), granted_(granted), budget_covers_(budget_covers) {}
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
  int SetScheduler(int policy, const sched_param& param) override {
    if (granted_) return real_.SetScheduler(policy, param);
    errno = EPERM;
    return -1;
  }
  int GetWakeUps(WakeUpSettings& settings) override { return real_.GetWakeUps(settings); }
  int SetWakeUps(const WakeUpSettings& settings) override { return real_.SetWakeUps(settings); }
  int LockMemory() override { return real_.LockMemory(); }
  int UnlockMemory() override { return real_.UnlockMemory(); }
  std::string ConsoleListPath() override { return real_.ConsoleListPath(); }
  RealTimeBudget ReadRealTimeBudget() override {
    return budget_covers_ ? RealTimeBudget{-1, 1'000'000, 0} : real_.ReadRealTimeBudget();
  }

 private:
  SystemCalls& real_;
  bool granted_;
  bool budget_covers_;
};

constexpr int BUSY_PROCESSES = 30;

std::vector<pid_t> StartBusyProcesses(int how_many) {
  std::vector<pid_t> busy;
  for (int i = 0; i < how_many; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(600);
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

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Outcome {
  int lowest = COUNT_LIMIT;
  int highest = 0;
  int off = 0;         // more than 1 from f x 0.99981
  int reported = 0;    // counts the checks said may be off
  int unreported = 0;  // off counts they did not
  double cpu_ms_per_count = 0;
  bool used = false;  // real-time scheduling, at the last count
};

Outcome Run(StandIn& standin, CountingWay way, Driver driver, double hertz, bool busy_machine,
            bool realtime, bool budget_covers, int counts) {
  static SystemCalls& real = System();
  BenchCalls calls(real, realtime, budget_covers);
  UseSystemCalls(&calls);
  UseCountingChoice(way == CountingWay::kDriver ? CountingChoice::kDriver : CountingChoice::kLoop);
  standin.SetFrequency(hertz);
  standin.SetDriver(driver);
  const std::vector<pid_t> busy =
      busy_machine ? StartBusyProcesses(BUSY_PROCESSES) : std::vector<pid_t>{};
  const double rises = hertz * GATE_WINDOW_S;
  Outcome outcome;
  double cpu_s = 0;
  StartGate();
  for (int i = 0; i < counts; ++i) {
    // What a recorder marks its records by: the doubts of both ways and of the loop's check.
    const uint64_t doubts_before = CurrentCountDoubts().findings;
    const double before = ThreadSeconds();
    const int count = CountPulses(DSR_CHANNEL);
    cpu_s += ThreadSeconds() - before;
    const bool reported = CurrentCountDoubts().findings > doubts_before;
    const bool off = std::abs(count - std::min<double>(rises, COUNT_LIMIT)) > 1;
    outcome.lowest = std::min(outcome.lowest, count);
    outcome.highest = std::max(outcome.highest, count);
    if (off) ++outcome.off;
    if (reported) ++outcome.reported;
    if (off && !reported) ++outcome.unreported;
    outcome.used = RealTimeGranted();
  }
  StopGate();
  StopBusyProcesses(busy);
  UseSystemCalls(nullptr);
  outcome.cpu_ms_per_count = cpu_s * 1000 / counts;
  return outcome;
}

// What the wake-ups of a count by the counters cost this machine by themselves: the same sleeps,
// one to its start, one to each reading on the way and those before its end, with nothing read
// and nothing spun.
double BareWakeUpsMs(bool busy_machine, int counts) {
  const std::vector<pid_t> busy =
      busy_machine ? StartBusyProcesses(BUSY_PROCESSES) : std::vector<pid_t>{};
  double cpu_s = 0;
  for (int i = 0; i < counts; ++i) {
    const double before = ThreadSeconds();
    const uint64_t start = Now() + PitClocksToNs(GATE_PERIOD_CLOCKS);
    SleepUntilNs(start);
    for (uint32_t reading = 1; reading < WINDOW_READINGS; ++reading) {
      SleepUntilNs(start + CheckpointNs(reading));
    }
    SleepBeforeNs(start + CheckpointNs(WINDOW_READINGS));
    cpu_s += ThreadSeconds() - before;
  }
  StopBusyProcesses(busy);
  return cpu_s * 1000 / counts;
}

}  // namespace

int main(int argc, char** argv) {
  const int counts = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string only = argc > 2 ? argv[2] : "";
  if (counts < 1 || argc > 3) {
    std::fprintf(stderr, "usage: %s [COUNTS [WAY]]\n", argv[0]);
    return EXIT_USAGE;
  }
  auto device = std::make_unique<StandIn>();
  StandIn& standin = *device;
  InstallProvider();
  ReportCountsAtEnd();
  UseCom1Device(std::move(device));
  ComBase = COM1;
  ResetPortLines();

  std::printf(
      "%d counts each; a count is off more than 1 from f x 0.99981 (or the limit); the lossy "
      "driver serves at most %.0f changes a second, the lagging one counts %.0f us late\n",
      counts, LOSSY_LIMIT_HZ, LAG_NS / 1e3);
  std::printf("%-22s %-6s %-18s %-12s %-5s %-12s %-4s %-9s %-11s %s\n", "way", "input", "load",
              "real-time", "used", "counts", "off", "reported", "unreported", "CPU per count");
  struct Way {
    const char* name;
    CountingWay way;
    Driver driver;
    bool budget_covers;  // for the loop: as if the kernel's budget covered a count
    bool loaded;         // also with the busy processes
  };
  for (const Way w :
       {Way{"counters", CountingWay::kDriver, Driver::kTrue, false, true},
        Way{"loop", CountingWay::kLoop, Driver::kTrue, false, true},
        Way{"loop, budget", CountingWay::kLoop, Driver::kTrue, true, true},
        Way{"counters, lossy driver", CountingWay::kDriver, Driver::kLossy, false, false},
        Way{"loop, lossy driver", CountingWay::kLoop, Driver::kLossy, true, false},
        Way{"counters, lagging", CountingWay::kDriver, Driver::kLagging, false, false}}) {
    if (std::string(w.name).rfind(only, 0) != 0) continue;
    for (const double hertz : {1000.0, 10000.0, 30000.0}) {
      for (const bool busy : {false, true}) {
        if (busy && !w.loaded) continue;
        for (const bool realtime : {true, false}) {
          const Outcome o =
              Run(standin, w.way, w.driver, hertz, busy, realtime, w.budget_covers, counts);
          char range[32];
          std::snprintf(range, sizeof range, "%d-%d", o.lowest, o.highest);
          std::printf("%-22s %-6.0f %-18s %-12s %-5s %-12s %-4d %-9d %-11d %.2f ms\n", w.name,
                      hertz, busy ? "30 busy processes" : "idle",
                      realtime ? "granted" : "not granted", o.used ? "yes" : "no", range, o.off,
                      o.reported, o.unreported, o.cpu_ms_per_count);
          std::fflush(stdout);
        }
      }
    }
  }
  if (only.empty() || std::string("bare wake-ups").rfind(only, 0) == 0) {
    for (const bool busy : {false, true}) {
      std::printf("%-22s %-6s %-18s %-12s %-5s %-12s %-4s %-9s %-11s %.2f ms\n", "bare wake-ups",
                  "-", busy ? "30 busy processes" : "idle", "-", "-", "-", "-", "-", "-",
                  BareWakeUpsMs(busy, counts));
    }
  }
  ResetPortLines();
  return 0;
}
