// The sensor box: the SENSORBOX text, the weather, and the square waves on its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "providers/sim/input_line.h"
#include "providers/sim/sensor_box.h"
#include "providers/sim/sensorbox_parser.h"
#include "providers/sim/weather.h"

namespace sim {

// Only what a script can hold: levels and frequencies.
bool operator==(const Waveform& a, const Waveform& b) {
  // The index is compared first because std::get throws std::bad_variant_access when the variant
  // holds another kind.
  if (a.index() != b.index()) return false;
  if (const auto* level = std::get_if<Level>(&a)) return level->on == std::get<Level>(b).on;
  // Whatever is not a Level is read as a SquareWave, so a pair of some further kind throws here
  // instead of passing as equal. The frequencies must match exactly, with no tolerance.
  return std::get<SquareWave>(a).hertz == std::get<SquareWave>(b).hertz;
}

// gtest finds this printer by argument-dependent lookup, which does not look inside the unnamed
// namespace below. Moved in there, it would no longer be found and a failure would not print as
// "on" or "1000 Hz".
void PrintTo(const Waveform& w, std::ostream* os) {
  if (const auto* level = std::get_if<Level>(&w)) {
    *os << (level->on ? "on" : "off");
  } else {
    *os << std::get<SquareWave>(w).hertz << " Hz";
  }
}

namespace {

// In nanoseconds. The 64-bit type also widens the products below: 3600 * SECOND is 3.6e12, far
// beyond 32 bits.
constexpr uint64_t SECOND = 1'000'000'000;

// The steps expected for each input, in script order; an input that the text does not name has an
// empty list.
struct GoodText {
  const char* text;
  std::vector<Waveform> dsr;
  std::vector<Waveform> cts;
};

TEST(SensorBoxText, ReadsEveryStepInOrder) {
  // A frequency of zero, however written, must become Level{false} and not SquareWave{0}. Leading
  // zeros leave a number decimal: 00012 is 12. The limits 1000000 and 0.000001 are themselves
  // accepted.
  const std::vector<GoodText> cases = {
      {"dsr=1000", {SquareWave{1000}}, {}},
      {"cts=on", {}, {Level{true}}},
      {"dsr=1050.2,off,on,0 cts=5",
       {SquareWave{1050.2}, Level{false}, Level{true}, Level{false}},
       {SquareWave{5}}},
      {"cts=0.5,20 dsr=00012", {SquareWave{12}}, {SquareWave{0.5}, SquareWave{20}}},
      {"dsr=1000000", {SquareWave{1e6}}, {}},
      {"dsr=0.000001 cts=000.000", {SquareWave{1e-6}}, {Level{false}}},
  };
  for (const GoodText& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<BoxScript> script = ParseSensorBox(c.text, error);
    // ASSERT leaves the test here, since reading through an empty optional below would be
    // undefined.
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->dsr, c.dsr);
    EXPECT_EQ(script->cts, c.cts);
  }
}

struct BadText {
  const char* text;
  const char* message;
};

TEST(SensorBoxText, NamesTheBadItem) {
  // Only a single space parts two items, so a second, leading or trailing space makes an empty
  // item, while a tab stays inside the step. The values just outside the limits, 1000000.1 and
  // 0.0000009, are refused with messages that repeat them as typed.
  const std::vector<BadText> cases = {
      {"", "no item"},
      {"dsr=1000  cts=5", "empty item in \"dsr=1000  cts=5\""},
      {" dsr=1000", "empty item in \" dsr=1000\""},
      {"dsr=1000 ", "empty item in \"dsr=1000 \""},
      {"ri=on", "item \"ri=on\" does not start with dsr= or cts="},
      {"DSR=on", "item \"DSR=on\" does not start with dsr= or cts="},
      {"dsr", "item \"dsr\" has no \"=\""},
      {"dsr=", "step \"\" is not on, off or a frequency in hertz, in item \"dsr=\""},
      {"dsr=1000,", "step \"\" is not on, off or a frequency in hertz, in item \"dsr=1000,\""},
      {"cts=ON", "step \"ON\" is not on, off or a frequency in hertz, in item \"cts=ON\""},
      {"cts=-5", "step \"-5\" is not on, off or a frequency in hertz, in item \"cts=-5\""},
      {"cts=1e3", "step \"1e3\" is not on, off or a frequency in hertz, in item \"cts=1e3\""},
      {"cts=.5", "step \".5\" is not on, off or a frequency in hertz, in item \"cts=.5\""},
      {"cts=5.", "step \"5.\" is not on, off or a frequency in hertz, in item \"cts=5.\""},
      {"cts=1.2.3", "step \"1.2.3\" is not on, off or a frequency in hertz, in item \"cts=1.2.3\""},
      {"dsr=1000 cts=12hz",
       "step \"12hz\" is not on, off or a frequency in hertz, in item "
       "\"cts=12hz\""},
      {"dsr=1000000.1", "frequency 1000000.1 is above 1000000 Hz, in item \"dsr=1000000.1\""},
      {"dsr=on dsr=off", "input dsr is named twice, in item \"dsr=off\""},
      {"cts=0.0000009", "frequency 0.0000009 is below 0.000001 Hz, in item \"cts=0.0000009\""},
      // Line ends, tabs, quotes and backslashes are written as escapes: the message is one line.
      {"dsr=10\n00",
       "step \"10\\n00\" is not on, off or a frequency in hertz, in item "
       "\"dsr=10\\n00\""},
      {"dsr=1000\tcts=5\r",
       "step \"1000\\tcts=5\\r\" is not on, off or a frequency in hertz, "
       "in item \"dsr=1000\\tcts=5\\r\""},
      {"cts=\"5\"\\\x1b",
       "step \"\\\"5\\\"\\\\\\x1b\" is not on, off or a frequency in hertz, "
       "in item \"cts=\\\"5\\\"\\\\\\x1b\""},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.text);
    // A new string for each case, so a message left by the case before cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(ParseSensorBox(c.text, error));
    EXPECT_EQ(error, c.message);
  }
}

