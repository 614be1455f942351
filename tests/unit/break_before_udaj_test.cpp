// A Ctrl-Break at any moment from the port key to the first measuring screen, with a "udaj" that
// never delivers (a FIFO whose writer stays idle) or never ends (an endless device): the first
// break ends the program with "^C" and 255. The moments are times of the simulated PC's virtual
// clock, which the pauses and the port accesses of the preparation move on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/cursor_shape.h"
#include "console/port_menu.h"
#include "console/program_screens.h"
#include "core/calibration.h"
#include "core/sensor.h"
#include "pc/clock.h"
#include "providers/sim/sim_control.h"
#include "tests/unit/console_test_port.h"

namespace {

constexpr uint64_t MS = 1'000'000;

// A terminal on which the Ctrl-Break comes once the virtual clock reaches its moment: during a
// pause, which moves the clock on a millisecond at a time, or before any look of the console.
class ClockedTerminal : public TestTerminal {
 public:
  explicit ClockedTerminal(uint64_t moment_ns) : moment_ns_(moment_ns) {}

  void Sleep(uint16_t ms) override {
    for (uint16_t i = 0; i < ms; ++i) {
      AdvanceVirtualClock(MS);
      BreakComes();
    }
    slept_ms += ms;
  }
  unsigned BreakCount() override {
    BreakComes();
    // A program that waits on, its break noted but not acted on, looks again every 100 ms of
    // its poll: fail instead of waiting for ever.
    if (breaks > 0 && ++looks_after_break_ > 200) {
      throw std::runtime_error("the break was not acted on");
    }
    return breaks;
  }

 private:
  void BreakComes() {
    if (breaks == 0 && ClockTime() >= moment_ns_) PressBreak();
  }
  uint64_t moment_ns_;
  int looks_after_break_ = 0;
};

// station's steps from its port menu to its first measuring screen.
void PrepareAsStationDoes() {
  ChoosePort("TITLE", 15);
  WaitMilliseconds(500);
  ResetPortLines();
  WaitMilliseconds(500);
  LoadCalibration();
  ClearScreen();
  WriteEndHint();
}

enum class Udaj { kRegularFile, kIdleFifo, kEndlessDevice };

// Each run in a fresh directory of its own, the current one meanwhile, on a fresh simulated PC.
class BreakBeforeUdaj : public testing::Test {
 protected:
  BreakBeforeUdaj() {
    std::string pattern = testing::TempDir() + "break_before_udaj_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~BreakBeforeUdaj() override {
    if (writer_ >= 0) close(writer_);
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
    ComBase = 0;
    UseRealClock();
  }

  void MakeUdaj(Udaj kind) {
    switch (kind) {
      case Udaj::kRegularFile:
        std::ofstream("udaj") << "1000\t1100\t1210\t1330\t1460\t1600\t";
        break;
      case Udaj::kIdleFifo:
        ASSERT_EQ(mkfifo("udaj", 0600), 0);
        writer_ = open("udaj", O_RDWR | O_CLOEXEC);  // a writer that never writes
        break;
      case Udaj::kEndlessDevice: std::filesystem::create_symlink("/dev/zero", "udaj"); break;
    }
  }

  // Runs the preparation on the terminal; the program's exit status, or -1 when
  // it came through to the measuring screen.
  int StatusOf(ClockedTerminal& terminal) {
    sim::ResetPc(1000);
    terminal.Type("1");
    try {
      PrepareAsStationDoes();
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_dir_;
  int writer_ = -1;
};

bool ShowsBreak(const TestTerminal& terminal) {
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    if (terminal.Row(row).find("^C") != std::string::npos) return true;
  }
  return false;
}

// The clock's time when the first measuring screen is up, from a run without a break.
uint64_t TimeOfTheFirstScreen() {
  sim::ResetPc(1000);
  ClockedTerminal terminal(UINT64_MAX);  // no break
  terminal.Type("1");
  std::ofstream("udaj") << "1000\t1100\t1210\t1330\t1460\t1600\t";
  PrepareAsStationDoes();
  std::filesystem::remove("udaj");
  return ClockTime();
}

TEST_F(BreakBeforeUdaj, EndsAUdajThatNeverDeliversOrNeverEndsAtEveryMoment) {
  const uint64_t first_screen = TimeOfTheFirstScreen();
  ASSERT_GT(first_screen, 1000 * MS);  // the two pauses, then the port accesses
  for (const Udaj kind : {Udaj::kIdleFifo, Udaj::kEndlessDevice}) {
    MakeUdaj(kind);
    for (uint64_t moment = 0; moment <= first_screen;
         moment += moment < first_screen - MS / 2 ? 5 * MS : 1) {
      SCOPED_TRACE((kind == Udaj::kIdleFifo ? "FIFO, break at " : "endless, break at ") +
                   std::to_string(moment) + " ns");
      ClockedTerminal terminal(moment);
      EXPECT_EQ(StatusOf(terminal), 255);
      EXPECT_TRUE(ShowsBreak(terminal));
    }
    std::filesystem::remove("udaj");
  }
}

// A file that gives its data at once leaves a break that came before it to the next write, as
// everywhere: the end hint is written, then "^C".
TEST_F(BreakBeforeUdaj, ARegularFileLeavesTheBreakToTheNextWrite) {
  MakeUdaj(Udaj::kRegularFile);
  ClockedTerminal terminal(700 * MS);  // in the second pause
  EXPECT_EQ(StatusOf(terminal), 255);
  EXPECT_EQ(terminal.Row(4, 22, 59), "! UKONCENI MERENI STISKNI MEZERNIK !^C");
}

}  // namespace
