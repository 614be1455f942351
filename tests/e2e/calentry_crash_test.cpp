// calentry killed outright (SIGKILL, no handler runs) at any point of a run: "udaj" is then
// either exactly the file from before the run or exactly the new one, at most the killed run's
// temporary file is left beside it, and the next run works and removes that file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

// Six distinct counts for run number n.
struct Entry {
  std::vector<std::string> values;
  std::string OneLine() const {  // as typed, all on one line
    std::string line;
    for (const std::string& value : values) line += (line.empty() ? "" : " ") + value;
    return line + "\r";
  }
  std::string File() const {  // as "udaj" holds them
    std::string text;
    for (const std::string& value : values) text += value + "\t";
    return text;
  }
};
Entry EntryOf(int n) {
  Entry entry;
  for (int k = 0; k < 6; ++k) entry.values.push_back(std::to_string(1000 * n + 100 * k));
  return entry;
}

class CalentryKilled : public testing::Test {
 protected:
  // Runs share this directory, so each one finds what the runs before it left.
  void InWorkDir(KitRun& run) { run.launch().working_dir = work_.path(); }

  void WriteUdaj(const std::string& text) {
    std::ofstream(work_.File("udaj"), std::ios::binary) << text;
  }

  std::optional<std::string> Udaj() const {
    if (!std::filesystem::exists(work_.File("udaj"))) return std::nullopt;
    return ReadWholeFile(work_.File("udaj"));
  }

  // Everything in the directory but "udaj": what killed runs left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(work_.path())) {
      if (file.path().filename() != "udaj") names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A complete run beside whatever killed runs left: it writes its values and removes what they
  // left. Returns how long it took from the typed line to its end.
  std::chrono::microseconds ExpectNextRunWorks(const Entry& entry) {
    KitRun run("calentry");
    InWorkDir(run);
    PtyHarness& h = run.Start();
    EXPECT_TRUE(h.WaitForText(1, "g ="));
    const auto typed_at = std::chrono::steady_clock::now();
    h.SendKeys(entry.OneLine());
    EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
    const auto ended_at = std::chrono::steady_clock::now();
    EXPECT_EQ(h.TerminalModeChanges(), "");
    EXPECT_EQ(Udaj(), entry.File());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    return std::chrono::duration_cast<std::chrono::microseconds>(ended_at - typed_at);
  }

  ScratchDir work_;
};

// Killed before the first prompt, and at each of the six prompts with the values before it
// typed; with an earlier "udaj" and without one.
TEST_F(CalentryKilled, AtAnyPromptLeavesUdajAsItWasAndTheNextRunWorks) {
  const Entry old_entry = EntryOf(1);
  const Entry new_entry = EntryOf(2);
  // As the rows read, without the prompts' trailing blanks.
  const char* prompts[] = {"g =", "h =", "i =", "j =", "k =", "l ="};
  for (const bool had_udaj : {true, false}) {
    for (int typed = -1; typed < 6; ++typed) {
      SCOPED_TRACE((had_udaj ? "with udaj, " : "without udaj, ") +
                   (typed < 0 ? std::string("killed at once")
                              : "killed at \"" + std::string(prompts[typed]) + "\""));
      std::filesystem::remove_all(work_.path());
      std::filesystem::create_directory(work_.path());
      if (had_udaj) WriteUdaj(old_entry.File());
      const std::optional<std::string> before = Udaj();
      {
        KitRun run("calentry");
        InWorkDir(run);
        PtyHarness& h = run.Start();
        for (int k = 0; k < typed; ++k) {
          ASSERT_TRUE(h.WaitForText(k + 1, prompts[k]));
          h.SendKeys(new_entry.values[k] + "\r");
        }
        if (typed >= 0) {
          ASSERT_TRUE(h.WaitForText(typed + 1, prompts[typed]));
        }
        h.SendSignal(SIGKILL);
        ASSERT_EQ(h.WaitForExit(), KilledBy(SIGKILL)) << h.Dump();
      }
      EXPECT_EQ(Udaj(), before);
      EXPECT_LE(Leftovers().size(), 1u);
      ExpectNextRunWorks(new_entry);
    }
  }
}

// Many runs in one directory, each typing its six values in one go and killed after a random
// delay somewhere between the typing and a little past the time a whole run takes, so that the
// kills fall while the values are read, while the file is written and put in place, and after.
TEST_F(CalentryKilled, AfterRandomDelaysWhileTheValuesAreWritten) {
  constexpr int RUNS = 40;
  const unsigned random_start = std::random_device{}();
  SCOPED_TRACE("random start " + std::to_string(random_start));
  std::mt19937 random(random_start);

  // An unkilled run shows how long a run takes from the typed line to its end on this machine.
  const long whole_run_us = ExpectNextRunWorks(EntryOf(1)).count();
  std::uniform_int_distribution<long> delay_us(0, whole_run_us + whole_run_us / 2);

  ScratchDir pids;  // not beside "udaj": the process id of each run
  for (int n = 2; n < 2 + RUNS; ++n) {
    SCOPED_TRACE("run " + std::to_string(n));
    const Entry entry = EntryOf(n);
    const std::optional<std::string> before = Udaj();
    KitRun run("calentry");
    InWorkDir(run);
    // The harness must not reap the program before the kill, so it is killed by its own id,
    // which the shell hands on to it.
    const std::string pid_file = pids.File(std::to_string(n));
    run.launch().args = {"-c", "echo $$ > " + pid_file + " && exec " + run.launch().program};
    run.launch().program = "/bin/sh";
    PtyHarness& h = run.Start();
    ASSERT_TRUE(h.WaitForText(1, "g ="));
    const pid_t pid = std::stoi(ReadWholeFile(pid_file));
    h.SendKeys(entry.OneLine());
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(pid, SIGKILL);  // a program that has already ended is a zombie until reaped
    const ProcessEnd end = h.WaitForExit();
    ASSERT_TRUE(end == KilledBy(SIGKILL) || end == Exited(0)) << end << "\n" << h.Dump();

    const std::optional<std::string> after = Udaj();
    // Each run has removed what the killed runs before it left; only its own file may remain.
    if (end == Exited(0)) {
      EXPECT_EQ(after, entry.File());
      EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(after == before || after == entry.File())
          << "udaj holds \"" << after.value_or("(none)") << "\"";
      EXPECT_LE(Leftovers().size(), 1u);
    }
  }
  ExpectNextRunWorks(EntryOf(2 + RUNS));
}

}  // namespace
}  // namespace e2e
