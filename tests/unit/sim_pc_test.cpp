// The simulated PC through the four hardware operations, on the virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/signal_handling.h"
#include "core/counting.h"
#include "core/hw.h"
#include "core/sensor.h"
#include "pc/clock.h"
#include "providers/sim/sim_control.h"
#include "tests/common/hardware_report_at_exit.h"
#include "tests/common/test_files.h"

// Drives a simulated PC through port reads and writes and interrupt switching, then checks what a
// program would see: serial port registers, modem status inputs, the timer chip, pulse counts and
// signal masks. The fixture resets the PC for each test on a virtual clock that the reads
// themselves move on, so timing results are repeatable. Inputs are set either one by one from a
// test or by a box text whose steps follow the gate starts. The last tests run child processes, to
// see the report written at exit and a start with a malformed SENSORBOX.
extern char** environ;

namespace {

using sim::Input;

constexpr uint16_t COM1 = 0x3F8;
constexpr uint16_t COM3 = 0x3E8;
constexpr uint64_t US = 1000;
constexpr uint64_t MS = 1'000'000;

class SimPcTest : public ::testing::Test {
 protected:
  // Each port read moves the virtual clock on by the microsecond given here, so a loop that only
  // polls a port still makes time pass.
  void SetUp() override { sim::ResetPc(1 * US); }
  // The clock outlives the fixture, so it goes back to real time for whatever test runs next.
  void TearDown() override { UseRealClock(); }

