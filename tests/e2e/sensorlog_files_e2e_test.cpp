// sensorlog's files end to end: outputs whose names lead to one file, refused before anything is
// measured or when a name comes to another output's file mid-run; a file whose last line was cut
// short; simulated days beyond what the clock holds; a reader of standard output that goes away.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/background_run.h"
#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"
#include "tests/common/test_files.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr Timeout RUN_TIMEOUT{90000};
constexpr int64_t DAY_S = 86'400;

const std::string HEADER =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
    "count_check,dsr_status,cts_status\n";
const std::string ROW = "2027-01-03T10:00:00.000Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok,ok,ok\n";
const std::string STEADY = "dsr=" + HertzCounting(1050) + " cts=" + HertzCounting(11);
const std::string SAMPLE_UDAJ = SampleUdaj();

// The UTC date of a time as %Y-%m-%d gives it.
std::string UtcDate(time_t seconds) {
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
  return text;
}

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// Every entry of a folder with what it is (a link's target, a file's contents), but for the
// run's own files.
std::map<std::string, std::string> FolderState(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (name == "stdout" || name == "stderr" || name == "hardware-report") continue;
    if (entry.is_symlink()) {
      state[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      state[name] = ReadWholeFile(entry.path().string());
    } else {
      state[name] = "folder";
    }
  }
  return state;
}

struct ClashCase {
  const char* name;
  // Makes the case's files in the run's folder (the working folder), which holds hist.csv.
  void (*prepare)(const std::string& dir);
  // The outputs, given the run's folder.
  std::vector<std::string> (*outputs)(const std::string& dir);
  const char* stdout_file;  // a file of the folder that standard output appends to, or nullptr
  std::string message;      // a part of the one line on standard error
};
void PrintTo(const ClashCase& c, std::ostream* os) { *os << c.name; }

class SensorlogOutputsOfOneFile : public testing::TestWithParam<ClashCase> {};

TEST_P(SensorlogOutputsOfOneFile, AreRefusedWithStatus2BeforeAnythingIsMeasuredOrWritten) {
  const ClashCase& c = GetParam();
  KitRun run("sensorlog", STEADY, &SAMPLE_UDAJ);
  const std::string dir = run.dir().path();
  std::ofstream(dir + "/hist.csv", std::ios::binary) << HEADER << ROW;
  c.prepare(dir);
  const std::map<std::string, std::string> before = FolderState(dir);

  Launch& launch = run.launch();
  launch.args = {"--port", "1", "--interval", "0", "--count", "3"};
  for (const std::string& arg : c.outputs(dir)) launch.args.push_back(arg);
  launch.stdout_path = dir + "/stdout";
  launch.stderr_path = dir + "/stderr";
  int out = -1;
  if (c.stdout_file != nullptr) {
    out = open((dir + "/" + c.stdout_file).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(out, 0);
  }
  BackgroundRun program(launch, out);
  if (out >= 0) close(out);
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(2));
  const std::string err = ReadWholeFile(dir + "/stderr");
  EXPECT_THAT(err, StartsWith("sensorlog: "));
  EXPECT_THAT(err, HasSubstr(c.message));
  EXPECT_EQ(Lines(err), 1u) << err;
  if (c.stdout_file == nullptr) {
    EXPECT_EQ(ReadWholeFile(dir + "/stdout"), "");
  }
  EXPECT_EQ(FolderState(dir), before);
  EXPECT_TRUE(run.HardwareLeftStandard()) << run.HardwareReport();
}

void Nothing(const std::string& /*dir*/) {}

