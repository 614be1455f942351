#include "core/calibration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>

#include "core/sensor.h"
#include "pc/clock.h"
#include "providers/sim/sim_control.h"
#include "tests/common/test_files.h"

namespace {

using namespace std::string_literals;
using Table = std::array<int32_t, 6>;

constexpr Table SAMPLE_TABLE = {1000, 1100, 1210, 1330, 1460, 1600};

// Each test runs in a fresh directory of its own, which is the current one meanwhile.
class CalibrationFileTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    Calibration = {};
  }
  void TearDown() override { std::filesystem::current_path(previous_dir_); }

  static void WriteUdaj(const std::string& content) {
    std::ofstream("udaj", std::ios::binary) << content;
  }

 private:
  ScratchDir dir_;
  std::filesystem::path previous_dir_;
};

// The run-time error report goes to standard output; the death test sees standard error.
void LoadCalibrationReportingOnStderr() {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  LoadCalibration();
}

struct FileCase {
  std::string content;
  Table expected;
};

// Test listings name the cases by their inputs.
void PrintTo(const FileCase& c, std::ostream* os) { *os << testing::PrintToString(c.content); }

class LoadCalibrationTest : public CalibrationFileTest,
                            public testing::WithParamInterface<FileCase> {};

TEST_P(LoadCalibrationTest, FillsTheTable) {
  WriteUdaj(GetParam().content);
  LoadCalibration();
  EXPECT_EQ(Calibration, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadCalibrationTest,
    testing::Values(FileCase{"1000\t1100\t1210\t1330\t1460\t1600\t", SAMPLE_TABLE},
                    FileCase{"1000\r\n1100\r\n1210\r\n1330\r\n1460\r\n1600\r\n", SAMPLE_TABLE},
                    FileCase{"\0\x01 1000 $44C\t+1210\n1330 $5B4\0371600"s, SAMPLE_TABLE},
                    FileCase{"-20\t-10\t0\t10\t20\t-2147483648\t",
                             {-20, -10, 0, 10, 20, -2147483648}},
                    // Values that are missing read as 0.
                    FileCase{"1 2 3 4 5", {1, 2, 3, 4, 5, 0}},
                    FileCase{"1 2 3 4 5\032 6 junk", {1, 2, 3, 4, 5, 0}},
                    // Nothing behind the sixth value is read, not even a malformed token.
                    FileCase{"1 2 3 4 5 6 7 12.5", {1, 2, 3, 4, 5, 6}}));

TEST_F(CalibrationFileTest, LeavesNoFileOpen) {
  WriteUdaj("1000\t1100\t1210\t1330\t1460\t1600\t");
  auto open_files = [] {
    auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto before = open_files();
  LoadCalibration();
  EXPECT_EQ(open_files(), before);
}

TEST_F(CalibrationFileTest, WithoutTheFileEndsWithCode2AndCreatesNothing) {
  EXPECT_EXIT(LoadCalibrationReportingOnStderr(), testing::ExitedWithCode(2),
              "^Runtime error 002 at ");
  EXPECT_FALSE(std::filesystem::exists("udaj"));
}

TEST_F(CalibrationFileTest, AFileThatCannotBeReadEndsWithItsErrorCode) {
  std::filesystem::create_directory("udaj");
  EXPECT_EXIT(LoadCalibrationReportingOnStderr(), testing::ExitedWithCode(5),
              "^Runtime error 005 at ");
}

class RefusedFileTest : public CalibrationFileTest,
                        public testing::WithParamInterface<std::string> {};

TEST_P(RefusedFileTest, EndsWithCode106) {
  WriteUdaj(GetParam());
  EXPECT_EXIT(LoadCalibrationReportingOnStderr(), testing::ExitedWithCode(106),
              "^Runtime error 106 at ");
}

INSTANTIATE_TEST_SUITE_P(MalformedValues, RefusedFileTest,
                         testing::Values("1000 1100 12.5 1330 1460 1600", "1000 1100 1210 x",
                                         "2147483648", "$100000000 1 2 3 4 5"));

// Two equal neighbours give a segment without a slope; the empty file's zeros are such a table.
INSTANTIATE_TEST_SUITE_P(EqualNeighbours, RefusedFileTest,
                         testing::Values("", "5 6\n", "1 2 3 4", "1 1 2 3 4 5", "1 2 3 4 5 5",
                                         "1000 $3E8 1210 1330 1460 1600"));

struct TemperatureCase {
  Table table;
  int16_t count;
  double expected;
};

void PrintTo(const TemperatureCase& c, std::ostream* os) {
  *os << "count " << c.count << " with";
  for (int32_t value : c.table) *os << " " << value;
}

class TemperatureTest : public testing::TestWithParam<TemperatureCase> {};

TEST_P(TemperatureTest, InterpolatesThroughTheTable) {
  Calibration = GetParam().table;
  EXPECT_NEAR(TemperatureOfCount(GetParam().count), GetParam().expected, 1e-9);
}

constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
constexpr int32_t MAX = std::numeric_limits<int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Counts, TemperatureTest,
    testing::Values(TemperatureCase{SAMPLE_TABLE, 1050, 5.0},
                    TemperatureCase{SAMPLE_TABLE, 1101, 10.090909090909091},
                    TemperatureCase{SAMPLE_TABLE, 1395, 35.0},
                    // Below the table the first segment's line, above it the last one's.
                    TemperatureCase{SAMPLE_TABLE, 900, -10.0},
                    TemperatureCase{SAMPLE_TABLE, 0, -100.0},
                    TemperatureCase{SAMPLE_TABLE, 1700, 57.142857142857146},
                    TemperatureCase{SAMPLE_TABLE, 32767, 2276.2142857142858},
                    // Not ascending: the test against 200 fails, the one against 150 decides.
                    TemperatureCase{{100, 200, 150, 300, 400, 500}, 180, 22.0},
                    // Descending: every test fails and the first segment's line decides.
                    TemperatureCase{{600, 500, 400, 300, 200, 100}, 550, 5.0},
                    // Differences far beyond 32 bits are taken exactly, never wrapped.
                    TemperatureCase{{MIN, MAX, MAX - 1, MAX - 2, MAX - 3, MAX - 4},
                                    0,
                                    21474836480.0 / 4294967295.0},
                    TemperatureCase{{MIN, MIN + 1, MIN + 2, MIN + 3, MIN + 4, MAX},
                                    100,
                                    40.0 + 21474837440.0 / 4294967291.0}));

TEST(TemperatureTest, GivesExactlyTenDegreesPerCalibrationValue) {
  Calibration = SAMPLE_TABLE;
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(TemperatureOfCount(static_cast<int16_t>(SAMPLE_TABLE[k])), 10.0 * k) << k;
  }
}

