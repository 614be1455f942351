// portcheck over the serial provider with test devices: what it says of a device that cannot
// carry the sensor box, and its command line, answered and refused as the other programs' are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/pseudo_terminal.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::MatchesRegex;
using testing::StartsWith;

// Each element becomes one argument, so an empty string still counts as a device name, whereas an
// empty list means that no device was given.
DetachedRun RunPortcheck(const std::vector<std::string>& args) {
  return RunWithoutTerminal(Launch(KIT_PORTCHECK_SERIAL_TEST, args));
}

// The status tells the two kinds of failure apart: 25 for something that exists but is not a
// serial port, 2 for a name that does not exist.
TEST(Portcheck, NamesTheDeviceAndWhyItCannotCarryTheBox) {
  const PseudoTerminal terminal;
  const std::string& pty = terminal.path();
  ScratchDir dir;
  // The temporary stream is destroyed at the end of this statement, so the text is written and the
  // file closed before portcheck looks at it.
  std::ofstream(dir.File("plain")) << "not a port\n";
  struct DeviceCase {
    std::string device;
    int status;
    std::string err;
  };
  // "gone" is never created in the folder. In the last case the argument holds a real line break,
  // while the message must show a backslash and an n, which keeps it on one line.
  const std::vector<DeviceCase> cases = {
      {pty, 25, "COM1: \"" + pty + "\" is not a serial port (a terminal without modem lines).\n"},
      {dir.File("plain"), 25,
       "COM1: \"" + dir.File("plain") + "\" is not a serial port (not a terminal device).\n"},
      {dir.File("gone"), 2, "COM1: \"" + dir.File("gone") + "\" does not exist.\n"},
      {"", 2, "COM1: \"\" does not exist.\n"},
      {"odd\nname", 2, "COM1: \"odd\\nname\" does not exist.\n"},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.device);
    const DetachedRun run = RunPortcheck({c.device});
    EXPECT_EQ(run.end, Exited(c.status));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "") << "nothing is said of a device that cannot be used";
  }
}

// Only the start of the help is compared, so its further lines may change freely; the version must
// match as a whole, for example "portcheck 1.2.3 (text)" and a line break.
TEST(Portcheck, AnswersHelpAndVersion) {
  for (const char* option : {"-h", "--help"}) {
    const DetachedRun run = RunPortcheck({option});
    EXPECT_EQ(run.end, Exited(0)) << option;
    EXPECT_THAT(run.out, StartsWith("Usage: portcheck DEVICE [SECONDS]\n")) << option;
    EXPECT_EQ(run.err, "");
  }
  for (const char* option : {"-V", "--version"}) {
    const DetachedRun run = RunPortcheck({option});
    EXPECT_EQ(run.end, Exited(0)) << option;
    EXPECT_THAT(run.out, MatchesRegex("portcheck [0-9]+\\.[0-9]+\\.[0-9]+ \\([^\n]+\\)\n"));
  }
}

TEST(Portcheck, AnAnswerThatCannotBeWrittenIsReportedWithStatus1) {
  for (const char* option : {"--help", "-V"}) {
    SCOPED_TRACE(option);
    Launch full(KIT_PORTCHECK_SERIAL_TEST, {option});
    // Opening /dev/full succeeds but every write to it fails for lack of space, so the program has
    // to notice the failed write to end with status 1.
    full.stdout_path = "/dev/full";
    const DetachedRun into_full = RunWithoutTerminal(full);
    EXPECT_EQ(into_full.end, Exited(1));
    EXPECT_EQ(into_full.err, "portcheck: write error: No space left on device\n");

    ScratchDir dir;
    Launch closed(KIT_PORTCHECK_SERIAL_TEST, {option});
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process; a
    // normal exit with status 1 shows that the write error was handled instead.
    closed.stdout_closed_pipe = true;
    closed.stderr_path = dir.File("err");
    PtyHarness into_closed_pipe(closed);
    EXPECT_EQ(into_closed_pipe.WaitForExit(), Exited(1)) << "not killed by SIGPIPE";
    // Read only after WaitForExit, when the program can add nothing more to the file.
    EXPECT_EQ(ReadWholeFile(dir.File("err")), "portcheck: write error: Broken pipe\n");
  }
}

// A wrong command line is refused before the device is judged: /dev/null is no terminal, yet the
// answer is about the arguments and the status is 2, not 25.
TEST(Portcheck, RefusesAWrongCommandLineWithStatus2) {
  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string see = "; see 'portcheck --help'\n";
  // 0 and 3601 lie just outside the range at either end, "5s" has a number followed by something
  // else, and the twenty nines exceed even an unsigned 64-bit integer, so an overflow must not
  // wrap into the range.
  const std::vector<Refusal> cases = {
      {{}, "portcheck: the device to check is missing" + see},
      {{"-x"}, "portcheck: unknown option '-x'" + see},
      {{"--help=all"}, "portcheck: unknown option '--help=all'" + see},
      {{"/dev/null", "2", "3"}, "portcheck: unexpected argument '3'" + see},
      {{"/dev/null", "0"}, "portcheck: SECONDS '0' is not a whole number from 1 to 3600" + see},
      {{"/dev/null", "3601"},
       "portcheck: SECONDS '3601' is not a whole number from 1 to 3600" + see},
      {{"/dev/null", "5s"}, "portcheck: SECONDS '5s' is not a whole number from 1 to 3600" + see},
      {{"/dev/null", ""}, "portcheck: SECONDS '' is not a whole number from 1 to 3600" + see},
      {{"/dev/null", "99999999999999999999"},
       "portcheck: SECONDS '99999999999999999999' is not a whole number from 1 to 3600" + see},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const DetachedRun run = RunPortcheck(c.args);
    EXPECT_EQ(run.end, Exited(2));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace e2e