  // Reads the modem status register at offset 6. The read itself clears the change bits, so a bare
  // call is a step in a test: it throws away earlier changes.
  static uint8_t Status(uint16_t base = COM1) { return ReadPortByte(base + 6); }
  static void StartGateWrites() {
    // 0x24 selects counter 0, high byte only, mode 2. Each later write is then a whole count: 0x0B
    // gives 0x0B00 = 2816 ticks, about 2.36 ms at 1.193182 MHz, and 0xE9 gives 0xE900 = 59648
    // ticks, about 49.99 ms, which takes over when the short first period ends.
    WritePortByte(0x43, 0x24);
    WritePortByte(0x40, 0x0B);
    WritePortByte(0x40, 0xE9);
  }
  static void StopGateWrites() {
    // 0x36 selects counter 0, low byte then high byte, mode 3. The two zero bytes make a count of
    // 0, which the chip takes as 65536.
    WritePortByte(0x43, 0x36);
    WritePortByte(0x40, 0x00);
    WritePortByte(0x40, 0x00);
  }
};

TEST_F(SimPcTest, PortsThatNoDeviceDecodesReadFFAndIgnoreWrites) {
  // Several of these lie right beside a serial port's eight registers (0x2F7, 0x300, 0x3F7,
  // 0x400). 0x13F8 and 0x83FE equal COM1 addresses in their low ten bits, so they would answer if
  // the upper address bits were ignored.
  const std::vector<uint16_t> ports = {0x0000, 0x0061, 0x02F7, 0x0300, 0x03F7,
                                       0x0400, 0x13F8, 0x83FE, 0xFFFF};
  for (const uint16_t port : ports) {
    WritePortByte(port, 0x55);
    EXPECT_EQ(ReadPortByte(port), 0xFF) << std::hex << port;
  }
  // These two are only read, as a write would upset the count of recorded writes checked next.
  for (const uint16_t port : {0x41, 0x42}) EXPECT_EQ(ReadPortByte(port), 0xFF) << port;
  ASSERT_EQ(sim::PortWrites().size(), ports.size());
  EXPECT_EQ(sim::PortWrites().back(), (sim::PortWrite{0xFFFF, 0x55}));
}

TEST_F(SimPcTest, EveryPortWriteIsRecordedInOrder) {
  WritePortByte(COM3 + 4, 0);
  WritePortByte(COM3 + 3, 0);
  StartGateWrites();
  WritePortByte(0x1234, 7);
  EXPECT_EQ(sim::PortWrites(),
            (std::vector<sim::PortWrite>{
                {0x3EC, 0}, {0x3EB, 0}, {0x43, 0x24}, {0x40, 0x0B}, {0x40, 0xE9}, {0x1234, 7}}));
  sim::ClearPortWrites();
  EXPECT_TRUE(sim::PortWrites().empty());
}

TEST_F(SimPcTest, SerialPortRegistersBehaveAsOnAnIdleChip) {
  for (const uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) {
    SCOPED_TRACE(base);
    EXPECT_EQ(ReadPortByte(base + 3), 0x03);  // 8 data bits, no parity, one stop bit
    EXPECT_EQ(ReadPortByte(base + 4), 0x00);
    EXPECT_EQ(ReadPortByte(base + 2), 0x01);  // no interrupt pending
    EXPECT_EQ(ReadPortByte(base + 5), 0x60);  // transmitter empty, nothing received

    // With bit 7 of the line control register set, offsets 0 and 1 reach the divisor instead of
    // the data and interrupt enable registers. It must be cleared again before offset 1 is tested
    // as interrupt enable below.
    WritePortByte(base + 3, 0x83);  // divisor latch
    WritePortByte(base + 0, 0x60);
    WritePortByte(base + 1, 0x00);
    EXPECT_EQ(ReadPortByte(base + 0), 0x60);
    EXPECT_EQ(ReadPortByte(base + 1), 0x00);
    WritePortByte(base + 3, 0x1B);
    EXPECT_EQ(ReadPortByte(base + 3), 0x1B);
    WritePortByte(base + 1, 0xFF);
    EXPECT_EQ(ReadPortByte(base + 1), 0x0F);  // interrupt enable has four bits
    WritePortByte(base + 4, 0xFF);
    EXPECT_EQ(ReadPortByte(base + 4), 0x1F);  // modem control has five
    WritePortByte(base + 7, 0xA5);
    EXPECT_EQ(ReadPortByte(base + 7), 0xA5);

    WritePortByte(base + 4, 0);
    WritePortByte(base + 3, 0);
    EXPECT_EQ(ReadPortByte(base + 4), 0x00);
    EXPECT_EQ(ReadPortByte(base + 3), 0x00);
  }
}

struct InputBits {
  Input input;
  uint8_t level;  // its modem status bit
  uint8_t rise;   // the change bits a change from off to on sets
  uint8_t fall;   // and from on to off
};

TEST_F(SimPcTest, EachInputShowsInItsStatusBitAndItsChangeBitUntilTheNextRead) {
  const std::vector<InputBits> cases = {
      {Input::kCts, 0x10, 0x01, 0x01},
      {Input::kDsr, 0x20, 0x02, 0x02},
      {Input::kRi, 0x40, 0x00, 0x04},  // trailing edge only
      {Input::kDcd, 0x80, 0x08, 0x08},
  };
  for (const InputBits& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.input));
    EXPECT_EQ(Status(), 0x00);
    sim::DriveInput(COM1, c.input, sim::Level{true});
    // The first read shows level and change together, the second the level alone: DCD gives 0x88,
    // then 0x80. RI differs, giving 0x40 on both reads and its change bit 0x04 only after it goes
    // off.
    EXPECT_EQ(Status(), c.level | c.rise);
    EXPECT_EQ(Status(), c.level);
    sim::DriveInput(COM1, c.input, sim::Level{false});
    EXPECT_EQ(Status(), c.fall);
    EXPECT_EQ(Status(), 0x00);
  }
}

TEST_F(SimPcTest, ChangeBitIsSetWhenTheInputWentAndCameBackBetweenReads) {
  // Clears whatever changes are pending, so the bits seen later come from the toggles alone.
  Status();
  const uint64_t t = ClockTime();
  sim::DriveInput(COM1, Input::kDcd, sim::Toggles{false, {t + 10 * US, t + 20 * US}});
  sim::DriveInput(COM1, Input::kRi, sim::Toggles{false, {t + 10 * US, t + 20 * US}});
  // Passes both toggles without a read between them. The inputs are off again by then, so only the
  // change bits can tell that anything happened.
  AdvanceVirtualClock(30 * US);
  EXPECT_EQ(Status(), 0x08 | 0x04);
  EXPECT_EQ(Status(), 0x00);
}

