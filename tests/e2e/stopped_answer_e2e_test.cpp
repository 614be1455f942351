// An answer to --help or --version that waits for room in a pipe that nobody reads: the programs
// that catch their stop signals before they answer end on SIGTERM, SIGINT and SIGHUP at once,
// with the status their manual page gives for a stop, and a second signal on the way out changes
// nothing. The answer's write goes on after an interruption, so only the stop can end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/common/background_run.h"
#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

// A pipe already full, its reading end held open and never read: a write into it waits.
class PipeNobodyReads {
 public:
  PipeNobodyReads() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_end_ = ends[0];
    write_end_ = ends[1];
    fcntl(write_end_, F_SETPIPE_SZ, 4096);  // the smallest, quickly filled
    const std::string block(4096, 'x');
    while (write(write_end_, block.data(), block.size()) > 0) {
    }
    // The program's write is to wait, not to fail with EAGAIN.
    fcntl(write_end_, F_SETFL, fcntl(write_end_, F_GETFL) & ~O_NONBLOCK);
  }
  ~PipeNobodyReads() {
    close(read_end_);
    close(write_end_);
  }
  PipeNobodyReads(const PipeNobodyReads&) = delete;
  PipeNobodyReads& operator=(const PipeNobodyReads&) = delete;
  int write_end() const { return write_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

struct StoppedAnswer {
  std::string program;
  int status;  // for a stop, as the manual page gives it
};

TEST(StoppedAnswer, AStopEndsAnAnswerThatWaitsForRoom) {
  const std::vector<StoppedAnswer> programs = {
      {ProgramPath("sensorlog"), 0},
      {KIT_SENSORREPORT, 255},
  };
  const std::vector<std::vector<int>> signal_series = {
      {SIGTERM}, {SIGINT}, {SIGHUP}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const StoppedAnswer& p : programs) {
    for (const char* option : {"--help", "-V"}) {
      for (const std::vector<int>& signals : signal_series) {
        SCOPED_TRACE(p.program + " " + option + " " + testing::PrintToString(signals));
        const ScratchDir dir;
        const PipeNobodyReads pipe;
        Launch launch(p.program, {option});
        launch.stderr_path = dir.File("err");
        BackgroundRun run(launch, pipe.write_end());
        ASSERT_TRUE(run.WaitUntilAsleep()) << "the answer's write waits for room";
        for (const int signal : signals) run.Signal(signal);
        EXPECT_EQ(run.WaitForExit(), Exited(p.status));
        EXPECT_EQ(ReadWholeFile(dir.File("err")), "") << "a stop, not a failed write";
      }
    }
  }
}

}  // namespace
}  // namespace e2e
