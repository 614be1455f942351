// A stand-in for the operating system's calls of the serial build: one serial port whose lines,
// outputs, counters and failures a test sets, a scheduler that grants or refuses, and a console
// list of the test's choosing. Every call is recorded in order.
#pragma once

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "providers/serial/modem_device.h"
#include "providers/serial/system_calls.h"

struct FakeSystem final : SystemCalls {
  static constexpr int FD = 42;

  // The port.
  int open_error = 0;  // errno the open fails with, 0 for none
  termios attributes{};
  std::function<int()> lines = [] { return 0; };  // TIOCMGET's inputs
  // The outputs as the driver has them (DTR, RTS, OUT1, OUT2, loop-back): TIOCMGET shows them
  // beside the inputs, TIOCMSET, TIOCMBIS and TIOCMBIC change them.
  int outputs = 0;
  int lines_error = 0;  // errno of TIOCMGET from the call numbered fail_lines_at on
  long fail_lines_at = 0;
  long lines_calls = 0;
  bool has_counters = true;
  std::function<serial_icounter_struct()> counters = [] { return serial_icounter_struct{}; };
  // The scheduler.
  int scheduling_error = 0;
  int lock_error = 0;
  int policy = SCHED_OTHER;
  sched_param param{};
  std::string console_list = "/nonexistent/console-list";
  RealTimeBudget rt_budget;
  WakeUpSettings wake_ups{0, 50'000};

  std::vector<std::string> calls;  // "open /dev/x", "TIOCEXCL", "setattr", "fifo 49", ...
  std::vector<termios> set_attributes;
  std::function<void(const termios&)> on_set_attributes = [](const termios&) {};

  int Open(const std::string& path, int /*flags*/) override {
    calls.push_back("open " + path);
    if (open_error != 0) return Fail(open_error);
    return FD;
  }
  int Close(int /*fd*/) override {
    calls.emplace_back("close");
    return 0;
  }
  int Ioctl(int /*fd*/, unsigned long request, void* argument) override {
    switch (request) {
      case TIOCMGET:
        ++lines_calls;
        if (lines_error != 0 && lines_calls >= fail_lines_at) return Fail(lines_error);
        *static_cast<int*>(argument) = lines() | outputs;
        return 0;
      case TIOCGICOUNT:
        if (!has_counters) return Fail(EINVAL);
        *static_cast<serial_icounter_struct*>(argument) = counters();
        return 0;
      case TIOCEXCL: calls.emplace_back("TIOCEXCL"); return 0;
      case TIOCNXCL: calls.emplace_back("TIOCNXCL"); return 0;
      case TIOCMIWAIT: calls.emplace_back("TIOCMIWAIT"); return 0;
      case TIOCMSET: outputs = OutputCall("TIOCMSET", argument) & OUTPUT_LINES; return 0;
      case TIOCMBIS: outputs |= OutputCall("TIOCMBIS", argument) & OUTPUT_LINES; return 0;
      case TIOCMBIC: outputs &= ~OutputCall("TIOCMBIC", argument); return 0;
      default: return 0;
    }
  }
  int GetAttributes(int /*fd*/, termios& out) override {
    out = attributes;
    return 0;
  }
  int SetAttributes(int /*fd*/, const termios& in) override {
    calls.emplace_back("setattr");
    set_attributes.push_back(in);
    on_set_attributes(in);
    attributes = in;
    return 0;
  }
  int GetScheduler(sched_param& out) override {
    out = param;
    return policy;
  }
  int SetScheduler(int new_policy, const sched_param& new_param) override {
    calls.push_back((new_policy == SCHED_FIFO
                         ? "fifo "
                         : "policy " + std::to_string(new_policy) + " priority ") +
                    std::to_string(new_param.sched_priority));
    if (scheduling_error != 0) return Fail(scheduling_error);
    policy = new_policy;
    param = new_param;
    return 0;
  }
  int GetWakeUps(WakeUpSettings& out) override {
    out = wake_ups;
    return 0;
  }
  int SetWakeUps(const WakeUpSettings& in) override {
    calls.push_back("wake-ups slice " + std::to_string(in.fair_slice_ns) + " slack " +
                    std::to_string(in.timer_slack_ns));
    wake_ups = in;
    return 0;
  }
  int LockMemory() override {
    calls.emplace_back("mlockall");
    return lock_error != 0 ? Fail(lock_error) : 0;
  }
  int UnlockMemory() override {
    calls.emplace_back("munlockall");
    return 0;
  }
  std::string ConsoleListPath() override { return console_list; }
  RealTimeBudget ReadRealTimeBudget() override { return rt_budget; }

  // The calls recorded that are among names, in order.
  std::vector<std::string> Only(const std::vector<std::string>& names) const {
    std::vector<std::string> kept;
    for (const std::string& call : calls) {
      for (const std::string& name : names) {
        if (call.rfind(name, 0) == 0) kept.push_back(call);
      }
    }
    return kept;
  }

 private:
  static constexpr int OUTPUT_LINES =
      TIOCM_DTR | TIOCM_RTS | TIOCM_OUT1_LINE | TIOCM_OUT2_LINE | TIOCM_LOOP_LINE;

  // Recorded as "TIOCMBIC DTR RTS": the call and the outputs it names.
  int OutputCall(const char* name, void* argument) {
    const int given = *static_cast<const int*>(argument);
    std::string call = name;
    for (const auto& [bit, line] :
         {std::pair{TIOCM_DTR, "DTR"}, std::pair{TIOCM_RTS, "RTS"},
          std::pair{TIOCM_OUT1_LINE, "OUT1"}, std::pair{TIOCM_OUT2_LINE, "OUT2"},
          std::pair{TIOCM_LOOP_LINE, "LOOP"}}) {
      if (given & bit) call += std::string(" ") + line;
    }
    calls.push_back(call);
    return given;
  }
  static int Fail(int error) {
    errno = error;
    return -1;
  }
};