TEST_F(SimPcTest, InputsOfOnePortDoNotShowOnAnother) {
  sim::DriveInput(COM3, Input::kDsr, sim::Level{true});
  EXPECT_EQ(Status(COM1), 0x00);
  EXPECT_EQ(Status(COM3), 0x22);
}

TEST_F(SimPcTest, LoopBackShowsTheModemControlOutputsInsteadOfTheInputs) {
  for (const Input input : {Input::kCts, Input::kDsr, Input::kRi, Input::kDcd}) {
    sim::DriveInput(COM1, input, sim::Level{true});
  }
  // All four levels are on, but only CTS, DSR and DCD set change bits (0x01, 0x02, 0x08), since RI
  // marks no rise.
  EXPECT_EQ(Status(), 0xF0 | 0x0B);
  // Bit 4 turns loop-back on with every output off, so the status sees all four inputs fall at
  // once.
  WritePortByte(COM1 + 4, 0x10);
  EXPECT_EQ(Status(), 0x0F) << "all four went off: CTS, DSR, RI's trailing edge, DCD";
  struct Loop {
    uint8_t modem_control;
    uint8_t status;
  };
  // DTR to DSR, RTS to CTS, OUT1 to RI, OUT2 to DCD.
  for (const Loop& c :
       {Loop{0x11, 0x20}, Loop{0x12, 0x10}, Loop{0x14, 0x40}, Loop{0x18, 0x80}, Loop{0x1F, 0xF0}}) {
    SCOPED_TRACE(c.modem_control);
    WritePortByte(COM1 + 4, c.modem_control);
    // Discards the change bits made by switching the outputs, leaving the bare levels for the next
    // read.
    Status();
    EXPECT_EQ(Status(), c.status);
    WritePortByte(COM1 + 4, 0x10);
    Status();
  }
  sim::DriveInput(COM1, Input::kDsr, sim::Level{false});
  EXPECT_EQ(Status(), 0x00) << "the inputs are cut off in loop-back";

  WritePortByte(COM1, 0x41);  // looped back to the receiver
  // 0x61 is the idle 0x60 plus the data ready bit. Reading the data register takes the byte and
  // clears that bit.
  EXPECT_EQ(ReadPortByte(COM1 + 5), 0x61);
  EXPECT_EQ(ReadPortByte(COM1), 0x41);
  EXPECT_EQ(ReadPortByte(COM1 + 5), 0x60);

  WritePortByte(COM1 + 4, 0x00);
  // DSR was switched off during loop-back, so its level is missing from 0xD0. The change bits 0x09
  // are CTS and DCD; RI's rise sets none.
  EXPECT_EQ(Status(), 0xD0 | 0x09) << "CTS, RI and DCD are back on";
}

TEST_F(SimPcTest, BoxesTakeTheirNextStepAtEachStartGateAfterTheFirst) {
  ASSERT_TRUE(sim::ConfigureBoxes("dsr=on,off cts=off,on"));
  std::vector<int> seen;
  for (int gate = 0; gate < 4; ++gate) {
    // The first pass reads the boxes before any gate has started. Passes two to four have seen
    // one, two and three starts: the first start keeps step one, the second moves to step two, and
    // the third stays there because the last step holds.
    if (gate > 0) StartGateWrites();
    StopGateWrites();  // not a StartGate
    Status(COM1);
    for (const uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) seen.push_back(Status(base) & 0x30);
  }
  EXPECT_EQ(seen, (std::vector<int>{0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x10, 0x10,
                                    0x10, 0x10, 0x10, 0x10, 0x10, 0x10}));
}

TEST_F(SimPcTest, AnInputDrivenByATestNoLongerFollowsTheBox) {
  ASSERT_TRUE(sim::ConfigureBoxes("dsr=off,on cts=off,on"));
  sim::DriveInput(COM1, Input::kDsr, sim::Level{false});
  StartGateWrites();
  StartGateWrites();
  // After two starts the boxes are on their second step, with both inputs on. COM1 shows CTS alone
  // because its DSR is held by the test, while COM3 shows both.
  EXPECT_EQ(Status(COM1) & 0x30, 0x10);
  EXPECT_EQ(Status(COM3) & 0x30, 0x30);
}