// Texts of hundreds of digits are beyond a double: refused, never taken for 0 Hz ("off").
TEST(SensorBoxText, RefusesFrequenciesBeyondADouble) {
  // About 1e400, where the largest double is about 1.8e308; the tiny one is 1e-401, which a
  // conversion to double would round to 0.
  const std::string nines(400, '9');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dsr=" + nines,
       "frequency " + nines + " is above 1000000 Hz, in item \"dsr=" + nines + "\""},
      {"dsr=" + nines + ".5",
       "frequency " + nines + ".5 is above 1000000 Hz, in item \"dsr=" + nines + ".5\""},
      {"cts=" + tiny, "frequency " + tiny + " is below 0.000001 Hz, in item \"cts=" + tiny + "\""},
  };
  for (const auto& [text, message] : cases) {
    // Only the start of the text goes into the trace, as the whole is over 400 characters long.
    SCOPED_TRACE(text.substr(0, 12));
    std::string error;
    EXPECT_FALSE(ParseSensorBox(text, error));
    EXPECT_EQ(error, message);
  }
  // The counterpart of the tiny value: as many decimals but no digit other than 0, so this one
  // really is zero and means off.
  std::string error;
  const std::optional<BoxScript> zero = ParseSensorBox("dsr=0." + std::string(400, '0'), error);
  ASSERT_TRUE(zero) << error;
  EXPECT_EQ(zero->dsr, std::vector<Waveform>{Level{false}});
}

TEST(SensorBoxSteps, FirstStepHoldsUntilTheSecondStartGateAndTheLastOneHoldsOn) {
  std::string error;
  SensorBox box;
  // The result is dereferenced unchecked, so the text here must be a valid script.
  box.UseScript(*ParseSensorBox("dsr=on,off,700", error));
  std::vector<Waveform> dsr;
  std::vector<Waveform> cts;
  // The outputs are read after the gate is counted, so entry i shows the box after i start gates:
  // on at 0 and 1, off at 2, 700 Hz from 3 on.
  for (int gates = 0; gates < 6; ++gates) {
    if (gates > 0) box.CountStartGate();
    const BoxOutputs outputs = box.Outputs(gates * SECOND);
    dsr.push_back(outputs.dsr);
    cts.push_back(outputs.cts);
  }
  EXPECT_EQ(dsr, (std::vector<Waveform>{Level{true}, Level{true}, Level{false}, SquareWave{700},
                                        SquareWave{700}, SquareWave{700}}));
  EXPECT_EQ(cts, std::vector<Waveform>(6, Level{false})) << "an input not named stays off";
}

