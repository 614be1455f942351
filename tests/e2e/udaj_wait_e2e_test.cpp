// A "udaj" that keeps the reader waiting or reading for ever: an endless device, a FIFO whose
// writer stays idle, a FIFO without a writer. Ctrl-C, SIGTERM and SIGHUP still end the program
// at once, as everywhere else; and a FIFO whose writer does write is read like a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/process_state.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

enum class Udaj { kEndlessDevice, kIdleWriter, kNoWriter };
enum class Stop { kCtrlC, kTerm, kHangUp };

struct WaitCase {
  Udaj udaj;
  Stop stop;
};

// The FIFO's write end, held by the test for as long as the run lasts.
class FifoWriter {
 public:
  explicit FifoWriter(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~FifoWriter() {
    if (fd_ >= 0) close(fd_);
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

void MakeUdaj(const KitRun& run, Udaj kind) {
  const std::string path = run.dir().File("udaj");
  if (kind == Udaj::kEndlessDevice) {
    ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
  } else {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
}

// thermo clears the menu right before it reads "udaj": it reads the endless device for ever, and
// sleeps in the open or the read of a FIFO.
testing::AssertionResult ReachTheRead(PtyHarness& h, const KitRun& run, Udaj kind) {
  testing::AssertionResult menu = h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !");
  if (!menu) return menu;
  h.SendKeys("1");
  testing::AssertionResult cleared = h.WaitUntil([&] { return h.Row(7).empty(); }, "menu gone");
  if (!cleared) return cleared;
  if (kind != Udaj::kEndlessDevice) return h.WaitUntilAsleep();
  const std::string udaj = run.dir().File("udaj");
  return h.WaitUntil([&] { return HoldsOpen(h.pid(), udaj); }, "udaj open");
}

class UdajWait : public testing::TestWithParam<WaitCase> {};

TEST_P(UdajWait, EndsOnTheUsersStop) {
  const WaitCase& c = GetParam();
  KitRun run("thermo");
  MakeUdaj(run, c.udaj);
  if (HasFatalFailure()) return;
  const std::string fifo = run.dir().File("udaj");
  const FifoWriter writer(c.udaj == Udaj::kIdleWriter ? fifo : "/nonexistent/fifo");
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ReachTheRead(h, run, c.udaj));

  switch (c.stop) {
    case Stop::kCtrlC: h.SendKeys("\x03"); break;
    case Stop::kTerm: h.SendSignal(SIGTERM); break;
    case Stop::kHangUp: h.SendSignal(SIGHUP); break;
  }
  EXPECT_EQ(h.WaitForExit(), Exited(255)) << h.Dump();
  EXPECT_EQ(h.TerminalModeChanges(), "");
  // Only Ctrl-Break writes "^C", at the cursor; no run-time error is reported.
  EXPECT_EQ(h.Row(1), c.stop == Stop::kCtrlC ? "^C" : "") << h.Dump();
  EXPECT_TRUE(run.HardwareLeftStandard()) << run.HardwareReport();
}

std::string NameOf(const testing::TestParamInfo<WaitCase>& info) {
  static const char* const UDAJ[] = {"EndlessDevice", "FifoWithIdleWriter", "FifoWithoutWriter"};
  static const char* const STOP[] = {"CtrlC", "Sigterm", "Sighup"};
  return std::string(UDAJ[static_cast<int>(info.param.udaj)]) + "_" +
         STOP[static_cast<int>(info.param.stop)];
}

std::vector<WaitCase> EveryWaitAndStop() {
  std::vector<WaitCase> cases;
  for (const Udaj udaj : {Udaj::kEndlessDevice, Udaj::kIdleWriter, Udaj::kNoWriter}) {
    for (const Stop stop : {Stop::kCtrlC, Stop::kTerm, Stop::kHangUp})
      cases.push_back({udaj, stop});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Udaj, UdajWait, testing::ValuesIn(EveryWaitAndStop()), NameOf);

// A writer that comes late and writes the table: the program measures with it. The writer stays
// open until then, so the data waits in the FIFO however late the program opens it.
TEST(UdajFifo, IsReadLikeAFileOnceItsWriterWrites) {
  KitRun run("thermo", "dsr=" + HertzCounting(1210));  // 20 degrees with the sample
  MakeUdaj(run, Udaj::kNoWriter);
  if (HasFatalFailure()) return;
  PtyHarness& h = run.Start();
  ASSERT_TRUE(ReachTheRead(h, run, Udaj::kNoWriter));
  const FifoWriter writer(run.dir().File("udaj"));
  const std::string table = SampleUdaj();
  ASSERT_EQ(write(writer.fd(), table.data(), table.size()), static_cast<ssize_t>(table.size()));
  EXPECT_TRUE(h.WaitForText(12, "TEPLOTA JE 20.00 stCelsia"));
  h.SendKeys(" ");
  EXPECT_EQ(h.WaitForExit(), Exited(0)) << h.Dump();
}

}  // namespace
}  // namespace e2e