INSTANTIATE_TEST_SUITE_P(
    Clashes, SensorlogOutputsOfOneFile,
    testing::Values(
        ClashCase{"SpelledWithADot", Nothing,
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--csv", "hist.csv", "--prometheus", "./hist.csv"};
                  },
                  nullptr,
                  "\"hist.csv\" and \"./hist.csv\" are one file, named for two outputs, csv and "
                  "prometheus; each output has a file of its own"},
        ClashCase{"ThroughTheParentFolder", Nothing,
                  [](const std::string& dir) -> std::vector<std::string> {
                    return {"--jsonl", "hist.csv", "--csv",
                            "../" + std::filesystem::path(dir).filename().string() + "/hist.csv"};
                  },
                  nullptr, "are one file, named for two outputs, jsonl and csv"},
        ClashCase{"ASymbolicLink",
                  [](const std::string& dir) {
                    ASSERT_EQ(symlink("hist.csv", (dir + "/sensorkit.prom").c_str()), 0);
                  },
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--csv", "hist.csv", "--prometheus", "sensorkit.prom"};
                  },
                  nullptr, "\"hist.csv\" and \"sensorkit.prom\" are one file"},
        ClashCase{"AHardLink",
                  [](const std::string& dir) {
                    ASSERT_EQ(link((dir + "/hist.csv").c_str(), (dir + "/hard.jsonl").c_str()), 0);
                  },
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--csv", "hist.csv", "--jsonl", "hard.jsonl"};
                  },
                  nullptr, "\"hist.csv\" and \"hard.jsonl\" are one file"},
        // Neither file is there yet: the pattern's name for the first record's time.
        ClashCase{"APatternThatGivesTheOtherName", Nothing,
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--csv", "x-%Y-%m-%d.csv", "--jsonl",
                            "x-" + UtcDate(std::time(nullptr)) + ".csv"};
                  },
                  nullptr,
                  "\"x-%Y-%m-%d.csv\" (now \"x-" + UtcDate(std::time(nullptr)) +
                      ".csv\") and \"x-" + UtcDate(std::time(nullptr)) + ".csv\" are one file"},
        ClashCase{"ANewNameThroughALinkedFolder",
                  [](const std::string& dir) {
                    std::filesystem::create_directory(dir + "/real");
                    ASSERT_EQ(symlink("real", (dir + "/via").c_str()), 0);
                  },
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--csv", "real/new.csv", "--jsonl", "via/new.csv"};
                  },
                  nullptr, "\"real/new.csv\" and \"via/new.csv\" are one file"},
        ClashCase{"ADanglingLinkToTheOthersNewName",
                  [](const std::string& dir) {
                    ASSERT_EQ(symlink("new.csv", (dir + "/records.jsonl").c_str()), 0);
                  },
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--jsonl", "records.jsonl", "--csv", "new.csv"};
                  },
                  nullptr, "\"records.jsonl\" and \"new.csv\" are one file"},
        ClashCase{"StandardOutputIsTheFile", Nothing,
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--format", "jsonl", "--csv", "hist.csv"};
                  },
                  "hist.csv", "standard output and \"hist.csv\" are one file"}),
    [](const testing::TestParamInfo<ClashCase>& info) { return info.param.name; });

// The run's folder holds the calibration, udaj: an output that would append to it or replace it,
// under whatever name, is refused like an output that comes to another output's file.
INSTANTIATE_TEST_SUITE_P(
    TheCalibration, SensorlogOutputsOfOneFile,
    testing::Values(
        ClashCase{"AsJsonLines", Nothing,
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--jsonl", "udaj"};
                  },
                  nullptr,
                  "\"udaj\" and the calibration \"udaj\" are one file; the jsonl records go to "
                  "a file of their own"},
        ClashCase{"AsPrometheusSpelledWithADot", Nothing,
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--prometheus", "./udaj"};
                  },
                  nullptr,
                  "\"./udaj\" and the calibration \"udaj\" are one file; the prometheus "
                  "records go to a file of their own"},
        ClashCase{"AsTheOutputBesideAnotherFile", Nothing,
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--output", "udaj", "--jsonl", "records.jsonl"};
                  },
                  nullptr, "\"udaj\" and the calibration \"udaj\" are one file; the csv records"},
        ClashCase{"ThroughASymbolicLink",
                  [](const std::string& dir) {
                    ASSERT_EQ(symlink("udaj", (dir + "/records.csv").c_str()), 0);
                  },
                  [](const std::string&) -> std::vector<std::string> {
                    return {"--csv", "records.csv"};
                  },
                  nullptr, "\"records.csv\" and the calibration \"udaj\" are one file"},
        ClashCase{"GivenAndNamedByAPattern",
                  [](const std::string& dir) {
                    std::filesystem::create_directory(dir + "/cal");
                    std::ofstream(dir + "/cal/" + UtcDate(std::time(nullptr)), std::ios::binary)
                        << SAMPLE_UDAJ;
                  },
                  [](const std::string& dir) -> std::vector<std::string> {
                    return {"--calibration", "cal/" + UtcDate(std::time(nullptr)), "--csv",
                            dir + "/cal/%Y-%m-%d"};
                  },
                  nullptr,
                  UtcDate(std::time(nullptr)) + "\") and the calibration \"cal/" +
                      UtcDate(std::time(nullptr)) + "\" are one file"},
        ClashCase{"StandardOutputIsTheCalibration", Nothing,
                  [](const std::string&) -> std::vector<std::string> { return {}; }, "udaj",
                  "standard output and the calibration \"udaj\" are one file; the csv records go "
                  "to a file of their own"}),
    [](const testing::TestParamInfo<ClashCase>& info) { return info.param.name; });

