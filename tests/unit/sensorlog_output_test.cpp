// sensorlog's output files: names with strftime fields, a file a month across the new year on
// the schedule's clock, files renamed, truncated or removed under a running recorder, and
// recorders that start together on one new file.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "record/record_time.h"
#include "sensorlog/output_path.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_output.h"
#include "sensorlog/schedule.h"
#include "tests/common/test_files.h"

namespace {

constexpr int64_t SECOND = 1'000'000'000;
// 2026-12-31T23:58:30Z.
constexpr int64_t NEW_YEARS_EVE = 1798761510 * SECOND;

const std::string HEADER(CsvHeader());

class SensorlogOutput : public testing::Test {
 protected:
  std::string File(const std::string& name) const { return dir_.File(name); }

  ScratchDir dir_;
};

TEST(SensorlogOutputPath, FillsTheFieldsFromTheTimeInUtcWhateverTheLocalZone) {
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: already the next day and year there
  tzset();
  EXPECT_EQ(OutputPathAt("COM1-%Y-%m.csv", NEW_YEARS_EVE), "COM1-2026-12.csv");
  EXPECT_EQ(OutputPathAt("/var/x/%Y/%m-%d %H%M%S.jsonl", NEW_YEARS_EVE),
            "/var/x/2026/12-31 235830.jsonl");
  EXPECT_EQ(OutputPathAt("100%%-%Y.csv", NEW_YEARS_EVE), "100%-2026.csv");
  EXPECT_EQ(OutputPathAt("plain.csv", NEW_YEARS_EVE), "plain.csv");
  EXPECT_EQ(OutputPathAt("%", NEW_YEARS_EVE), "%");
  unsetenv("TZ");
  tzset();
}

// However wide its fields, a name stops at the longest path: none beyond it.
TEST(SensorlogOutputPath, GivesNoNameLongerThanAPathCanBe) {
  const std::string longest(PATH_MAX - 1, 'a');
  const struct {
    std::string pattern;
    std::optional<std::string> name;
  } cases[] = {
      {"w%2000000000Y.csv", std::nullopt},
      {"w%100000Y.csv", std::nullopt},
      {longest, longest},
      {longest + "a", std::nullopt},
      {longest.substr(4) + "%Y", longest.substr(4) + "2026"},
      {longest.substr(3) + "%Y", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutputPathAt(c.pattern, NEW_YEARS_EVE), c.name) << c.pattern.substr(0, 20);
  }
}

// Records a minute apart on the schedule's clock: two before midnight, two after it.
TEST_F(SensorlogOutput, AMonthlyNameOpensTheNextFileWithItsHeaderAtTheNewYear) {
  int64_t now = NEW_YEARS_EVE;
  const ScheduleClock clock{[&] { return now; },
                            [&](int64_t ns) {
                              now += ns;
                              return true;
                            }};
  RecordOutput output = OpenRecordOutput(RecordFormat::kCsv, File("COM1-%Y-%m.csv"), now);
  std::vector<std::string> rows;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(SleepUntilNextSlot(60 * SECOND, clock));
    rows.push_back(UtcTimeText(clock.now_ns()) + ",row\n");
    ASSERT_TRUE(WriteRecord(output, clock.now_ns(), rows.back()));
    now += 2 * SECOND;  // the measurement's time
  }
  EXPECT_EQ(ReadWholeFile(File("COM1-2026-12.csv")), HEADER + rows[0]);
  EXPECT_EQ(ReadWholeFile(File("COM1-2027-01.csv")), HEADER + rows[1] + rows[2] + rows[3]);
  EXPECT_EQ(rows[1].substr(0, 24), "2027-01-01T00:00:00.000Z");
}

struct RotationCase {
  const char* name;
  // What happens to the file between the first record and the second; the file the first record
  // is in afterwards ("" when gone).
  void (*rotate)(const std::string& path);
  const char* old_file;
};
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class SensorlogRotation : public SensorlogOutput,
                          public testing::WithParamInterface<RotationCase> {};

