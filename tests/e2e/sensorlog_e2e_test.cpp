// sensorlog end to end on the simulated PC, without a terminal: the records of a SENSORBOX script
// in each format, appending and replacing files, stop signals during a count and during the
// sleep, failed writes, and the options and files that it refuses before measuring.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/background_run.h"
#include "tests/common/kit_programs.h"
#include "tests/common/pty_harness.h"
#include "tests/e2e/measuring_steps.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// A run of three records takes about 6 s; a loaded or sanitised build more.
constexpr Timeout RUN_TIMEOUT{90000};

const std::string HEADER =
    "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status,wind_gust_m_s,gates,"
    "count_check,dsr_status,cts_status\n";
// With the sample udaj: 5.00 degrees and 5.5 m/s, then no signal, then both counts at the limit.
const std::string THREE_STEPS =
    "dsr=" + HertzCounting(1050) + ",off,40000 cts=" + HertzCounting(11) + ",off,40000";
const std::string STEADY = "dsr=" + HertzCounting(1050) + " cts=" + HertzCounting(11);
const std::string OK_ROW = "TIME,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok,ok,ok\n";

// The records with their times, which the wall clock gives, as TIME.
std::string WithoutTimes(const std::string& text) {
  static const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  return std::regex_replace(text, iso, "TIME");
}

// A whole Prometheus file as the program wrote it (its text, family by family, is the unit
// test's): from the first family's HELP line to the last family's sample.
testing::Matcher<std::string> WholeExposition() {
  return testing::MatchesRegex(
      "# HELP sensorkit_up .*# HELP sensorkit_reading_status .*"
      "sensorkit_measurement_timestamp_seconds\\{port=\"COM1\"\\} [0-9]{10}\\.[0-9]{3}\n");
}

// A sensorlog run in a scratch folder with the sample udaj.
class SensorlogRun {
 public:
  explicit SensorlogRun(std::string_view sensorbox, const std::string* udaj = &SAMPLE_UDAJ)
      : run_("sensorlog", sensorbox, udaj) {}

  KitRun& kit() { return run_; }
  std::string File(std::string_view name) const { return run_.dir().File(name); }
  Launch& With(std::vector<std::string> args) {
    run_.launch().args = std::move(args);
    return run_.launch();
  }
  // Standard output and error into files of the folder, for a run in the background.
  Launch& InBackground(std::vector<std::string> args) {
    Launch& launch = With(std::move(args));
    launch.stdout_path = File("stdout");
    launch.stderr_path = File("stderr");
    return launch;
  }

  static const std::string SAMPLE_UDAJ;

 private:
  KitRun run_;
};
const std::string SensorlogRun::SAMPLE_UDAJ = SampleUdaj();