TEST_F(SimPcTest, MalformedBoxTextChangesNothing) {
  ASSERT_TRUE(sim::ConfigureBoxes("dsr=on"));
  std::string error;
  // The first item is well formed, yet it must not take effect: the text is applied whole or not
  // at all, so DSR is still on below.
  EXPECT_FALSE(sim::ConfigureBoxes("dsr=off cts=x", &error));
  EXPECT_EQ(error, "step \"x\" is not on, off or a frequency in hertz, in item \"cts=x\"");
  EXPECT_EQ(Status() & 0x30, 0x20);
}

TEST_F(SimPcTest, TimerSettingAndReportFollowTheGateClock) {
  EXPECT_EQ(sim::HardwareReport(),
            "timer=standard mode=3 access=lsb-msb count=65536 interrupts=enabled");
  StartGateWrites();
  DisableInterrupts();
  EXPECT_EQ(sim::HardwareReport(), "timer=other mode=2 access=msb count=59648 interrupts=disabled");
  EXPECT_FALSE(sim::TimerSetting().standard);
  // The control word alone sets mode and access but discards the count, hence count=none until
  // both bytes have been written.
  WritePortByte(0x43, 0x36);
  EXPECT_EQ(sim::HardwareReport(),
            "timer=other mode=3 access=lsb-msb count=none interrupts=disabled");
  WritePortByte(0x40, 0x00);
  WritePortByte(0x40, 0x00);
  EnableInterrupts();
  EXPECT_EQ(sim::HardwareReport(),
            "timer=standard mode=3 access=lsb-msb count=65536 interrupts=enabled");
}

