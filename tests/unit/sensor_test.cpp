// The sensor interface on the simulated PC with a virtual clock: the port menu, the register
// writes, and pulse counting over the gate of 20 timer periods.
#include "core/sensor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/port_menu.h"
#include "core/counting.h"
#include "pc/clock.h"
#include "pc/pit8254.h"
#include "providers/sim/sim_control.h"
#include "tests/unit/console_test_port.h"

namespace {

using sim::Input;
using sim::PortWrite;

constexpr uint16_t COM1 = 0x3F8;
constexpr uint64_t STEP_NS = 1000;  // each port access takes 1 us of virtual time
constexpr uint64_t GATE_PERIOD_CLOCKS = 0xE900;
constexpr uint64_t START_PERIOD_CLOCKS = 0x0B00;

double Seconds(uint64_t clocks) { return static_cast<double>(clocks) / PIT_INPUT_HZ; }
double SecondsSince(uint64_t start_ns) { return (ClockTime() - start_ns) * 1e-9; }

class SensorTest : public ::testing::Test {
 protected:
  // The sampling loop's tests; both ways are compared in counting_test.cpp.
  SensorTest() {
    UseCountingChoice(CountingChoice::kLoop);
    sim::ResetPc(STEP_NS);
    ComBase = COM1;
  }
  ~SensorTest() override {
    ComBase = 0;
    UseRealClock();
    UseCountingChoice(CountingChoice::kAuto);
  }