// Without a script the box measures the weather at its wall clock's time: the same wall time and
// seed give the same square waves whatever the machine's time; a script takes the place of it.
TEST(SensorBoxWeather, FollowsTheWallClockAndTheSeedUntilAScriptIsGiven) {
  // The cast keeps the product signed; 1.78e18 still fits in an int64_t, whose limit is about
  // 9.22e18.
  constexpr int64_t WALL = 1'780'000'000 * static_cast<int64_t>(SECOND);
  SensorBox early(7);
  // Both boxes with seed 7 get the same wall time, one at machine second 5 and the other at
  // 90,000. Adding the same s to both therefore reaches the same moment of weather.
  early.SetWallClock(5 * SECOND, WALL);
  SensorBox late(7);
  late.SetWallClock(90'000 * SECOND, WALL);
  SensorBox other_seed(8);
  other_seed.SetWallClock(5 * SECOND, WALL);
  int other_fronts = 0;
  // One look an hour for three days, 72 in all.
  for (uint64_t s = 0; s < 3 * 86'400; s += 3'600) {
    const BoxOutputs outputs = early.Outputs((5 + s) * SECOND);
    EXPECT_EQ(outputs.dsr, late.Outputs((90'000 + s) * SECOND).dsr);
    EXPECT_EQ(outputs.cts, late.Outputs((90'000 + s) * SECOND).cts);
    // 0 to 50 degrees on the sample calibration.
    const auto* dsr = std::get_if<SquareWave>(&outputs.dsr);
    ASSERT_NE(dsr, nullptr);
    EXPECT_GE(dsr->hertz, 1000);
    EXPECT_LE(dsr->hertz, 1600);
    // The weather is computed again for the same wall time and seed, as a reference for the box's
    // wind output. A wind of 3 m/s must give 6 Hz.
    const Weather weather = WeatherAt(WALL + static_cast<int64_t>(s * SECOND), 7);
    if (const auto* cts = std::get_if<SquareWave>(&outputs.cts)) {
      EXPECT_DOUBLE_EQ(cts->hertz, 2 * weather.metres_per_second) << "2 pulses a metre";
    } else {
      EXPECT_LT(weather.metres_per_second, 1e-6) << "only a calm air stops the anemometer";
    }
    if (!(other_seed.Outputs((5 + s) * SECOND).dsr == outputs.dsr)) ++other_fronts;
  }
  // Not all 72, which leaves room for hours in which the two seeds happen to agree.
  EXPECT_GT(other_fronts, 60);

  std::string error;
  early.UseScript(*ParseSensorBox("dsr=1000", error));
  // The same machine time as the first pass of the loop, so only the script can account for the
  // outputs. It does not name cts, which must now be off whatever the wind.
  EXPECT_EQ(early.Outputs(5 * SECOND).dsr, Waveform{SquareWave{1000}});
  EXPECT_EQ(early.Outputs(5 * SECOND).cts, Waveform{Level{false}});
}

TEST(WeatherSeedText, IsAWholeNumberOf64Bits) {
  // The largest seed accepted is 2^64 - 1; the last text refused below is one more, which must not
  // wrap round to 0.
  const std::vector<std::pair<const char*, uint64_t>> good = {
      {"0", 0}, {"42", 42}, {"007", 7}, {"18446744073709551615", UINT64_MAX}};
  for (const auto& [text, seed] : good) {
    std::string error;
    EXPECT_EQ(ParseWeatherSeed(text, error), std::optional<uint64_t>(seed)) << text << error;
  }
  for (const char* text : {"", "-1", "+1", " 1", "1.5", "0x10", "seven", "18446744073709551616"}) {
    std::string error;
    EXPECT_FALSE(ParseWeatherSeed(text, error)) << text;
    EXPECT_EQ(error, "SENSORBOX_SEED \"" + std::string(text) +
                         "\" is not a whole number from 0 to 18446744073709551615");
  }
}

// The times of the line's changes from `from` to `to`, looked at every `step` ns.
std::vector<uint64_t> ChangeTimes(InputLine& line, uint64_t from, uint64_t to, uint64_t step) {
  std::vector<uint64_t> times;
  // The end is exclusive. Advance moves the line on, so each call must continue from where the
  // last one left it, and a step longer than half a period would merge several changes into one
  // entry.
  for (uint64_t t = from; t < to; t += step) {
    if (line.Advance(t).changed) times.push_back(t);
  }
  return times;
}

TEST(SquareWave, HasEqualPhasesStartingOff) {
  InputLine line;
  line.Drive(SquareWave{1000}, 0);
  EXPECT_FALSE(line.on());
  // The end is one past 3,000,000 so that the last edge is included, and a step of 1 ns gives the
  // exact time of each edge.
  const std::vector<uint64_t> changes = ChangeTimes(line, 1, 3'000'001, 1);
  EXPECT_EQ(changes, (std::vector<uint64_t>{500'000, 1'000'000, 1'500'000, 2'000'000, 2'500'000,
                                            3'000'000}));
  EXPECT_FALSE(line.on());
}

TEST(SquareWave, CarriesItsPhaseAcrossANewFrequency) {
  InputLine line;
  line.Drive(SquareWave{1000}, 0);
  line.Advance(1'250'000);  // phase 1.25: in the off half of the second cycle
  EXPECT_FALSE(line.on());
  // Same frequency again: not a single edge moves.
  EXPECT_FALSE(line.Drive(SquareWave{1000}, 1'250'000).changed);
  // From phase 1.25 the next edge is at 1.5: a quarter of a 1,000,000 ns cycle later.
  EXPECT_EQ(line.next_change(), 1'500'000u);
  // Twice the frequency from phase 1.25: the on phase ends after another 0.25 cycle of 500 us.
  EXPECT_FALSE(line.Drive(SquareWave{2000}, 1'250'000).changed);
  EXPECT_EQ(line.next_change(), 1'375'000u);
  // Held at 1.35 while on, then on from the phase where it stopped: off until 1.5.
  EXPECT_TRUE(line.Drive(Level{true}, 1'300'000).changed);
  // The time held must not move the phase. Had those 3.7 ms counted as 7.4 cycles, the phase would
  // be 8.75, in an on half, and the line would not fall.
  EXPECT_TRUE(line.Drive(SquareWave{2000}, 5'000'000).fell);
  // From 1.35 to 1.5 is 0.15 of a 500,000 ns cycle, or 75,000 ns.
  EXPECT_EQ(line.next_change(), 5'075'000u);
}

TEST(SquareWave, ReportsEveryKindOfChangeBetweenTwoLooks) {
  InputLine line;
  line.Drive(SquareWave{1000}, 0);
  EXPECT_FALSE(line.Advance(400'000).changed);
  const InputLine::Changes rise = line.Advance(600'000);
  EXPECT_TRUE(rise.changed);
  EXPECT_FALSE(rise.fell);
  const InputLine::Changes fall = line.Advance(1'100'000);
  EXPECT_TRUE(fall.changed);
  EXPECT_TRUE(fall.fell);
  // From phase 1.1 to 2.1 the line passes the rise at 1.5 and the fall at 2.0. It is off at both
  // looks, so comparing levels alone would miss the pulse.
  const InputLine::Changes there_and_back = line.Advance(2'100'000);  // on, then off again
  EXPECT_TRUE(there_and_back.changed);
  EXPECT_TRUE(there_and_back.fell);
  EXPECT_FALSE(line.on());
}

TEST(SquareWave, KeepsItsFrequencyOverAnHour) {
  InputLine line;
  line.Drive(SquareWave{1050.2}, 0);
  // 1050.2 Hz for an hour and 100 us is 3,780,720.105 cycles: off, and on at 3,780,720.5.
  line.Advance(3600 * SECOND + 100'000);
  EXPECT_FALSE(line.on());
  // The 2 ns of tolerance rule out a period rounded to whole nanoseconds: 952,199.58 taken as
  // 952,200 would drift by about 1.6 ms over the hour, more than a whole cycle.
  EXPECT_NEAR(static_cast<double>(line.next_change()), 3'780'720.5 / 1050.2 * 1e9, 2.0);
}

}  // namespace
}  // namespace sim