TEST_F(SimPcTest, GateClockPhaseBitRisesOncePerPeriodOnTheVirtualClock) {
  StartGateWrites();
  const uint64_t start = ClockTime();
  std::vector<uint64_t> rises;
  // The top bit of the counter's high byte. It stays clear through the start period, which counts
  // down from 0x0B00, and rises at each reload to 0xE900, falling again once the count drops below
  // 0x8000.
  uint8_t previous = ReadPortByte(0x40) & 0x80;
  while (rises.size() < 3) {
    const uint8_t phase = ReadPortByte(0x40) & 0x80;
    if (phase > previous) rises.push_back(ClockTime() - start);
    previous = phase;
  }
  // The 2.36 ms start period, then 49.99 ms periods; a read every microsecond.
  EXPECT_NEAR(rises[0], 2'360 * US, 2 * US);
  EXPECT_NEAR(rises[1] - rises[0], 49'991 * US, 2 * US);
  EXPECT_NEAR(rises[2] - rises[1], 49'991 * US, 2 * US);
}

// The counting loop over the simulated ports.
class CountOnSimPcTest : public SimPcTest {
 protected:
  void SetUp() override {
    SimPcTest::SetUp();
    ComBase = COM1;
  }
};

// Bounds for a window of about one second. The wave's phase against the window decides between
// neighbouring whole counts, so 7.5 Hz may give 7 or 8.
struct CountCase {
  const char* sensorbox;
  int dsr_low, dsr_high;
  int cts_low, cts_high;
};

TEST_F(CountOnSimPcTest, SquareWavesAreCountedAsTheirFrequencyTimesTheWindow) {
  const std::vector<CountCase> cases = {
      {"dsr=1000 cts=50", 999, 1000, 49, 50}, {"dsr=1050.2 cts=7.5", 1050, 1051, 7, 8},
      {"dsr=on cts=off", 0, 0, 0, 0},         {"dsr=0", 0, 0, 0, 0},
      {"cts=1200", 0, 0, 1199, 1200},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.sensorbox);
    // The gate starts of earlier cases must not carry over to this case's box.
    sim::ResetPc(1 * US);
    ASSERT_TRUE(sim::ConfigureBoxes(c.sensorbox));
    StartGate();
    const int dsr = CountPulses(DSR_CHANNEL);
    const int cts = CountPulses(CTS_CHANNEL);
    StopGate();
    EXPECT_GE(dsr, c.dsr_low);
    EXPECT_LE(dsr, c.dsr_high);
    EXPECT_GE(cts, c.cts_low);
    EXPECT_LE(cts, c.cts_high);
  }
}

TEST_F(CountOnSimPcTest, BoxStepsChangeTheCountsFromGateToGate) {
  ASSERT_TRUE(sim::ConfigureBoxes("dsr=1000,1200,off"));
  std::vector<int> counts;
  for (int gate = 0; gate < 4; ++gate) {
    StartGate();
    counts.push_back(CountPulses(DSR_CHANNEL));
    StopGate();
    // Two seconds pass between gates to show that time alone does not move the box on; only a gate
    // start does.
    AdvanceVirtualClock(2000 * MS);
  }
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_NEAR(counts[0], 1000, 1);
  EXPECT_NEAR(counts[1], 1200, 1);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(counts[3], 0);
}

TEST_F(CountOnSimPcTest, RingAndCarrierAndTheChangeBitsNeverAlterACount) {
  ASSERT_TRUE(sim::ConfigureBoxes("dsr=1000 cts=300"));
  sim::DriveInput(COM1, Input::kRi, sim::SquareWave{700});
  sim::DriveInput(COM1, Input::kDcd, sim::SquareWave{2300});
  StartGate();
  const int dsr = CountPulses(DSR_CHANNEL);
  const int cts = CountPulses(CTS_CHANNEL);
  // Channel 0 must give the CTS figure near 300, not the 700 of RI or the 2300 of DCD.
  const int other = CountPulses(0);
  StopGate();
  EXPECT_NEAR(dsr, 1000, 1);
  EXPECT_NEAR(cts, 300, 1);
  EXPECT_NEAR(other, 300, 1);
}

TEST_F(SimPcTest, DisabledInterruptsBlockEveryAsynchronousSignalButNoFault) {
  DisableInterrupts();
  EXPECT_FALSE(sim::InterruptsEnabled());
  sigset_t mask;
  // A null new set changes nothing and only fetches the current mask.
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGALRM, SIGUSR1, SIGUSR2,
                        SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGIO, SIGRTMIN}) {
    EXPECT_EQ(sigismember(&mask, sig), 1) << strsignal(sig);
  }
  // A fault raised by the process's own instruction cannot wait for an unblock, so these signals
  // must stay deliverable even with interrupts off.
  for (const int sig : FAULT_SIGNALS) {
    EXPECT_EQ(sigismember(&mask, sig), 0) << strsignal(sig);
  }
  EnableInterrupts();
  EXPECT_TRUE(sim::InterruptsEnabled());
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) {
    EXPECT_EQ(sigismember(&mask, sig), 0) << strsignal(sig);
  }
}

volatile sig_atomic_t served = 0;

TEST_F(SimPcTest, SignalThatCameWhileDisabledIsServedWhenEnabled) {
  struct sigaction action = {};
  struct sigaction before = {};
  action.sa_handler = [](int) { served = served + 1; };
  sigaction(SIGUSR1, &action, &before);
  served = 0;
  // Disabled twice but enabled once: the calls do not nest, and a single enable is enough to let
  // the signal through.
  DisableInterrupts();
  DisableInterrupts();
  // The signal is blocked, so it stays pending and the handler runs only during the enable below.
  raise(SIGUSR1);
  EXPECT_EQ(served, 0);
  EnableInterrupts();
  EXPECT_EQ(served, 1);
  EnableInterrupts();
  EXPECT_EQ(served, 1);
  sigaction(SIGUSR1, &before, nullptr);
}

TEST_F(SimPcTest, SignalBlockedBeforehandStaysBlocked) {
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigprocmask(SIG_BLOCK, &usr2, nullptr);
  DisableInterrupts();
  EnableInterrupts();
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  // Enabling puts back the mask found at the disable instead of clearing it, so a signal that the
  // caller had blocked is left alone.
  EXPECT_EQ(sigismember(&mask, SIGUSR2), 1);
  sigprocmask(SIG_UNBLOCK, &usr2, nullptr);
}