TEST_P(SensorlogRotation, TheNextRecordGoesToAFreshFileWithItsHeader) {
  const RotationCase& c = GetParam();
  const std::string path = File("log.csv");
  RecordOutput output = OpenRecordOutput(RecordFormat::kCsv, path, NEW_YEARS_EVE);
  ASSERT_TRUE(WriteRecord(output, NEW_YEARS_EVE, "first\n"));
  c.rotate(path);
  ASSERT_TRUE(WriteRecord(output, NEW_YEARS_EVE, "second\n"));
  ASSERT_TRUE(WriteRecord(output, NEW_YEARS_EVE, "third\n"));
  EXPECT_EQ(ReadWholeFile(path), HEADER + "second\nthird\n");
  if (*c.old_file != '\0') {
    EXPECT_EQ(ReadWholeFile(File(c.old_file)), HEADER + "first\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, SensorlogRotation,
    testing::Values(
        RotationCase{"Renamed", [](const std::string& p) { std::filesystem::rename(p, p + ".1"); },
                     "log.csv.1"},
        RotationCase{"RenamedAndANewEmptyFileMade",
                     [](const std::string& p) {
                       std::filesystem::rename(p, p + ".1");
                       std::ofstream(p).close();
                     },
                     "log.csv.1"},
        RotationCase{"CopiedAndTruncated",
                     [](const std::string& p) {
                       std::filesystem::copy_file(p, p + ".1");
                       std::filesystem::resize_file(p, 0);
                     },
                     "log.csv.1"},
        RotationCase{"Removed", [](const std::string& p) { std::filesystem::remove(p); }, ""}),
    [](const testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

TEST_F(SensorlogOutput, JsonLinesFollowARenamedFileWithoutAHeader) {
  const std::string path = File("log.jsonl");
  RecordOutput output = OpenRecordOutput(RecordFormat::kJsonl, path, NEW_YEARS_EVE);
  ASSERT_TRUE(WriteRecord(output, NEW_YEARS_EVE, "{1}\n"));
  std::filesystem::rename(path, path + ".1");
  ASSERT_TRUE(WriteRecord(output, NEW_YEARS_EVE, "{2}\n"));
  EXPECT_EQ(ReadWholeFile(path + ".1"), "{1}\n");
  EXPECT_EQ(ReadWholeFile(path), "{2}\n");
}

// A textfile collector's folder that links to the file elsewhere: each record renews the file at
// the link's end, and the link stays.
TEST_F(SensorlogOutput, APrometheusFileBehindALinkIsRenewedAndTheLinkStays) {
  std::filesystem::create_directories(File("real"));
  std::filesystem::create_directories(File("collector"));
  std::ofstream(File("real/COM1.prom")) << "old\n";
  ASSERT_EQ(symlink("../real/COM1.prom", File("collector/COM1.prom").c_str()), 0);
  RecordOutput output =
      OpenRecordOutput(RecordFormat::kPrometheus, File("collector/COM1.prom"), NEW_YEARS_EVE);
  for (const char* record : {"first\n", "second\n"}) {
    ASSERT_TRUE(WriteRecord(output, NEW_YEARS_EVE, record));
    EXPECT_TRUE(std::filesystem::is_symlink(File("collector/COM1.prom")));
    EXPECT_EQ(ReadWholeFile(File("collector/COM1.prom")), record);
    EXPECT_EQ(ReadWholeFile(File("real/COM1.prom")), record);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("real")),
                          std::filesystem::directory_iterator()),
            1);
}

// Recorders started at once on a file that does not exist yet, in processes of their own as
// sensorlogs are: one header, then every record whole, however their steps interleave.
TEST_F(SensorlogOutput, RecordersStartedTogetherOnANewFileGiveItOneHeaderAndWholeRecords) {
  constexpr int TRIALS = 200;
  constexpr int WRITERS = 4;
  const std::string record = std::string(200, 'r') + "\n";
  for (int trial = 0; trial < TRIALS; ++trial) {
    const std::string path = File("new" + std::to_string(trial) + ".csv");
    std::vector<pid_t> writers;
    for (int w = 0; w < WRITERS; ++w) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        RecordOutput output = OpenRecordOutput(RecordFormat::kCsv, path, NEW_YEARS_EVE);
        _exit(WriteRecord(output, NEW_YEARS_EVE, record) ? 0 : 1);
      }
      writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::string expected = HEADER;
    for (int w = 0; w < WRITERS; ++w) expected += record;
    ASSERT_EQ(ReadWholeFile(path), expected) << "trial " << trial;
  }
}

}  // namespace