// Two days of hourly records at once: the CSV's daily name comes to the JSON lines' file at
// midnight. That file keeps only JSON lines, every record of the run; the CSV output is refused
// there with one line, and its count of missed records is said at the end.
TEST(SensorlogFiles, ANameThatComesToAnotherOutputsFileMidRunIsRefusedThereAndTheRestGoOn) {
  KitRun run("sensorlog", STEADY, &SAMPLE_UDAJ);
  const std::string dir = run.dir().path();
  const time_t now = std::time(nullptr);
  const std::string today = "d-" + UtcDate(now) + ".csv";
  Launch& launch = run.launch();
  launch.args = {"--port", "1",     "--simulate-days", "2",       "--interval",
                 "3600",   "--csv", "d-%Y-%m-%d.csv",  "--jsonl", today};
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;

  const std::string jsonl = ReadWholeFile(dir + "/" + today);
  EXPECT_EQ(Lines(jsonl), 48u);
  std::istringstream lines(jsonl);
  size_t records_of_today = 0;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_THAT(line, StartsWith("{\"time\":\""));
    if (line.substr(9, 10) == UtcDate(now)) ++records_of_today;
  }
  size_t csv_rows = 0;
  for (const time_t day : {now - 2 * DAY_S, now - DAY_S}) {
    // The first day has no record when the run starts in the day's last hour.
    const std::optional<std::string> csv = ReadFileIfThere(dir + "/d-" + UtcDate(day) + ".csv");
    if (!csv) continue;
    EXPECT_THAT(*csv, StartsWith(HEADER));
    csv_rows += Lines(*csv) - 1;
  }
  EXPECT_EQ(csv_rows + records_of_today, 48u);
  ASSERT_GE(records_of_today, 1u);
  const std::string name = "\"d-%Y-%m-%d.csv\" (now \"" + today + "\") and \"" + today +
                           "\" are one file, named for two outputs, csv and jsonl";
  EXPECT_EQ(result.err,
            "sensorlog: " + name +
                "; each output has a file of its own; the other outputs go on, and this one is "
                "tried again at the next record.\n"
                "sensorlog: the csv output \"" +
                today + "\" did not take the last " + std::to_string(records_of_today) +
                (records_of_today == 1 ? " record" : " records") + " of the run.\n");
}

struct TornCase {
  const char* name;
  const char* format;
  std::string before;  // the file's text, its last line without its end
  const char* record_start;
};
void PrintTo(const TornCase& c, std::ostream* os) { *os << c.name; }

class SensorlogTornLine : public testing::TestWithParam<TornCase> {};

