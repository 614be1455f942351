// The command line of the four programs: -h/--help and -V/--version answered, also with a
// malformed SENSORBOX; any other argument refused with status 2; an answer that cannot be
// written reported with status 1. On none of these roads does anything reach the terminal.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

// Every test here loops over these names. Each name picks the binary and is also the text expected
// in front of the program's own messages, so an entry must match both.
const char* const PROGRAMS[] = {"station", "thermo", "fixture", "calentry"};
// The expected message complains about "cts=fast" alone, so the first item, with a number as its
// step, is one the parser accepts.
const char* const MALFORMED_SENSORBOX = "dsr=1000 cts=fast";

enum class Answer {
  kUsage,    // the usage text on standard output
  kVersion,  // the version line on standard output
  kNone,     // nothing on standard output
};

// One row of the table in the first test, filled by position, so the order of the fields matters.
// An empty args means the program is started with no argument.
struct CommandLine {
  std::vector<std::string> args;
  const char* sensorbox;
  int status;
  Answer out;
  // Standard error, with "{}" for the program's name.
  const char* err;
  bool measuring_only;  // calentry reads no SENSORBOX: it would start its screen
};

// Replaces each "{}" in its own copy of the text. With thermo, "{}: unknown argument '-x'; see '{}
// --help'" becomes "thermo: unknown argument '-x'; see 'thermo --help'". The search resumes where
// the name was put in, so the name itself must not contain "{}", or the loop would not end.
std::string WithName(std::string text, const std::string& name) {
  for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at)) {
    text.replace(at, 2, name);
  }
  return text;
}

// Checks standard output only. The usage text is pinned at its first line and at two passages, so
// the wording between them can change without breaking the test.
void ExpectAnswer(const std::string& out, Answer answer, const std::string& name) {
  switch (answer) {
    case Answer::kUsage:
      EXPECT_THAT(out, StartsWith("Usage: " + name + " [-h | --help | -V | --version]\n"));
      EXPECT_THAT(out, HasSubstr("\nHardware: "));
      EXPECT_THAT(out, HasSubstr("See the manual page " + name + "(1).\n"));
      break;
    case Answer::kVersion:
      // MatchesRegex has to match the whole output, and the bracketed part may not contain a
      // newline, so this one line is all the program may print. "thermo 1.2.3 (text)\n" would
      // pass.
      EXPECT_THAT(out, MatchesRegex(name + " [0-9]+\\.[0-9]+\\.[0-9]+ \\([^\n]+\\)\n"));
      break;
    case Answer::kNone: EXPECT_EQ(out, ""); break;
  }
}

// Runs each program with each row of the table. A malformed SENSORBOX appears with valid options,
// with a bad option and alone, which pins the order in which the two are looked at.
TEST(CommandLine, AnswersOrRefusesWithoutTouchingTheTerminal) {
  const std::vector<CommandLine> cases = {
      {{"-h"}, "", 0, Answer::kUsage, "", false},
      {{"--help"}, "", 0, Answer::kUsage, "", false},
      {{"-V"}, "", 0, Answer::kVersion, "", false},
      {{"--version"}, "", 0, Answer::kVersion, "", false},
      // Only the first argument counts.
      {{"--help", "--port"}, "", 0, Answer::kUsage, "", false},
      {{"--help"}, MALFORMED_SENSORBOX, 0, Answer::kUsage, "", false},
      {{"-V"}, MALFORMED_SENSORBOX, 0, Answer::kVersion, "", false},
      {{"--port", "2"},
       "",
       2,
       Answer::kNone,
       "{}: unknown argument '--port'; see '{} --help'\n",
       false},
      {{"-hV"}, "", 2, Answer::kNone, "{}: unknown argument '-hV'; see '{} --help'\n", false},
      {{"--help=all"},
       "",
       2,
       Answer::kNone,
       "{}: unknown argument '--help=all'; see '{} --help'\n",
       false},
      {{""}, "", 2, Answer::kNone, "{}: unknown argument ''; see '{} --help'\n", false},
      {{"a\nb's"},
       "",
       2,
       Answer::kNone,
       "{}: unknown argument 'a\\nb\\'s'; see '{} --help'\n",
       false},
      // The command line comes first, SENSORBOX next.
      {{"-x"},
       MALFORMED_SENSORBOX,
       2,
       Answer::kNone,
       "{}: unknown argument '-x'; see '{} --help'\n",
       false},
      {{},
       MALFORMED_SENSORBOX,
       2,
       Answer::kNone,
       "sensorbox: step \"fast\" is not on, off or a frequency in hertz, in item \"cts=fast\"\n",
       true},
  };
  const std::string sample = SampleUdaj();
  for (const char* program : PROGRAMS) {
    const std::string name = program;
    for (const CommandLine& c : cases) {
      if (c.measuring_only && name == "calentry") continue;
      SCOPED_TRACE(name + " " + testing::PrintToString(c.args) + " SENSORBOX=" + c.sensorbox);
      KitRun run(program, c.sensorbox, &sample);
      run.launch().args = c.args;
      // With both standard streams sent to files, whatever h.Output() holds later was written to
      // the terminal itself, which is what the last two checks rule out.
      run.launch().stdout_path = run.dir().File("out");
      run.launch().stderr_path = run.dir().File("err");
      PtyHarness& h = run.Start();
      // The files are read only after the program has ended, so they hold all it wrote.
      EXPECT_EQ(h.WaitForExit(), Exited(c.status));
      ExpectAnswer(ReadWholeFile(run.dir().File("out")), c.out, name);
      EXPECT_EQ(ReadWholeFile(run.dir().File("err")), WithName(c.err, name));
      EXPECT_EQ(h.Output(), "") << "nothing reaches the terminal";
      EXPECT_EQ(h.TerminalModeChanges(), "");
    }
  }
}

