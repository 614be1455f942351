/*
 * Starts a program with posix_spawn in a session of its own and follows it by its process id until
 * it is reaped. The constructor lays out arguments, environment and descriptors; after that the
 * test signals the program, looks at its state or waits for its end. Running collects the exit
 * status, and WaitForExit polls it through PollUntil. The status is kept in end_, which also tells
 * the destructor whether there is still a process to kill.
 */
#include "tests/common/background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/process_state.h"

extern char** environ;

namespace e2e {
namespace {

constexpr std::chrono::milliseconds POLL_SLICE{2};

// The test's own environment with launch.env laid over it. A variable named in both is left out of
// the inherited part, so LANG=C here and LANG=de in the launch give the program the one entry
// LANG=de.
std::vector<std::string> Environment(const Launch& launch) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string var(*entry);
    const std::string name = var.substr(0, var.find('='));
    bool replaced = false;
    for (const auto& [own, value] : launch.env) replaced = replaced || own == name;
    if (!replaced) env.push_back(var);
  }
  for (const auto& [name, value] : launch.env) env.push_back(name + "=" + value);
  return env;
}

// The null-ended array that posix_spawn takes. The pointers lead into strings, which must outlive
// the array and stay unchanged while it is used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

BackgroundRun::BackgroundRun(const Launch& launch, int stdout_fd) {
  std::vector<std::string> args{launch.program};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env = Environment(launch);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, launch.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(&actions, 2, launch.stderr_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added, so relative output paths are resolved before the
  // change of directory.
  if (!launch.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());
  }
  // The program starts as from a shell: no signal blocked or ignored, no controlling terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  const int err = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (err != 0) throw std::runtime_error("cannot start " + launch.program);
}

BackgroundRun::~BackgroundRun() {
  // Once the status is collected the id may belong to another process, which kill would hit.
  if (end_) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

void BackgroundRun::Signal(int signal) { kill(pid_, signal); }

bool BackgroundRun::Blocks(int signal) const { return BlocksSignal(pid_, signal); }

uint64_t BackgroundRun::ProcessorTicks() const { return ::ProcessorTicks(pid_); }

testing::AssertionResult BackgroundRun::WaitUntilAsleep(Timeout timeout) const {
  if (PollUntil([this] { return AsleepInAWait(pid_); }, timeout)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "the program not asleep in a wait within " << timeout.count() << " ms";
}

bool BackgroundRun::Running() {
  if (end_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  end_ = WIFSIGNALED(status) ? KilledBy(WTERMSIG(status)) : Exited(WEXITSTATUS(status));
  return false;
}

ProcessEnd BackgroundRun::WaitForExit(Timeout timeout) {
  PollUntil([this] { return !Running(); }, timeout);
  // After a time-out end_ is still empty and a default ProcessEnd comes back; the program keeps
  // running.
  return end_.value_or(ProcessEnd{});
}

bool PollUntil(const std::function<bool()>& done, Timeout timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // done is asked before the clock, so it is tried at least once, and once more after the last
  // sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(POLL_SLICE);
  }
  return true;
}

}  // namespace e2e
