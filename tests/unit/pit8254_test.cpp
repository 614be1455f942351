/*
 * Programs channel 0 of the timer model through ports 0x43 and 0x40 and compares the counts read
 * back with plain arithmetic on input clocks. Writes and reads carry a time in nanoseconds, which
 * PitClockStart derives from a clock number, so a test chooses the exact clock at which something
 * happens. A control word comes first, then as many count bytes as its access mode asks for, and
 * the count starts one clock after the write. The fixture's helpers hide these times, while
 * Setting() shows what was programmed as opposed to what the counter holds now.
 */
#include "pc/pit8254.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(PitClock, IndexAndStartAgree) {
  for (const uint64_t clock :
       {uint64_t{1}, uint64_t{837}, uint64_t{PIT_INPUT_HZ - 1}, uint64_t{PIT_INPUT_HZ},
        uint64_t{PIT_INPUT_HZ + 1}, uint64_t{123'456'789'012'345}}) {
    SCOPED_TRACE(clock);
    EXPECT_EQ(PitClockAt(PitClockStart(clock)), clock);
    // One nanosecond before the start still belongs to the clock before, so PitClockStart gives
    // the first nanosecond of a clock and never one too late. Clock 0 is not in the list because
    // nothing comes before it.
    EXPECT_EQ(PitClockAt(PitClockStart(clock) - 1), clock - 1);
  }
  EXPECT_EQ(PitClockAt(1'000'000'000), PIT_INPUT_HZ);
  EXPECT_EQ(PitClockStart(PIT_INPUT_HZ), 1'000'000'000u);
}

// Writes at a time inside clock kWriteClock, so the first count loads at kWriteClock + 1.
class PitTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kWriteClock = 5000;
  static constexpr uint64_t kLoad = kWriteClock + 1;

  void Program(std::initializer_list<std::pair<uint16_t, uint8_t>> writes,
               uint64_t clock = kWriteClock) {
    // The writes of one call share a single time, 300 ns into the clock, so a control word and its
    // count bytes fall in the same clock.
    for (const auto& [port, value] : writes) pit.Write(port, value, PitClockStart(clock) + 300);
  }
  // Reads somewhere inside the clock period, not always at its start.
  uint8_t ReadAt(uint64_t clock, uint64_t into = 0) {
    return pit.Read(PIT_CHANNEL0_PORT, PitClockStart(clock) + into);
  }
  uint16_t ReadWordAt(uint64_t clock) {
    // The low byte has to be read first, in a statement of its own, because the operands of | have
    // no fixed order. The second read comes 1 ns later in the same clock, so the count cannot step
    // between the halves.
    const uint8_t low = ReadAt(clock);
    return static_cast<uint16_t>(ReadAt(clock, 1) << 8 | low);
  }

  Pit8254 pit;
};

TEST_F(PitTest, GateClockHasAStartPeriodThenFullPeriodsWithBit7SetForTheFirst26881Clocks) {
  // 0x24 selects channel 0, high byte only, mode 2, binary. 0x0B gives a start period of 0x0B00 =
  // 2816 clocks; 0xE9 is written before that runs out and so waits for the reload, then repeats
  // every 0xE900 = 59,648 clocks.
  Program({{0x43, 0x24}, {0x40, 0x0B}, {0x40, 0xE9}});
  const uint64_t first_period = kLoad + 0x0B00;
  // Every clock, in order: the byte read must be the high byte of the count, however the reads
  // are served.
  std::vector<uint64_t> rises;
  uint64_t set_in_first_period = 0;
  uint8_t previous = ReadAt(kLoad);
  EXPECT_EQ(previous, 0x0B);
  for (uint64_t clock = kLoad; clock < first_period + 3 * 0xE900; ++clock) {
    // The offset of 0 to 799 ns stays inside a clock of about 838 ns, so reads fall at changing
    // points of the period without reaching the next clock.
    const uint8_t high = ReadAt(clock, clock % 800);
    const uint32_t expected =
        clock < first_period ? 0x0B00 - (clock - kLoad) : 0xE900 - (clock - first_period) % 0xE900;
    ASSERT_EQ(high, expected >> 8) << "clock " << clock;
    // A rise of bit 7 marks a reload: the count ends a period at 1, with high byte 0x00, and
    // starts again at 0xE900. The start period gives no rise, as its high byte is at most 0x0B.
    if ((high & 0x80) && !(previous & 0x80)) rises.push_back(clock);
    if ((high & 0x80) && clock >= first_period && clock < first_period + 0xE900) {
      ++set_in_first_period;
    }
    previous = high;
  }
  EXPECT_EQ(rises, (std::vector<uint64_t>{first_period, first_period + 0xE900,
                                          first_period + 2 * 0xE900}));
  // Bit 7 is set while the count goes from 0xE900 down to 0x8000, both included: 59,648 - 32,768 +
  // 1 = 26,881 clocks.
  EXPECT_EQ(set_in_first_period, 26881u);

  const PitSetting setting = pit.Setting();
  EXPECT_EQ(setting.mode, 2);
  EXPECT_EQ(setting.access, PitAccess::kMsb);
  EXPECT_EQ(setting.count, 0xE900u);
  EXPECT_FALSE(setting.standard);
}

TEST_F(PitTest, BothGateBytesInOneClockStillGiveTheStartPeriod) {
  pit.Write(0x43, 0x24, PitClockStart(kWriteClock));
  pit.Write(0x40, 0x0B, PitClockStart(kWriteClock) + 1);
  pit.Write(0x40, 0xE9, PitClockStart(kWriteClock) + 2);
  // The start period's last count is 1, read as high byte 0x00. Had the second byte replaced the
  // first before it was loaded, this read would show the long period instead.
  EXPECT_EQ(ReadAt(kLoad + 0x0AFF), 0x00);
  EXPECT_EQ(ReadAt(kLoad + 0x0B00), 0xE9);
}

TEST_F(PitTest, StandardSettingIsModeThreeWith65536Clocks) {
  EXPECT_TRUE(pit.Setting().standard);  // at power-on
  Program({{0x43, 0x24}, {0x40, 0x0B}, {0x40, 0xE9}});
  // 0x36 is low byte then high byte, mode 3, binary. The second programming starts the count
  // afresh, so the reads below are reckoned from its load at kWriteClock + 201.
  Program({{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}, kWriteClock + 100);
  Program({{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}, kWriteClock + 200);
  const PitSetting setting = pit.Setting();
  EXPECT_EQ(setting.mode, 3);
  EXPECT_EQ(setting.access, PitAccess::kLsbMsb);
  EXPECT_EQ(setting.count, 65536u);
  EXPECT_TRUE(setting.standard);

  // Down by two from 65,536 (read as 0) through each half, both halves 32,768 clocks.
  const uint64_t load = kWriteClock + 201;
  EXPECT_EQ(ReadWordAt(load), 0x0000);
  EXPECT_EQ(ReadWordAt(load + 1), 0xFFFE);
  EXPECT_EQ(ReadWordAt(load + 32767), 0x0002);
  EXPECT_EQ(ReadWordAt(load + 32768), 0x0000);
  EXPECT_EQ(ReadWordAt(load + 32769), 0xFFFE);
  // Five clocks into the next cycle the count is 65,536 - 2 * 5 = 65,526, which is 0xFFF6.
  EXPECT_EQ(ReadWordAt(load + 65536 + 5), 0xFFF6);
}

TEST_F(PitTest, SettingIsNotStandardWhileHalfLoadedOrWaitingForACount) {
  Program({{0x43, 0x36}});
  EXPECT_FALSE(pit.Setting().standard);
  // A control word drops the old count, and 0 stands for none yet. It cannot be confused with a
  // written zero, which is reported as 65,536.
  EXPECT_EQ(pit.Setting().count, 0u);
  Program({{0x40, 0x00}});
  EXPECT_FALSE(pit.Setting().standard);
  Program({{0x40, 0x00}});
  EXPECT_TRUE(pit.Setting().standard);
  Program({{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x00}});  // mode 2
  EXPECT_FALSE(pit.Setting().standard);
  // In BCD a count of zero means 10,000 clocks, so the same two zero bytes no longer give the
  // standard period.
  Program({{0x43, 0x37}, {0x40, 0x00}, {0x40, 0x00}});  // BCD
  EXPECT_FALSE(pit.Setting().standard);
}

struct LoadCase {
  const char* name;
  std::vector<uint8_t> writes;  // control word, then the count bytes
  uint32_t count;
};

// GoogleTest finds this by its name and prints the case's name in place of its raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class PitLoadTest : public PitTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(PitLoadTest, CountIsTakenAsItsAccessModeSays) {
  const LoadCase& c = GetParam();
  pit.Write(0x43, c.writes[0], PitClockStart(kWriteClock));
  for (size_t i = 1; i < c.writes.size(); ++i) {
    pit.Write(0x40, c.writes[i], PitClockStart(kWriteClock));
  }
  EXPECT_EQ(pit.Setting().count, c.count);
  // Read back in the same access mode.
  const auto read_back = [&](uint64_t clock) -> uint16_t {
    switch (pit.Setting().access) {
      case PitAccess::kLsb: return ReadAt(clock);
      case PitAccess::kMsb: return static_cast<uint16_t>(ReadAt(clock) << 8);
      case PitAccess::kLsbMsb: return ReadWordAt(clock);
    }
    return 0;
  };
  // A one-byte access mode shows half of the count, so the expected value is cut to the same half.
  // For MsbOnly, 0x300 - 1 = 0x2FF is read back as 0x200.
  const uint16_t mask = pit.Setting().access == PitAccess::kLsb   ? 0x00FF
                        : pit.Setting().access == PitAccess::kMsb ? 0xFF00
                                                                  : 0xFFFF;
  // Mode 2 runs count, count - 1, ..., 1 and again.
  EXPECT_EQ(read_back(kLoad + 1), (c.count - 1) & mask);
  EXPECT_EQ(read_back(kLoad + c.count + 1), (c.count - 1) & mask) << "one period later";
}

INSTANTIATE_TEST_SUITE_P(Loading, PitLoadTest,
                         ::testing::Values(LoadCase{"LsbOnly", {0x14, 0x80}, 0x80},
                                           LoadCase{"MsbOnly", {0x24, 0x03}, 0x300},
                                           LoadCase{"LsbThenMsb", {0x34, 0x34, 0x12}, 0x1234},
                                           LoadCase{"ZeroIs65536", {0x34, 0x00, 0x00}, 65536},
                                           LoadCase{"MsbOnlyZeroIs65536", {0x24, 0x00}, 65536},
                                           LoadCase{"ModeSixIsModeTwo", {0x3C, 0x10, 0x00}, 0x10}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PitTest, CountWrittenWhileRunningTakesEffectAtTheNextReload) {
  Program({{0x43, 0x34}, {0x40, 0xE8}, {0x40, 0x03}});  // mode 2, 1000 clocks
  Program({{0x40, 0xF4}, {0x40, 0x01}}, kLoad + 300);   // 500
  // Setting() reports the newest count at once, although the counter still runs down the old 1000
  // until clock kLoad + 1000.
  EXPECT_EQ(pit.Setting().count, 500u);
  EXPECT_EQ(ReadWordAt(kLoad + 300), 700);
  EXPECT_EQ(ReadWordAt(kLoad + 999), 1);
  EXPECT_EQ(ReadWordAt(kLoad + 1000), 500);
  EXPECT_EQ(ReadWordAt(kLoad + 1499), 1);
  EXPECT_EQ(ReadWordAt(kLoad + 1500), 500);
}

TEST_F(PitTest, SquareWaveTakesANewCountAtTheEndOfTheHalfCycle) {
  Program({{0x43, 0x36}, {0x40, 0x64}, {0x40, 0x00}});  // 100 clocks: halves of 50
  Program({{0x40, 0x14}, {0x40, 0x00}}, kLoad + 60);    // 20, written in the second half
  // Ten clocks into the second half, down by two per clock: 100 - 20 = 80. The new count of 20
  // waits until this half ends at kLoad + 100.
  EXPECT_EQ(ReadWordAt(kLoad + 60), 80);
  EXPECT_EQ(ReadWordAt(kLoad + 99), 2);
  EXPECT_EQ(ReadWordAt(kLoad + 100), 20);
  EXPECT_EQ(ReadWordAt(kLoad + 109), 2);
  EXPECT_EQ(ReadWordAt(kLoad + 110), 20);

  Program({{0x40, 0x0A}, {0x40, 0x00}}, kLoad + 112);  // 10, written in a first half
  EXPECT_EQ(ReadWordAt(kLoad + 119), 2);
  EXPECT_EQ(ReadWordAt(kLoad + 120), 10);  // second half of the new count: 5 clocks
  EXPECT_EQ(ReadWordAt(kLoad + 124), 2);
  EXPECT_EQ(ReadWordAt(kLoad + 125), 10);
}

TEST_F(PitTest, SquareWaveWithAnOddCountGivesTheFirstHalfOneClockMore) {
  Program({{0x43, 0x16}, {0x40, 0x05}});  // LSB only, mode 3, 5 clocks
  std::vector<int> reads;
  for (uint64_t clock = kLoad; clock < kLoad + 10; ++clock) reads.push_back(ReadAt(clock));
  // An odd count runs from the even number below it, here 4, down by two. The first half lasts
  // three clocks (4, 2, 0) and the second two (4, 2), which makes the five.
  EXPECT_EQ(reads, (std::vector<int>{4, 2, 0, 4, 2, 4, 2, 0, 4, 2}));
}

TEST_F(PitTest, LatchHoldsTheCountUntilItIsReadOut) {
  Program({{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x10}});  // 4096
  // A control word of 0x00 latches channel 0 and leaves its mode and count as they were.
  Program({{0x43, 0x00}}, kLoad + 16);
  Program({{0x43, 0x00}}, kLoad + 32);  // ignored: the first latch is not read yet
  EXPECT_EQ(ReadWordAt(kLoad + 100), 4096 - 16);
  EXPECT_EQ(ReadWordAt(kLoad + 100), 4096 - 100);

  Program({{0x43, 0x24}, {0x40, 0x10}});  // MSB only, 4096, loads at kWriteClock + 1
  // With high byte only, a single read empties the latch: 0x1000 - 0x300 gives 0x0D, and the next
  // read is live again, 0x1000 - 0x800 giving 0x08.
  Program({{0x43, 0x00}}, kLoad + 0x300);
  EXPECT_EQ(ReadAt(kLoad + 0x800), 0x0D);
  EXPECT_EQ(ReadAt(kLoad + 0x800), 0x08);
}

TEST_F(PitTest, BcdCountsInDecimalDigits) {
  Program({{0x43, 0x35}, {0x40, 0x00}, {0x40, 0x10}});  // mode 2, BCD 1000
  EXPECT_EQ(pit.Setting().count, 1000u);
  EXPECT_TRUE(pit.Setting().bcd);
  EXPECT_EQ(ReadWordAt(kLoad + 1), 0x0999);
  EXPECT_EQ(ReadWordAt(kLoad + 999), 0x0001);
  EXPECT_EQ(ReadWordAt(kLoad + 1000), 0x1000);

  Program({{0x43, 0x25}, {0x40, 0x00}});  // MSB only, BCD 0 = 10,000
  EXPECT_EQ(pit.Setting().count, 10000u);
  for (uint64_t clock = kLoad; clock < kLoad + 10000; ++clock) {
    // The high byte holds the thousands and hundreds digits, so 9999 reads as 0x99. The remainder
    // by 10,000 makes the full count read as 0, since four digits cannot hold it.
    ASSERT_EQ(ReadAt(clock), ((10000 - (clock - kLoad)) % 10000 / 1000) << 4 |
                                 (10000 - (clock - kLoad)) / 100 % 10)
        << clock;
  }
}

TEST_F(PitTest, OnlyChannelZeroIsModelled) {
  // The top two bits of a control word choose the channel: 01 and 10 are channels 1 and 2, 11 is
  // read-back. None of them may disturb channel 0's power-on setting.
  Program({{0x43, 0x54}, {0x43, 0x96}, {0x43, 0xC2}});  // channels 1 and 2, read-back
  EXPECT_TRUE(pit.Setting().standard);
  for (const uint16_t port : {0x41, 0x42, 0x43}) {
    EXPECT_EQ(pit.Read(port, PitClockStart(kLoad)), 0xFF) << port;
  }
}

TEST_F(PitTest, OtherModesHoldTheirCount) {
  Program({{0x43, 0x30}, {0x40, 0x34}, {0x40, 0x12}});  // mode 0
  EXPECT_EQ(pit.Setting().mode, 0);
  // A counting mode would be 100 lower by now; mode 0 still reads the count as written.
  EXPECT_EQ(ReadWordAt(kLoad + 100), 0x1234);
}

}  // namespace
