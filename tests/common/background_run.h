// A program started without a terminal, like RunWithoutTerminal, that the test watches and
// signals while it runs: its standard output and error go to files (or a descriptor of the
// test's), and /proc tells whether it sleeps in a wait, what it blocks and how much processor
// time it has used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "tests/common/pty_harness.h"

namespace e2e {

class BackgroundRun {
 public:
  // launch.stdout_path and stderr_path name the files; stdout_fd, when not -1, is given to the
  // program as its standard output instead.
  explicit BackgroundRun(const Launch& launch, int stdout_fd = -1);
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  void Signal(int signal);
  pid_t pid() const { return pid_; }
  // Whether the program has signal blocked now, as it has during a count.
  bool Blocks(int signal) const;
  // The processor time the program has used so far, in clock ticks.
  uint64_t ProcessorTicks() const;
  // Waits until the program sleeps in a wait (the time between records, a file that keeps it
  // waiting).
  testing::AssertionResult WaitUntilAsleep(Timeout timeout = DEFAULT_TIMEOUT) const;
  bool Running();
  ProcessEnd WaitForExit(Timeout timeout = DEFAULT_TIMEOUT);

 private:
  pid_t pid_ = -1;
  std::optional<ProcessEnd> end_;
};

// Waits until done() holds, checking every few milliseconds; false if the time-out came first.
bool PollUntil(const std::function<bool()>& done, Timeout timeout = DEFAULT_TIMEOUT);

}  // namespace e2e