struct FormatCase {
  const char* name;
  std::vector<std::string> format_args;
  const char* output;  // the file the records go to; nullptr: standard output
  std::string records;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class SensorlogFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(SensorlogFormats, RecordsEachStepOfTheScriptWithItsValuesAndStatus) {
  const FormatCase& c = GetParam();
  SensorlogRun run(THREE_STEPS);
  std::vector<std::string> args = {"--port", "1", "--count", "3", "--interval", "0"};
  args.insert(args.end(), c.format_args.begin(), c.format_args.end());
  if (c.output != nullptr) args.insert(args.end(), {"--output", run.File(c.output)});

  const DetachedRun result = RunWithoutTerminal(run.With(args), RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string records = c.output != nullptr ? ReadWholeFile(run.File(c.output)) : result.out;
  EXPECT_EQ(WithoutTimes(records), c.records) << records;
  if (c.output != nullptr) {
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SensorlogFormats,
    testing::Values(
        FormatCase{"CsvOnStandardOutput",
                   {},
                   nullptr,
                   HEADER + OK_ROW + "TIME,COM1,0,,0,0.0,0.0,no-signal,,1,ok,no-signal,ok\n" +
                       "TIME,COM1,32767,,32767,,,over-range,,1,ok,over-range,over-range\n"},
        FormatCase{
            "JsonLinesIntoAFile",
            {"--format", "jsonl"},
            "records.jsonl",
            "{\"time\":\"TIME\",\"port\":\"COM1\",\"dsr_count\":1050,\"temperature_c\":5.00,"
            "\"cts_count\":11,\"wind_m_s\":5.5,\"wind_km_h\":19.8,\"status\":\"ok\","
            "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":\"ok\","
            "\"cts_status\":\"ok\"}\n"
            "{\"time\":\"TIME\",\"port\":\"COM1\",\"dsr_count\":0,\"temperature_c\":null,"
            "\"cts_count\":0,\"wind_m_s\":0.0,\"wind_km_h\":0.0,\"status\":\"no-signal\","
            "\"wind_gust_m_s\":null,\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":"
            "\"no-signal\",\"cts_status\":\"ok\"}\n"
            "{\"time\":\"TIME\",\"port\":\"COM1\",\"dsr_count\":32767,"
            "\"temperature_c\":null,\"cts_count\":32767,\"wind_m_s\":null,"
            "\"wind_km_h\":null,\"status\":\"over-range\",\"wind_gust_m_s\":null,"
            "\"gates\":1,\"count_check\":\"ok\",\"dsr_status\":\"over-range\","
            "\"cts_status\":\"over-range\"}\n"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(Sensorlog, AppendingToACsvFileKeepsOneHeaderAndAnEmptyFileGetsOne) {
  SensorlogRun run(STEADY);
  const std::string log = run.File("log.csv");
  const std::string empty = run.File("empty.csv");
  std::ofstream(empty).close();
  const std::vector<std::string> one = {"--port", "1", "--count", "1", "--interval", "0"};
  for (const std::string& file : {log, log, empty}) {
    std::vector<std::string> args = one;
    args.insert(args.end(), {"--output", file});
    const DetachedRun result = RunWithoutTerminal(run.With(args), RUN_TIMEOUT);
    ASSERT_EQ(result.end, Exited(0)) << result.err;
  }
  EXPECT_EQ(WithoutTimes(ReadWholeFile(log)), HEADER + OK_ROW + OK_ROW);
  EXPECT_EQ(WithoutTimes(ReadWholeFile(empty)), HEADER + OK_ROW);
}

TEST(Sensorlog, AReaderOfThePrometheusFileNeverSeesAPartOfARecord) {
  SensorlogRun run(THREE_STEPS);
  const std::string prom = run.File("sensorkit.prom");
  BackgroundRun program(run.InBackground({"--port", "1", "--count", "3", "--interval", "0",
                                          "--format", "prometheus", "--output", prom}));
  int reads = 0;
  // A short pause each turn, also before the file is first written.
  for (; program.Running(); std::this_thread::sleep_for(std::chrono::microseconds(200))) {
    const std::optional<std::string> text = ReadFileIfThere(prom);
    if (!text) continue;  // not yet written
    ++reads;
    ASSERT_THAT(*text, WholeExposition());
  }
  EXPECT_EQ(program.WaitForExit(), Exited(0)) << ReadFileIfThere(run.File("stderr")).value_or("");
  EXPECT_GT(reads, 0);
  // The last record of the script, over range: its status, its counts, and no temperature.
  const std::string last = ReadWholeFile(prom);
  EXPECT_THAT(last, WholeExposition());
  EXPECT_THAT(last, HasSubstr("sensorkit_reading_status{port=\"COM1\",status=\"over-range\"} 1\n"));
  EXPECT_THAT(last, HasSubstr("sensorkit_gate_pulses{port=\"COM1\",input=\"dsr\"} 32767\n"));
  EXPECT_THAT(last, Not(HasSubstr("sensorkit_temperature_celsius{")));
  // Every replacement was renamed into place or removed: no hidden file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(run.kit().dir().path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

// Records measured through their interval by the driver's counters: with --interval 6 a record
// has 5 gates, one after the other, each with its own StartGate, so the script's steps are the
// gates' inputs. The first record's temperatures cross a bend of the table (the mean of the
// temperatures, 8.00, not the temperature of the mean count, 8.40) and its wind has a 3-second
// burst, the gust; in the second, the last gate is over range on both inputs: it leaves the
// means and the gusts it would be part of, and gives the record its counts. (No step follows a
// fast input with a slow one or none: a step that the simulated box takes a little late would
// put rises of the fast one into the next gate.)
TEST(Sensorlog, ARecordThroughItsIntervalGivesTheMeansOfItsGatesAndTheGustOfItsBurst) {
  const auto steps = [](const std::vector<int>& counts) {
    std::string text;
    for (const int count : counts) {
      text += (text.empty() ? "" : ",") + (count == 0      ? std::string("off")
                                           : count > 32767 ? "40000"
                                                           : HertzCounting(count));
    }
    return text;
  };
  SensorlogRun run("dsr=" + steps({1000, 1210, 1210, 1000, 1000, 1100, 1100, 1100, 1100, 40000}) +
                   " cts=" + steps({4, 30, 30, 30, 4, 10, 10, 10, 30, 40000}));
  Launch& launch = run.With({"--port", "1", "--count", "2", "--interval", "6"});
  launch.env.emplace_back("SENSORKIT_COUNTING", "driver");
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(WithoutTimes(result.out),
            HEADER +
                "TIME,COM1,1000,8.00,4,9.8,35.3,ok,15.0,5,ok,ok,ok\n"
                "TIME,COM1,32767,10.00,32767,7.5,27.0,ok,8.3,5,ok,ok,ok\n");
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

// By the sampling loop a record stays one measurement, whatever its interval.
TEST(Sensorlog, ByTheSamplingLoopARecordIsOneMeasurementWithoutAGust) {
  SensorlogRun run("dsr=" + HertzCounting(1050) + "," + HertzCounting(1210) +
                   " cts=" + HertzCounting(11) + "," + HertzCounting(30));
  Launch& launch = run.With({"--port", "1", "--count", "1", "--interval", "4"});
  launch.env.emplace_back("SENSORKIT_COUNTING", "loop");
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  EXPECT_EQ(WithoutTimes(result.out), HEADER + OK_ROW);
}

// A stop during a long record ends it at the gate under way: the record is written whole, with
// the gates it has, and the program ends with status 0.
TEST(Sensorlog, AStopDuringARecordThroughItsIntervalWritesItWithTheGatesSoFar) {
  SensorlogRun run(STEADY);
  BackgroundRun program(run.InBackground({"--port", "1", "--interval", "20"}));
  const std::string out = run.File("stdout");
  ASSERT_TRUE(PollUntil([&] { return ReadFileIfThere(out) == HEADER; }, RUN_TIMEOUT));
  // Signals are blocked only while a gate is counted.
  ASSERT_TRUE(PollUntil([&] { return program.Blocks(SIGTERM); }, RUN_TIMEOUT));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0));
  const std::string csv = ReadWholeFile(out);
  const std::regex row(HEADER + "TIME,COM1,1050,5.00,11,5.5,19.8,ok,(5.5)?,([0-9]+),ok,ok,ok\n");
  std::smatch found;
  const std::string text = WithoutTimes(csv);
  ASSERT_TRUE(std::regex_match(text, found, row)) << csv;
  EXPECT_GE(std::stoi(found[2]), 1);
  EXPECT_LT(std::stoi(found[2]), 19);  // a whole record has 19
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

// Each row of a run that a stop signal ended: whole, and the steady input's values.
void ExpectWholeRows(const std::string& csv) {
  ASSERT_THAT(csv, StartsWith(HEADER));
  const std::string rows = WithoutTimes(csv.substr(HEADER.size()));
  ASSERT_FALSE(rows.empty());
  for (size_t at = 0; at < rows.size(); at += OK_ROW.size()) {
    EXPECT_EQ(rows.substr(at, OK_ROW.size()), OK_ROW) << csv;
  }
}

TEST(Sensorlog, StopSignalsDuringACountEndItWithWholeRecordsAndTheTimerGivenBack) {
  SensorlogRun run(STEADY);
  BackgroundRun program(run.InBackground({"--port", "1", "--interval", "0"}));
  const std::string out = run.File("stdout");
  ASSERT_TRUE(PollUntil([&] { return ReadFileIfThere(out).value_or("").size() > HEADER.size(); },
                        RUN_TIMEOUT));
  // Signals are blocked only while a count runs.
  ASSERT_TRUE(PollUntil([&] { return program.Blocks(SIGTERM); }, RUN_TIMEOUT));
  program.Signal(SIGTERM);
  program.Signal(SIGINT);  // a second signal on the way out changes nothing
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0));
  ExpectWholeRows(ReadWholeFile(out));
  EXPECT_EQ(ReadWholeFile(run.File("stderr")), "");
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

TEST(Sensorlog, SleepsWithoutProcessorTimeBetweenRecordsAndAStopEndsTheSleep) {
  SensorlogRun run(STEADY);
  // The next full hour is far away: the program sleeps once the header is out.
  BackgroundRun program(run.InBackground({"--port", "1", "--interval", "3600"}));
  const std::string out = run.File("stdout");
  ASSERT_TRUE(PollUntil([&] { return ReadFileIfThere(out) == HEADER; }));
  ASSERT_TRUE(program.WaitUntilAsleep());
  const uint64_t ticks_before = program.ProcessorTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(program.ProcessorTicks() - ticks_before, 2u);
  program.Signal(SIGHUP);
  EXPECT_EQ(program.WaitForExit(), Exited(0));
  EXPECT_EQ(ReadWholeFile(out), HEADER);
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

TEST(Sensorlog, AStopEndsTheWaitForACalibrationFileThatHasNoWriter) {
  SensorlogRun run(STEADY);
  const std::string fifo = run.File("udaj.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  BackgroundRun program(run.InBackground({"--port", "1", "--calibration", fifo}));
  ASSERT_TRUE(program.WaitUntilAsleep());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(), Exited(0));
  EXPECT_EQ(ReadWholeFile(run.File("stdout")), "");
}

// As a filter in a pipe ends: quietly (sensorlog_files_e2e_test.cpp has the other roads to it).
TEST(Sensorlog, AClosedPipeEndsTheProgramQuietlyWithTheCodeOfTheError) {
  SensorlogRun run(STEADY);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  BackgroundRun program(
      run.InBackground({"--port", "1", "--count", "1", "--interval", "0", "--format", "jsonl"}),
      pipe_ends[1]);
  close(pipe_ends[1]);
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(32));  // EPIPE stands for itself
  EXPECT_EQ(ReadWholeFile(run.File("stderr")), "");
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

// A file size limit of 512 bytes lets the file take only the start of the next record, as a disk
// that fills up would.
TEST(Sensorlog, AFileThatTakesOnlyPartOfARecordIsLeftAsItWasWithTheDiskFullCode) {
  SensorlogRun run(STEADY);
  const std::string log = run.File("log.csv");
  const std::string row = "2026-12-23T15:40:00.123Z,COM1,1050,5.00,11,5.5,19.8,ok,,1,ok,ok,ok\n";
  std::string before = HEADER;
  for (int i = 0; i < 5; ++i) before += row;
  std::ofstream(log, std::ios::binary) << before;
  ASSERT_LT(before.size(), 512u);
  ASSERT_GT(before.size() + row.size(), 512u);

  Launch& launch = run.With({"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", ProgramPath("sensorlog"),
                             "--port", "1", "--count", "1", "--interval", "0", "--output", log});
  launch.program = "/bin/sh";
  const DetachedRun result = RunWithoutTerminal(launch, RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(101));
  EXPECT_THAT(result.err, HasSubstr("sensorlog: cannot write the record to \"" + log + "\""));
  EXPECT_EQ(ReadWholeFile(log), before);
}

enum class Udaj { kSample, kNone, kMalformed };

struct RefusalCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" stands for the run's folder
  Udaj udaj;
  int status;
  std::string message;  // a part of the one line on standard error; "DIR" as above
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SensorlogRefuses : public testing::TestWithParam<RefusalCase> {};

std::string InFolder(std::string text, const std::string& dir) {
  for (size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at)) {
    text.replace(at, 3, dir);
    at += dir.size();
  }
  return text;
}

TEST_P(SensorlogRefuses, WithOneLineAndItsStatusBeforeWritingAnything) {
  const RefusalCase& c = GetParam();
  static const std::string malformed = "1000\t1100\t12.5\t1330\t1460\t1600\t";
  SensorlogRun run(STEADY, c.udaj == Udaj::kSample      ? &SensorlogRun::SAMPLE_UDAJ
                           : c.udaj == Udaj::kMalformed ? &malformed
                                                        : nullptr);
  const std::string dir = run.kit().dir().path();
  std::vector<std::string> args = {"--interval", "0", "--count", "1"};
  for (const std::string& arg : c.args) args.push_back(InFolder(arg, dir));
  const DetachedRun result = RunWithoutTerminal(run.With(args), RUN_TIMEOUT);
  EXPECT_EQ(result.end, Exited(c.status));
  EXPECT_THAT(result.err, StartsWith("sensorlog: "));
  EXPECT_THAT(result.err, HasSubstr(InFolder(c.message, dir)));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(std::filesystem::exists(run.File("out.csv")));
  EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SensorlogRefuses,
    testing::Values(
        RefusalCase{
            "MissingPort", {"--output", "DIR/out.csv"}, Udaj::kSample, 2, "--port is required"},
        RefusalCase{"PortFive",
                    {"--port", "5", "--output", "DIR/out.csv"},
                    Udaj::kSample,
                    2,
                    "--port \"5\": the port is 1 to 4"},
        RefusalCase{"DevicePathOnTheSimulator",
                    {"--port", "/nonexistent/ttyUSB0", "--output", "DIR/out.csv"},
                    Udaj::kSample,
                    2,
                    "a device path needs the serial build"},
        RefusalCase{"NegativeInterval",
                    {"--port", "1", "--interval", "-1"},
                    Udaj::kSample,
                    2,
                    "--interval \"-1\": the interval is a whole number of seconds"},
        RefusalCase{"CountNotANumber",
                    {"--port", "1", "--count", "ten"},
                    Udaj::kSample,
                    2,
                    "--count \"ten\""},
        RefusalCase{"FormatXml",
                    {"--port", "1", "--format", "xml"},
                    Udaj::kSample,
                    2,
                    "--format \"xml\": the format is csv, jsonl or prometheus"},
        RefusalCase{"PrometheusWithoutAFile",
                    {"--port", "1", "--format", "prometheus"},
                    Udaj::kSample,
                    2,
                    "--format prometheus needs --output FILE"},
        RefusalCase{"SimulateNoDays",
                    {"--port", "1", "--simulate-days", "0"},
                    Udaj::kSample,
                    2,
                    "--simulate-days \"0\": the days are a whole number, 1 or more"},
        RefusalCase{"SimulateDaysWithoutAnInterval",
                    {"--port", "1", "--simulate-days", "1"},
                    Udaj::kSample,
                    2,
                    "--simulate-days needs an interval of 1 second or more"},
        RefusalCase{"UnknownOption",
                    {"--port", "1", "--colour"},
                    Udaj::kSample,
                    2,
                    "unknown option \"--colour\""},
        RefusalCase{
            "OptionWithoutItsValue", {"--port"}, Udaj::kSample, 2, "\"--port\" needs a value"},
        RefusalCase{
            "Argument", {"--port", "1", "COM1"}, Udaj::kSample, 2, "unexpected argument \"COM1\""},
        RefusalCase{"OutputIsAFolder",
                    {"--port", "1", "--output", "DIR"},
                    Udaj::kSample,
                    5,
                    "cannot open the output file \"DIR\": Is a directory."},
        RefusalCase{"PrometheusFileInAMissingFolder",
                    {"--port", "1", "--format", "prometheus", "--output", "DIR/none/x.prom"},
                    Udaj::kSample,
                    3,
                    "cannot create a file beside the output file \"DIR/none/x.prom\": its "
                    "folder \"DIR/none\" does not exist."},
        RefusalCase{"OutputNameWiderThanAPath",
                    {"--port", "1", "--output", "DIR/w%2000000000Y.csv"},
                    Udaj::kSample,
                    3,
                    "gives a file name at 20"},
        RefusalCase{"OutputInAMissingFolder",
                    {"--port", "1", "--output", "DIR/none/out.csv"},
                    Udaj::kSample,
                    3,
                    "cannot open the output file \"DIR/none/out.csv\": its folder \"DIR/none\" "
                    "does not exist."},

        RefusalCase{
            "AFormatTwice",
            {"--port", "1", "--csv", "DIR/a.csv", "--format", "csv", "--output", "DIR/b.csv"},
            Udaj::kSample,
            2,
            "the csv records go to one file; give --csv or --format csv --output once"},
        RefusalCase{"OneFileForTwoOutputs",
                    {"--port", "1", "--jsonl", "DIR/out.csv", "--csv", "DIR/out.csv"},
                    Udaj::kSample,
                    2,
                    "\"DIR/out.csv\" is named for two outputs, jsonl and csv"},
        RefusalCase{"OutputIsADevice",
                    {"--port", "1", "--output", "/dev/full"},
                    Udaj::kSample,
                    2,
                    "the output file \"/dev/full\" is a device: records go to a regular file"},
        RefusalCase{"PrometheusFileIsADevice",
                    {"--port", "1", "--format", "prometheus", "--output", "/dev/null"},
                    Udaj::kSample,
                    2,
                    "the output file \"/dev/null\" is a device"},
        RefusalCase{"MissingUdaj",
                    {"--port", "1", "--output", "DIR/out.csv"},
                    Udaj::kNone,
                    2,
                    "no calibration file \"udaj\" in this directory; run calentry here"},
        RefusalCase{"MissingCalibrationFile",
                    {"--port", "1", "--calibration", "DIR/cal", "--output", "DIR/out.csv"},
                    Udaj::kSample,
                    2,
                    "no calibration file \"DIR/cal\"; copy the sample: cp "},
        RefusalCase{"MalformedUdaj",
                    {"--port", "1", "--output", "DIR/out.csv"},
                    Udaj::kMalformed,
                    106,
                    "\"udaj\": value 3 (the count at 20 degrees) is \"12.5\""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The serial build's --port DEVICE, over the serial provider: the device stands in for COM1 and is
// opened right away, so a device that cannot be used ends the program before anything is written.
TEST(Sensorlog, OnTheSerialProviderAPortDeviceThatDoesNotExistEndsTheProgramBeforeAnyOutput) {
  SensorlogRun run(STEADY);
  Launch& launch = run.With({"--port", "/nonexistent/ttyUSB0", "--interval", "0"});
  launch.program = KIT_SENSORLOG_SERIAL_TEST;
  const DetachedRun result = RunWithoutTerminal(launch);
  EXPECT_EQ(result.end, Exited(2));
  EXPECT_THAT(result.err, StartsWith("sensorlog: COM1: "));
  EXPECT_THAT(result.err, HasSubstr("/nonexistent/ttyUSB0"));
  EXPECT_EQ(result.out, "");
}

// The serial build has only real time: --simulate-days ends it before the port is touched.
TEST(Sensorlog, OnTheSerialProviderSimulatedDaysAreRefused) {
  SensorlogRun run(STEADY);
  Launch& launch = run.With({"--port", "/nonexistent/ttyUSB0", "--simulate-days", "1"});
  launch.program = KIT_SENSORLOG_SERIAL_TEST;
  const DetachedRun result = RunWithoutTerminal(launch);
  EXPECT_EQ(result.end, Exited(2));
  EXPECT_EQ(result.err,
            "sensorlog: --simulate-days needs a simulator build; this one measures real serial "
            "ports in real time\n");
  EXPECT_EQ(result.out, "");
}

// A day of hourly records on the simulated PC's own clock: made at once, each an interval after
// the one before, the last within the hour before now, every one measured through its hour.
TEST(Sensorlog, SimulatedDaysAreRecordedAtOnceUpToNow) {
  SensorlogRun run(STEADY);
  const auto started = std::chrono::system_clock::now();
  const DetachedRun result = RunWithoutTerminal(
      run.With({"--port", "1", "--simulate-days", "1", "--interval", "3600"}), RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  std::istringstream rows(result.out);
  std::string row;
  std::getline(rows, row);
  EXPECT_EQ(row + "\n", HEADER);
  std::vector<std::chrono::system_clock::time_point> times;
  while (std::getline(rows, row)) {
    // The means of the hour; its last gate's counts, its gust and its gates are the interval
    // test's.
    EXPECT_THAT(WithoutTimes(row),
                testing::MatchesRegex(
                    R"(TIME,COM1,[0-9]+,5\.00,[0-9]+,5\.5,19\.8,ok,[0-9.]+,[0-9]+,ok,ok,ok)"));
    std::tm fields{};
    std::istringstream(row.substr(0, 19)) >> std::get_time(&fields, "%Y-%m-%dT%H:%M:%S");
    times.push_back(std::chrono::system_clock::from_time_t(timegm(&fields)));
  }
  ASSERT_EQ(times.size(), 24u) << result.out;
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_EQ(times[i] - times[i - 1], std::chrono::hours(1));
  }
  EXPECT_LE(times.back(), started);
  EXPECT_GT(times.back(), started - std::chrono::hours(2));
}

TEST(Sensorlog, HelpListsTheOptionsAndVersionNamesTheProgramInTheirShortFormsToo) {
  SensorlogRun run(STEADY);
  for (const char* help : {"--help", "-h"}) {
    const DetachedRun usage = RunWithoutTerminal(run.With({help}));
    EXPECT_EQ(usage.end, Exited(0)) << help;
    for (const char* option :
         {"--port N", "--calibration FILE", "--interval SECONDS", "--count N", "--format FORMAT",
          "--output FILE", "-h, --help", "-V, --version", "\nCounting: by the serial driver's",
          "See the manual page sensorlog(1)."}) {
      EXPECT_THAT(usage.out, HasSubstr(option)) << help;
    }
    EXPECT_EQ(usage.err, "");
  }
  for (const char* version : {"--version", "-V"}) {
    const DetachedRun answer = RunWithoutTerminal(run.With({version}));
    EXPECT_EQ(answer.end, Exited(0)) << version;
    EXPECT_THAT(answer.out, StartsWith("sensorlog 1."));
    EXPECT_EQ(answer.err, "");
  }
}

// A CSV file that is there already, as after a package upgrade under the service's fixed name:
// one of an earlier header of this program goes on in its own columns, said once, so that it
// keeps one layout; one of any other header is refused and left as it was.
TEST(Sensorlog, AnExistingCsvFileGoesOnInItsOwnColumnsOrIsRefusedWhenNotThisPrograms) {
  const std::string first = "time,port,dsr_count,temperature_c,cts_count,wind_m_s,wind_km_h,status";
  const std::string gust = first + ",wind_gust_m_s,gates,count_check";
  const std::string today = HEADER.substr(0, HEADER.size() - 1);
  const std::string first_row = "TIME,COM1,1050,5.00,11,5.5,19.8,ok";
  const struct {
    const char* name;
    std::string header;
    std::string row;       // the one that is there, and the one the run adds (empty: refused)
    std::string appended;  // what standard error says of the file, after its name
  } cases[] = {
      {"first layout", first, first_row + "\n",
       "\" begins with an earlier header of this program; its records go on in its 8 columns, and "
       "the new ones (wind_gust_m_s, gates, count_check, dsr_status, cts_status) begin with the "
       "next file.\n"},
      {"gust layout", gust, first_row + ",,1,ok\n",
       "\" begins with an earlier header of this program; its records go on in its 11 columns, and "
       "the new ones (dsr_status, cts_status) begin with the next file.\n"},
      {"today's", today, OK_ROW, ""},
      {"a foreign header", "time,port,temperature", "", ""},
      {"a part of a header that was never written", first + ",wind_gust_m_s", "", ""},
  };
  for (const auto& c : cases) {
    SensorlogRun run(STEADY);
    const std::string log = run.File("old.csv");
    const std::string there = c.row.empty() ? first_row + "\n" : c.row;
    const std::string old =
        c.header + "\n" + std::regex_replace(there, std::regex("TIME"), "2026-12-23T15:40:00.123Z");
    std::ofstream(log, std::ios::binary) << old;
    const DetachedRun result = RunWithoutTerminal(
        run.With({"--port", "1", "--count", "1", "--interval", "0", "--output", log}), RUN_TIMEOUT);
    if (c.row.empty()) {
      EXPECT_EQ(result.end, Exited(2)) << c.name;
      EXPECT_EQ(result.err, "sensorlog: the output file \"" + log +
                                "\" begins with another header, \"" + c.header +
                                "\", not this program's \"" + today +
                                "\"; give a new file with --output, or move the old one away.\n")
          << c.name;
      EXPECT_EQ(ReadWholeFile(log), old) << c.name;
    } else {
      EXPECT_EQ(result.end, Exited(0)) << c.name << result.err;
      EXPECT_EQ(result.err,
                c.appended.empty() ? "" : "sensorlog: the output file \"" + log + c.appended)
          << c.name;
      EXPECT_EQ(WithoutTimes(ReadWholeFile(log)), WithoutTimes(old) + c.row) << c.name;
    }
    EXPECT_TRUE(run.kit().HardwareLeftStandard()) << c.name << run.kit().HardwareReport();
  }
}

// Rows of a CSV file: the header once, then whole rows of the steady input; how many.
size_t WholeRows(const std::string& csv) {
  EXPECT_THAT(csv, StartsWith(HEADER));
  const std::string rows = WithoutTimes(csv.substr(std::min(csv.size(), HEADER.size())));
  size_t n = 0;
  for (size_t at = 0; at < rows.size(); at += OK_ROW.size(), ++n) {
    EXPECT_EQ(rows.substr(at, OK_ROW.size()), OK_ROW) << csv;
  }
  return n;
}

TEST(Sensorlog, RecordersStartedTogetherOnANewFileWriteOneHeaderAndWholeRecords) {
  SensorlogRun run(STEADY);
  for (int trial = 0; trial < 3; ++trial) {
    const std::string log = run.File("shared" + std::to_string(trial) + ".csv");
    std::vector<std::unique_ptr<BackgroundRun>> programs;
    for (int i = 0; i < 4; ++i) {
      programs.push_back(std::make_unique<BackgroundRun>(
          run.InBackground({"--port", "1", "--count", "1", "--interval", "0", "--output", log})));
    }
    for (auto& program : programs) EXPECT_EQ(program->WaitForExit(RUN_TIMEOUT), Exited(0));
    EXPECT_EQ(WholeRows(ReadWholeFile(log)), 4u) << "trial " << trial;
  }
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// One run, three outputs: the CSV file, the JSON lines and the Prometheus file hold the same
// records, field by field, and standard output none.
TEST(Sensorlog, OneRunFeedsEveryOutputItNamesWithTheSameRecords) {
  SensorlogRun run(THREE_STEPS);
  const std::string csv = run.File("COM1.csv");
  const std::string jsonl = run.File("COM1-%Y.jsonl");
  const std::string prom = run.File("sensorkit.prom");
  const DetachedRun result =
      RunWithoutTerminal(run.With({"--port", "1", "--count", "3", "--interval", "0", "--csv", csv,
                                   "--jsonl", jsonl, "--prometheus", prom}),
                         RUN_TIMEOUT);
  ASSERT_EQ(result.end, Exited(0)) << result.err;
  EXPECT_EQ(result.out, "");
  const std::vector<std::string> rows = SplitAt(ReadWholeFile(csv), '\n');
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(run.kit().dir().path())) {
    if (entry.path().extension() == ".jsonl") lines = SplitAt(ReadWholeFile(entry.path()), '\n');
  }
  ASSERT_EQ(rows.size(), 4u) << ReadWholeFile(csv);
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::string> names = SplitAt(rows[0], ',');
  for (size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json record = nlohmann::json::parse(lines[i]);
    const std::vector<std::string> fields = SplitAt(rows[i + 1] + ",", ',');
    ASSERT_EQ(fields.size(), names.size()) << rows[i + 1];
    for (size_t k = 0; k < names.size(); ++k) {
      const nlohmann::json& value = record.at(names[k]);
      SCOPED_TRACE(names[k] + " of record " + std::to_string(i));
      if (value.is_null()) {
        EXPECT_EQ(fields[k], "");
      } else if (value.is_string()) {
        EXPECT_EQ(fields[k], value.get<std::string>());
      } else {
        EXPECT_DOUBLE_EQ(std::stod(fields[k]), value.get<double>());
      }
    }
  }
  // The Prometheus file holds the last record, both counts at the limit.
  const std::string last = ReadWholeFile(prom);
  EXPECT_THAT(last, HasSubstr("sensorkit_reading_status{port=\"COM1\",status=\"over-range\"} 1\n"));
  EXPECT_THAT(last,
              HasSubstr("sensorkit_output_failures_total{port=\"COM1\",output=\"jsonl\"} 0\n"));
}

// A file output that fails while others go on: said once, tried again at each record, counted,
// and taken up again once its folder is back; the other outputs lose nothing.
TEST(Sensorlog, AFailingOutputIsSaidOnceAndTriedAgainWhileTheOthersGoOn) {
  SensorlogRun run(STEADY);
  const std::string folder = run.File("csv");
  std::filesystem::create_directory(folder);
  const std::string csv = folder + "/COM1.csv";
  const std::string jsonl = run.File("COM1.jsonl");
  const std::string prom = run.File("sensorkit.prom");
  BackgroundRun program(run.InBackground(
      {"--port", "1", "--interval", "0", "--csv", csv, "--jsonl", jsonl, "--prometheus", prom}));
  const auto records = [&] { return SplitAt(ReadFileIfThere(jsonl).value_or(""), '\n').size(); };
  ASSERT_TRUE(PollUntil([&] { return records() >= 1; }, RUN_TIMEOUT));
  std::filesystem::remove_all(folder);
  const size_t gone_at = records();
  ASSERT_TRUE(PollUntil([&] { return records() >= gone_at + 3; }, RUN_TIMEOUT));
  EXPECT_TRUE(program.Running());
  const std::regex failures(
      "sensorkit_output_failures_total\\{port=\"COM1\",output=\"csv\"\\} [1-9]");
  EXPECT_TRUE(std::regex_search(ReadWholeFile(prom), failures)) << ReadWholeFile(prom);
  std::filesystem::create_directory(folder);
  const std::string back = "the csv output \"" + csv + "\" takes the records again; ";
  ASSERT_TRUE(
      PollUntil([&] { return ReadWholeFile(run.File("stderr")).find(back) != std::string::npos; },
                RUN_TIMEOUT));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0));
  const std::string err = ReadWholeFile(run.File("stderr"));
  const std::string failed = "sensorlog: cannot open the output file \"" + csv +
                             "\": its folder \"" + folder +
                             "\" does not exist; the other outputs go on, and this one is tried "
                             "again at the next record.\n";
  EXPECT_THAT(err, StartsWith(failed));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  // The new file has its header and whole records.
  EXPECT_THAT(ReadWholeFile(csv), StartsWith(HEADER));
}

// An output that turns into a FIFO while the recorder runs is refused at the next record, with its
// reason, instead of keeping the recorder waiting for a reader with no word.
TEST(Sensorlog, AnOutputThatBecomesAFifoIsRefusedAtTheNextRecordWithItsReason) {
  for (const char* format : {"csv", "prometheus"}) {
    SCOPED_TRACE(format);
    SensorlogRun run(STEADY);
    const std::string out = run.File("out");
    BackgroundRun program(
        run.InBackground({"--port", "1", "--interval", "0", "--format", format, "--output", out}));
    ASSERT_TRUE(PollUntil([&] { return ReadFileIfThere(out).value_or("").size() > HEADER.size(); },
                          RUN_TIMEOUT));
    ASSERT_EQ(std::remove(out.c_str()), 0);
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
    EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(2));
    EXPECT_EQ(ReadWholeFile(run.File("stderr")),
              "sensorlog: the output file \"" + out +
                  "\" is a FIFO: records go to a regular file, or to standard output without "
                  "--output.\n");
    EXPECT_TRUE(run.kit().HardwareLeftStandard()) << run.kit().HardwareReport();
  }
}

// As logrotate's default does it: the file renamed while the recorder runs. The records after it
// go to a new file of the name, with its header; none is lost.
TEST(Sensorlog, AFileRenamedWhileRecordingIsFollowedByANewOneWithItsHeader) {
  SensorlogRun run(STEADY);
  const std::string log = run.File("log.csv");
  BackgroundRun program(
      run.InBackground({"--port", "1", "--count", "3", "--interval", "0", "--output", log}));
  ASSERT_TRUE(PollUntil([&] { return ReadFileIfThere(log).value_or("").size() > HEADER.size(); },
                        RUN_TIMEOUT));
  std::filesystem::rename(log, log + ".1");
  EXPECT_EQ(program.WaitForExit(RUN_TIMEOUT), Exited(0))
      << ReadFileIfThere(run.File("stderr")).value_or("");
  const size_t before = WholeRows(ReadWholeFile(log + ".1"));
  const size_t after = WholeRows(ReadWholeFile(log));
  EXPECT_EQ(before + after, 3u);
  EXPECT_GE(after, 1u);
}

}  // namespace
}  // namespace e2e