// A measurement on the simulated PC: Temperature counts the DSR input, WindSpeed the CTS input.
class MeasurementTest : public testing::Test {
 protected:
  static constexpr uint16_t COM1 = 0x3F8;
  MeasurementTest() {
    sim::ResetPc(1000);
    ComBase = COM1;
    Calibration = SAMPLE_TABLE;
  }
  ~MeasurementTest() override {
    ComBase = 0;
    UseRealClock();
  }
};

TEST_F(MeasurementTest, CountsEachQuantityOnItsOwnInput) {
  sim::DriveInput(COM1, sim::Input::kDsr, sim::SquareWave{1050});
  sim::DriveInput(COM1, sim::Input::kCts, sim::SquareWave{7});
  StartGate();
  const double temperature = Temperature();
  const double wind = WindSpeed();
  StopGate();
  // A gate of just under a second counts 1049 or 1050 rises at 1050 Hz, and 6 or 7 at 7 Hz.
  EXPECT_NEAR(temperature, 4.95, 0.05 + 1e-9);
  EXPECT_NEAR(wind, 3.25, 0.25);
}

struct WindCase {
  int16_t count;
  double metres_per_second;
};

void PrintTo(const WindCase& c, std::ostream* os) { *os << "count " << c.count; }

class WindSpeedTest : public testing::TestWithParam<WindCase> {};

TEST_P(WindSpeedTest, IsHalfTheCount) {
  EXPECT_EQ(WindSpeedOfCount(GetParam().count), GetParam().metres_per_second);
}

// 1,093 and more would overflow a 16-bit product by 30.
INSTANTIATE_TEST_SUITE_P(Counts, WindSpeedTest,
                         testing::Values(WindCase{0, 0.0}, WindCase{7, 3.5}, WindCase{1092, 546.0},
                                         WindCase{1093, 546.5}, WindCase{2185, 1092.5},
                                         WindCase{32767, 16383.5}));

TEST(KmPerHourTest, ConvertsMetresPerSecond) {
  EXPECT_DOUBLE_EQ(KmPerHour(3.5), 12.6);
  EXPECT_DOUBLE_EQ(KmPerHour(0.0), 0.0);
  EXPECT_DOUBLE_EQ(KmPerHour(16383.5), 58980.6);
}

}  // namespace