struct ReportCase {
  bool gate_running;
  const char* line;
};

// On the real clock: the process may be held up by the operating system, a real PC with its
// interrupts off never is. The hold-up is taken out of the machine's time while they are off.
TEST_F(SimPcTest, AHoldUpWithInterruptsOffDoesNotRunTheMachinesTimeOn) {
  UseRealClock();
  StartGateWrites();
  const timespec hold_up{0, 30'000'000};  // 30 ms: some 140 steps of the high byte
  const auto steps_across_hold_up = [&hold_up] {
    const int before = ReadPortByte(0x40);
    nanosleep(&hold_up, nullptr);
    const int after = ReadPortByte(0x40);
    // Adding 0xE9 keeps the difference positive across a reload: from 0x10 to 0xE0 is 16 - 224 +
    // 233 = 25 steps. A wait of a whole period or more would wrap and look shorter, which is why
    // 30 ms is used against a period of 49.99 ms.
    return (before - after + 0xE9) % 0xE9;  // the high byte counts down from 0xE8 and reloads
  };
  DisableInterrupts();
  EXPECT_LE(steps_across_hold_up(), 1);
  EnableInterrupts();
  EXPECT_GT(steps_across_hold_up(), 1);
}

TEST_F(SimPcTest, FinalStateIsReportedAtExitWhenAskedFor) {
  for (const ReportCase& c :
       {ReportCase{false, "timer=standard mode=3 access=lsb-msb count=65536 interrupts=enabled\n"},
        ReportCase{true, "timer=other mode=2 access=msb count=59648 interrupts=disabled\n"}}) {
    const ScratchDir dir;
    const std::string path = dir.File("sim_report.txt");
    // The block runs in a child process, since the report is written while the process exits. The
    // parent then reads the file the child left behind.
    EXPECT_EXIT(
        {
          WriteHardwareReportAtExit(path);
          sim::ResetPc(1 * US);
          if (c.gate_running) {
            StartGateWrites();
            DisableInterrupts();
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadWholeFile(path), c.line);
  }
}

struct ChildRun {
  // The exit code, or -1 if the child could not be started or did not exit normally.
  int status;
  std::string out;
  std::string err;
};

// This test program run again with SENSORBOX set, only listing its tests.
ChildRun RunSelfWithSensorBox(const char* sensorbox) {
  const ScratchDir dir;
  const std::string out = dir.File("out");
  const std::string err = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env_text = {std::string("SENSORBOX=") + sensorbox};
  for (char** e = environ; *e != nullptr; ++e) {
    // Drops an inherited SENSORBOX, so the child finds just the one put first in the list.
    if (std::string(*e).rfind("SENSORBOX=", 0) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> env;
  // The pointers refer into the strings of env_text, so they are taken only once that vector is
  // complete; a later addition could move the strings and leave them dangling.
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // The link is resolved in the child before it has changed its program, so it still leads to this
  // test binary.
  char self[] = "/proc/self/exe";
  char list[] = "--gtest_list_tests";
  char* argv[] = {self, list, nullptr};
  pid_t pid = 0;
  ChildRun run{-1, "", ""};
  if (posix_spawn(&pid, self, &actions, nullptr, argv, env.data()) == 0) {
    int status = 0;
    // The output files are complete only once the child has ended, so the wait comes before they
    // are read.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadWholeFile(out);
  run.err = ReadWholeFile(err);
  return run;
}

// Nothing before main ends a program over SENSORBOX: the programs answer their command line
// first and then check it (CheckHardwareSettings; the end-to-end tests cover that road).
TEST(SensorBoxVariable, MalformedValueLeavesTheStartToTheProgram) {
  for (const char* sensorbox : {"dsr=1000 cts=fast", "dsr=1000 cts=on,off"}) {
    SCOPED_TRACE(sensorbox);
    const ChildRun run = RunSelfWithSensorBox(sensorbox);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out, "") << "main ran";
  }
}

}  // namespace
