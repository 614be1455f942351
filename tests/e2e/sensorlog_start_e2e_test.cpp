// A stop signal in sensorlog's first instant, before it has read its command line: it ends the
// program as a stop does later, with status 0 and nothing recorded, never by the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

TEST(SensorlogStart, AStopInTheFirstInstantEndsItWithStatus0) {
  const std::string sample = SampleUdaj();
  for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(stop));
    KitRun run("sensorlog", "", &sample);
    run.launch().args = {"--port", "1", "--interval", "0", "--count", "3"};
    // Pending when the program starts: it comes before any of its own steps.
    run.launch().pending_signals = {stop};
    const DetachedRun result = RunWithoutTerminal(run.launch());
    EXPECT_EQ(result.end, Exited(0));
    EXPECT_EQ(result.out, "") << "no record after the stop";
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace e2e