// A crash or a power loss in the middle of a write leaves a line without its end: the first
// record begins on a line of its own, and that is said once.
TEST_P(SensorlogTornLine, IsEndedBeforeTheFirstRecordAndSaidOnce) {
  const TornCase& c = GetParam();
  KitRun run("sensorlog", STEADY, &SAMPLE_UDAJ);
  const std::string file = run.dir().File("records");
  std::ofstream(file, std::ios::binary) << c.before;
  run.launch().args = {"--port", "1",        "--interval", "0",        "--count",
                       "1",      "--format", c.format,     "--output", file};
  const DetachedRun first = RunWithoutTerminal(run.launch(), RUN_TIMEOUT);
  ASSERT_EQ(first.end, Exited(0)) << first.err;
  const std::string said = "sensorlog: the output file \"" + file +
                           "\" ended inside a line, as a write cut short leaves it; a line end "
                           "ends that line, so the records begin on a line of their own.\n";
  EXPECT_THAT(first.err, StartsWith(said));
  const DetachedRun second = RunWithoutTerminal(run.launch(), RUN_TIMEOUT);
  ASSERT_EQ(second.end, Exited(0)) << second.err;
  // A file of the earlier header says so at every start; the line end is said once.
  EXPECT_EQ(first.err.substr(said.size()), second.err);

  const std::string after = ReadWholeFile(file);
  ASSERT_THAT(after, StartsWith(c.before + "\n"));
  const std::string records = after.substr(c.before.size() + 1);
  EXPECT_EQ(Lines(records), 2u) << after;
  EXPECT_THAT(records, StartsWith(c.record_start));
  EXPECT_THAT(records, HasSubstr("\n" + std::string(c.record_start)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SensorlogTornLine,
    testing::Values(
        TornCase{"CsvRecordCutShort", "csv", HEADER + ROW + "2027-01-03T10:01:00.000Z,COM1,10",
                 "20"},
        TornCase{"CsvOfTheEarlierHeader", "csv",
                 "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status\n"
                 "2027-01-03T10:00:00.000Z,COM1,1050,5.00,11,5.5,19.8,ok\n2027-01-03T10:01",
                 "20"},
        TornCase{"JsonLineCutShort", "jsonl",
                 "{\"time\":\"2027-01-03T10:00:00.000Z\",\"port\":\"CO", "{\"time\":\"20"}),
    [](const testing::TestParamInfo<TornCase>& info) { return info.param.name; });

struct DaysCase {
  const char* name;
  std::vector<std::string> args;
  std::string message;
};
void PrintTo(const DaysCase& c, std::ostream* os) { *os << c.name; }

class SensorlogSimulatedDays : public testing::TestWithParam<DaysCase> {};

// Days that reach before 1970 would give times the records cannot have (negative milliseconds),
// and days beyond 64-bit nanoseconds wrap into the future.
TEST_P(SensorlogSimulatedDays, BeyondWhatTheClockHoldsAreRefusedWithStatus2) {
  const DaysCase& c = GetParam();
  KitRun run("sensorlog", STEADY, &SAMPLE_UDAJ);
  run.launch().args = {"--port", "1", "--count", "1", "--interval", "3600"};
  run.launch().args.insert(run.launch().args.end(), c.args.begin(), c.args.end());
  const DetachedRun result = RunWithoutTerminal(run.launch(), RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(2));
  EXPECT_THAT(result.err, StartsWith("sensorlog: " + c.message));
  EXPECT_EQ(Lines(result.err), 1u) << result.err;
  EXPECT_EQ(result.out, "");
}

const std::string MOST_DAYS = std::to_string(std::time(nullptr) / DAY_S);

INSTANTIATE_TEST_SUITE_P(
    Days, SensorlogSimulatedDays,
    testing::Values(
        DaysCase{"BeforeTheEpoch",
                 {"--simulate-days", "21000"},
                 "--simulate-days \"21000\": the days reach back before 1970; today they are at "
                 "most " +
                     MOST_DAYS},
        DaysCase{"FarBeforeTheEpoch", {"--simulate-days", "100000"}, "--simulate-days \"100000\""},
        DaysCase{"BeyondNanosecondsOf64Bits",
                 {"--simulate-days", "200000"},
                 "--simulate-days \"200000\": the days reach back before 1970"},
        DaysCase{"TheLargestNumber",
                 {"--simulate-days", "4294967295"},
                 "--simulate-days \"4294967295\": the days reach back before 1970"},
        DaysCase{"NoRecordInTheDays",
                 {"--simulate-days", "1", "--interval", "172800"},
                 "--simulate-days \"1\": one day holds no record at an interval of 172800 "
                 "seconds"}),
    [](const testing::TestParamInfo<DaysCase>& info) { return info.param.name; });

// The earliest first day that the clock holds: the first record is on 1 January 1970.
TEST(SensorlogFiles, TheMostSimulatedDaysBeginOnTheFirstDayOf1970) {
  KitRun run("sensorlog", STEADY, &SAMPLE_UDAJ);
  run.launch().args = {"--port",     "1",    "--count",         "1",
                       "--interval", "3600", "--simulate-days", MOST_DAYS};
  const DetachedRun result = RunWithoutTerminal(run.launch(), RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  EXPECT_THAT(result.out, testing::MatchesRegex(HEADER + "1970-01-01T[0-9:]{8}\\.000Z,COM1,.*\n"));
}

struct ReaderGoneCase {
  const char* name;
  std::vector<std::string> args;  // after --port 1 --interval 0
  bool through_head;              // a pipe to head -1; else one closed before the start
  std::string out_start;          // the start of what head took
};
void PrintTo(const ReaderGoneCase& c, std::ostream* os) { *os << c.name; }

class SensorlogReaderGone : public testing::TestWithParam<ReaderGoneCase> {};

// A filter whose reader has gone ends quietly: no line, the status of a closed pipe (32), and the
// run's other outputs finished as a stop finishes them.
TEST_P(SensorlogReaderGone, EndsTheRunQuietlyWithTheStatusOfAClosedPipe) {
  const ReaderGoneCase& c = GetParam();
  KitRun run("sensorlog", STEADY, &SAMPLE_UDAJ);
  const std::string prom = run.dir().File("sensorkit.prom");
  Launch& launch = run.launch();
  launch.args = {"--port", "1", "--interval", "0", "--prometheus", prom};
  launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
  if (c.through_head) {
    launch.args.insert(
        launch.args.begin(),
        {"-c", "(\"$0\" \"$@\"; echo \"status $?\" >&2) | head -1", ProgramPath("sensorlog")});
    launch.program = "/bin/sh";
    const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
    EXPECT_EQ(result.end, Exited(0));
    EXPECT_EQ(result.err, "status 32\n");
    EXPECT_THAT(result.out, StartsWith(c.out_start));
    EXPECT_EQ(Lines(result.out), 1u) << result.out;
  } else {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    launch.stderr_path = run.dir().File("stderr");
    BackgroundRun program(launch, pipe_ends[1]);
    close(pipe_ends[1]);
    EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(32));
    EXPECT_EQ(ReadWholeFile(launch.stderr_path), "");
  }
  // Where the run got to the Prometheus file, it leaves it as a stop does.
  const std::optional<std::string> exposition = ReadFileIfThere(prom);
  if (c.through_head) {
    ASSERT_TRUE(exposition.has_value());
  }
  if (exposition) {
    EXPECT_THAT(*exposition, HasSubstr("sensorkit_up{port=\"COM1\"} 0\n"));
  }
  EXPECT_TRUE(run.HardwareLeftStandard()) << run.HardwareReport();
}

INSTANTIATE_TEST_SUITE_P(
    Readers, SensorlogReaderGone,
    testing::Values(ReaderGoneCase{"HeadTakesTheHeaderAndGoes", {"--format", "csv"}, true, HEADER},
                    ReaderGoneCase{
                        "HeadTakesARecordAndGoes", {"--format", "jsonl"}, true, "{\"time\":\""},
                    ReaderGoneCase{"ClosedBeforeTheHeader", {"--format", "csv"}, false, ""}),

    [](const testing::TestParamInfo<ReaderGoneCase>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