// Compares the two spellings with each other; what the text must contain is checked in the test
// above.
TEST(CommandLine, SameAnswerForTheShortAndTheLongOption) {
  for (const char* program : PROGRAMS) {
    SCOPED_TRACE(program);
    for (const auto& [short_option, long_option] :
         {std::pair{"-h", "--help"}, std::pair{"-V", "--version"}}) {
      const DetachedRun a = RunWithoutTerminal(Launch(ProgramPath(program), {short_option}));
      const DetachedRun b = RunWithoutTerminal(Launch(ProgramPath(program), {long_option}));
      EXPECT_EQ(a.end, Exited(0));
      EXPECT_EQ(a.out, b.out);
    }
  }
}

// The program with its standard output on the write end of a pipe whose read end is closed
// already; standard error is captured.
DetachedRun RunIntoClosedPipe(const std::string& program, const char* option) {
  ScratchDir dir;
  int ends[2];
  if (pipe(ends) != 0) return {};
  // Closed before the program starts, so the pipe has no reader at any moment and the first write
  // to it fails with EPIPE.
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, dir.File("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv needs pointers to writable characters, so the path and the option are copied into strings
  // that outlive the posix_spawn call.
  std::string path = program;
  std::string argument = option;
  char* argv[] = {path.data(), argument.data(), nullptr};
  // SIGPIPE as a shell would leave it, whatever this test program does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // An ignored signal stays ignored across exec. Without this reset, a test runner that ignores
  // SIGPIPE would hide a program that dies of it. The set takes effect only with the flag on the
  // next line.
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  DetachedRun run;
  // If the program cannot be started, run.end keeps its initial value.
  if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A program that let SIGPIPE kill it shows up as KilledBy(SIGPIPE), not as an exit status, so
    // the caller can tell the two apart.
    run.end = WIFEXITED(status) ? Exited(WEXITSTATUS(status)) : KilledBy(WTERMSIG(status));
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  run.err = ReadWholeFile(dir.File("err"));
  return run;
}

// Two ways for a write to fail: a device without room and a pipe without a reader. The reason at
// the end of the message must follow the actual error.
TEST(CommandLine, AnAnswerThatCannotBeWrittenIsReportedWithStatus1) {
  for (const char* program : PROGRAMS) {
    const std::string name = program;
    for (const char* option : {"--help", "-V"}) {
      SCOPED_TRACE(name + " " + option);
      Launch full(ProgramPath(program), {option});
      // Writes to /dev/full fail with ENOSPC, while opening it works, so the error comes up only
      // when the program writes out its answer.
      full.stdout_path = "/dev/full";
      const DetachedRun into_full = RunWithoutTerminal(full);
      EXPECT_EQ(into_full.end, Exited(1));
      EXPECT_EQ(into_full.err, name + ": write error: No space left on device\n");

      const DetachedRun into_closed_pipe = RunIntoClosedPipe(ProgramPath(program), option);
      EXPECT_EQ(into_closed_pipe.end, Exited(1)) << "not killed by SIGPIPE";
      EXPECT_EQ(into_closed_pipe.err, name + ": write error: Broken pipe\n");
    }
  }
}

}  // namespace
}  // namespace e2e
