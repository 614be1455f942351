// sensorlog's outputs that come to one file while recording: the output that writes the file
// keeps it, and the one whose name comes to it is refused there with a line that names both. A
// file that the run keeps for itself, as the calibration, is kept from every output the same way.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "sensorlog/output_files.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_output.h"
#include "tests/common/test_files.h"

namespace {

constexpr int64_t SECOND = 1'000'000'000;
// 2027-01-09T23:59:00Z, and the next minute, the first of the 10th.
constexpr int64_t NINTH = 1799539140 * SECOND;
constexpr int64_t TENTH = NINTH + 60 * SECOND;

// %d and %e give one name from the 10th of a month on ("10"), two before it ("09", " 9"): at
// midnight both outputs turn to one file in the same record.
TEST(SensorlogOutputClash, TheOutputThatWritesAFileKeepsItAndTheOtherIsRefusedThere) {
  const ScratchDir dir;
  const std::string csv = dir.File("x-%d.csv");
  const std::string jsonl = dir.File("x-%e.csv");
  OutputFiles files;
  files.Add(RecordFormat::kCsv, csv, NINTH);
  files.Add(RecordFormat::kJsonl, jsonl, NINTH);
  files.RefuseShared();
  RecordOutput outputs[] = {OpenRecordOutput(RecordFormat::kCsv, csv, NINTH),
                            OpenRecordOutput(RecordFormat::kJsonl, jsonl, NINTH)};
  for (size_t i = 0; i < 2; ++i) {
    outputs[i].files = &files;
    outputs[i].number = i;
  }
  ASSERT_TRUE(WriteRecord(outputs[0], NINTH, "row 1\n"));
  ASSERT_TRUE(WriteRecord(outputs[1], NINTH, "{1}\n"));

  for (const char* row : {"row 2\n", "row 3\n"}) {
    EXPECT_TRUE(WriteRecord(outputs[0], TENTH, row));
    const WriteOutcome refused = TryWriteRecord(outputs[1], TENTH, "{2}\n");
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.failure, "\"" + csv + "\" (now \"" + dir.File("x-10.csv") + "\") and \"" +
                                   jsonl + "\" (now \"" + dir.File("x-10.csv") +
                                   "\") are one file, named for two outputs, csv and jsonl; each "
                                   "output has a file of its own.");
  }
  EXPECT_EQ(ReadWholeFile(dir.File("x-10.csv")), std::string(CsvHeader()) + "row 2\n" + "row 3\n");
  EXPECT_EQ(ReadWholeFile(dir.File("x- 9.csv")), "{1}\n");
}

// The output's name comes to the calibration at midnight: it is refused there, and the
// calibration keeps its counts.
TEST(SensorlogOutputClash, ANameThatComesToAKeptFileIsRefusedThereAndTheFileKeepsItsContents) {
  const ScratchDir dir;
  const std::string calibration = dir.File("cal-10");
  const std::string counts = "1000\t1100\t1210\t1330\t1460\t1600\t";
  std::ofstream(calibration, std::ios::binary) << counts;
  const std::string pattern = dir.File("cal-%d");
  OutputFiles files;
  files.Add(RecordFormat::kJsonl, pattern, NINTH);
  files.Keep("the calibration", calibration);
  files.RefuseShared();
  RecordOutput output = OpenRecordOutput(RecordFormat::kJsonl, pattern, NINTH);
  output.files = &files;
  ASSERT_TRUE(WriteRecord(output, NINTH, "{1}\n"));

  const WriteOutcome refused = TryWriteRecord(output, TENTH, "{2}\n");
  EXPECT_FALSE(refused.written);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.failure, "\"" + pattern + "\" (now \"" + calibration +
                                 "\") and the calibration \"" + calibration +
                                 "\" are one file; the jsonl records go to a file of their own.");
  EXPECT_EQ(ReadWholeFile(calibration), counts);
  EXPECT_EQ(ReadWholeFile(dir.File("cal-09")), "{1}\n");
}

}  // namespace