  void Drive(Input input, sim::Waveform waveform, uint16_t base = COM1) {
    sim::DriveInput(base, input, std::move(waveform));
  }
  int16_t CountOnce(uint8_t channel) {
    StartGate();
    const int16_t count = CountPulses(channel);
    StopGate();
    return count;
  }
};

TEST_F(SensorTest, CountsTheRisesOfASquareWaveOverJustUnderOneSecond) {
  struct Case {
    sim::Waveform input;
    int low, high;
  };
  const Case cases[] = {
      {sim::SquareWave{1000}, 999, 1000},
      {sim::SquareWave{50}, 49, 50},
      {sim::SquareWave{12345}, 12342, 12343},
      {sim::Level{true}, 0, 0},
      {sim::Level{false}, 0, 0},
  };
  for (const Case& c : cases) {
    sim::ResetPc(STEP_NS);
    Drive(Input::kDsr, c.input);
    const int16_t count = CountOnce(DSR_CHANNEL);
    EXPECT_GE(count, c.low);
    EXPECT_LE(count, c.high);
  }
}

TEST_F(SensorTest, AFastInputStopsAtTheLimitAndTheWindowStillLasts20Periods) {
  sim::ResetPc(100);  // fine enough sampling for 40 kHz
  Drive(Input::kDsr, sim::SquareWave{40000});
  StartGate();
  const uint64_t start = ClockTime();
  EXPECT_EQ(CountPulses(DSR_CHANNEL), 32767);
  EXPECT_NEAR(SecondsSince(start), Seconds(START_PERIOD_CLOCKS + 20 * GATE_PERIOD_CLOCKS), 1e-5);
  StopGate();
}

TEST_F(SensorTest, TwoCountsInOneGateRunDoNotOverlap) {
  StartGate();
  const uint64_t start = ClockTime();
  CountPulses(DSR_CHANNEL);
  // The first window starts when the start period ends.
  EXPECT_NEAR(SecondsSince(start), Seconds(START_PERIOD_CLOCKS + 20 * GATE_PERIOD_CLOCKS), 1e-5);
  CountPulses(CTS_CHANNEL);
  // The second waits for the next reload: 41 periods in all.
  EXPECT_NEAR(SecondsSince(start), Seconds(START_PERIOD_CLOCKS + 41 * GATE_PERIOD_CLOCKS), 1e-5);
  StopGate();
}

TEST_F(SensorTest, OnlyRisesInsideTheWindowAndBetweenSamplesCount) {
  const uint64_t ms = 1'000'000;
  const uint64_t window_start = STEP_NS * 5 + Seconds(START_PERIOD_CLOCKS) * 1e9;
  struct Case {
    const char* what;
    sim::Toggles input;
    int16_t count;
  };
  const Case cases[] = {
      // On since before the reference sample: that on phase is not counted, the next one is.
      {"already on", {true, {window_start + 100 * ms, window_start + 200 * ms}}, 1},
      // Turned on while the count waits for the reload.
      {"on before the reload",
       {false, {window_start - ms, window_start + 100 * ms, window_start + 200 * ms}},
       1},
      // A pulse of 200 ns falls between two samples 2 us apart.
      {"between samples", {false, {window_start + 300 * ms, window_start + 300 * ms + 200}}, 0},
      // A rise after the window has ended.
      {"after the window", {false, {window_start + 1100 * ms}}, 0},
  };
  for (const Case& c : cases) {
    sim::ResetPc(STEP_NS);
    Drive(Input::kDsr, c.input);
    EXPECT_EQ(CountOnce(DSR_CHANNEL), c.count) << c.what;
  }
}

TEST_F(SensorTest, TheChannelChoosesTheInputAndOtherStatusBitsNeverCount) {
  const auto counts = [this](bool other_lines_busy) {
    sim::ResetPc(STEP_NS);
    Drive(Input::kDsr, sim::SquareWave{1000});
    Drive(Input::kCts, sim::SquareWave{300});
    if (other_lines_busy) {
      Drive(Input::kRi, sim::SquareWave{700});
      Drive(Input::kDcd, sim::SquareWave{4321});
    }
    std::vector<int16_t> result;
    for (const uint8_t channel : {2, 1, 0, 3, 255}) result.push_back(CountOnce(channel));
    return result;
  };
  const std::vector<int16_t> quiet = counts(false);
  EXPECT_GE(quiet[0], 999);
  for (size_t i = 1; i < quiet.size(); ++i) {
    EXPECT_GE(quiet[i], 299);
    EXPECT_LE(quiet[i], 300);
  }
  // The virtual clock makes the runs identical but for the other lines: DCD, RI and the delta
  // bits they set change nothing.
  EXPECT_EQ(counts(true), quiet);
}

TEST_F(SensorTest, GateWritesAreExactlyTheTimersTwoSettings) {
  StartGate();
  StopGate();
  StopGate();
  const std::vector<PortWrite> expected = {{0x43, 0x24}, {0x40, 0x0B}, {0x40, 0xE9},
                                           {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00},
                                           {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}};
  EXPECT_EQ(sim::PortWrites(), expected);
  EXPECT_TRUE(sim::TimerSetting().standard);
}

class PortMenuTest : public SensorTest {
 protected:
  PortMenuTest() { ComBase = 0; }
  TestTerminal terminal;
};

TEST_F(PortMenuTest, KeyThreeChoosesCom3AndItsRegisters) {
  terminal.Type("3");
  SelectPort("TITLE", 15);
  EXPECT_EQ(ComBase, 0x3E8);
  EXPECT_EQ(terminal.Row(3, 15, 19), "TITLE");
  EXPECT_EQ(terminal.Row(5, 26, 50), "! VYBER PORT PRO MERENI !");
  EXPECT_EQ(terminal.Row(7, 20, 57), "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !");

  sim::ClearPortWrites();
  ResetPortLines();
  EXPECT_EQ(sim::PortWrites(), (std::vector<PortWrite>{{0x3EC, 0}, {0x3EB, 0}}));

  Drive(Input::kDsr, sim::SquareWave{1000}, 0x3E8);
  Drive(Input::kDsr, sim::SquareWave{200}, COM1);
  EXPECT_GE(CountOnce(DSR_CHANNEL), 999);
}

TEST_F(PortMenuTest, EveryKeyOfTheTableSetsItsPort) {
  const std::pair<char, int16_t> table[] = {{'1', 0x3F8}, {'2', 0x2F8}, {'3', 0x3E8}, {'4', 0x2E8}};
  for (const auto& [key, base] : table) {
    ComBase = 0;
    terminal.Type(std::string(1, key));
    SelectPort("T", 1);
    EXPECT_EQ(ComBase, base);
  }
}

TEST_F(PortMenuTest, AKeyOutsideTheTableSetsNothingAndChoosePortAsksAgain) {
  terminal.Type("x");
  SelectPort("T", 1);
  EXPECT_EQ(ComBase, 0);

  terminal.Type("5");
  terminal.TypeExtended(0x48);  // Up: its second half is dropped, not taken as a choice
  terminal.Type("q4");
  ChoosePort("T", 1);
  EXPECT_EQ(ComBase, 0x2E8);
  EXPECT_TRUE(terminal.keys.empty());
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(PortMenuTest, ABreakWhileTheGateRunsGivesTheTimerBackAndInterruptsOn) {
  ComBase = COM1;
  StartGate();
  CountPulses(DSR_CHANNEL);
  terminal.PressBreak();
  EXPECT_THROW(WriteText("TEPLOTA JE"), ProgramExit);
  EXPECT_TRUE(sim::TimerSetting().standard);
  EXPECT_TRUE(sim::InterruptsEnabled());
}

}  // namespace
