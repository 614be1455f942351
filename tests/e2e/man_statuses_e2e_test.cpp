// The statuses of each manual page's EXIT STATUS section against the programs: every row of the
// page is driven by one case here, or listed with the reason it cannot be driven on this machine,
// and every case here is a row of the page. A status that the code gives and the page leaves
// out, or the other way round, fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/kit_programs.h"
#include "tests/common/pseudo_terminal.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

// The rows of the page's EXIT STATUS section, as its .It lines name them: "0", "3", "4" and "5"
// of ".It 3 , 4 , 5", "150 and above".
std::set<std::string> StatusRows(const std::string& program) {
  std::ifstream page(std::string(KIT_MAN_DIR) + "/" + program + ".1");
  std::set<std::string> rows;
  bool in_section = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".Sh ", 0) == 0) in_section = line == ".Sh EXIT STATUS";
    if (!in_section || line.rfind(".It ", 0) != 0) continue;
    const std::string label = line.substr(4);
    if (std::regex_match(label, std::regex("[0-9]+( , [0-9]+)*"))) {
      const std::regex number("[0-9]+");
      for (auto it = std::sregex_iterator(label.begin(), label.end(), number);
           it != std::sregex_iterator(); ++it) {
        rows.insert(it->str());
      }
    } else {
      rows.insert(label);
    }
  }
  return rows;
}

// One row: how to reach it, or why this machine cannot.
struct Row {
  std::string status;
  std::function<ProcessEnd()> drive;
  const char* not_driven = nullptr;
};

// The driver, or none where it cannot run.
std::function<ProcessEnd()> Unless(bool cannot, std::function<ProcessEnd()> drive) {
  return cannot ? nullptr : std::move(drive);
}

bool Matches(const ProcessEnd& end, const std::string& status) {
  if (status == "150 and above") {
    return end.kind == ProcessEnd::kExited && end.value >= 150 && end.value != 255;
  }
  return end == Exited(std::stoi(status));
}

const std::string SAMPLE = SampleUdaj();
const std::string MALFORMED = "1000\t1100\t12.5\t1330\t1460\t1600\t";

// The screen program on a terminal: key at its first screen (the port menu, calentry's first
// prompt), then `then` once the measuring screen is up; no key: it ends on its own.
ProcessEnd OnTerminal(KitRun& run, const std::string& key, const std::string& then = "") {
  PtyHarness& h = run.Start();
  if (key.empty()) return h.WaitForExit();
  const bool calentry = run.launch().program == ProgramPath("calentry");
  if (!(calentry ? h.WaitForText(1, "g =")
                 : h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !"))) {
    return {};
  }
  h.SendKeys(key);
  if (!then.empty()) {
    if (!h.WaitForText(4, "! UKONCENI MERENI STISKNI MEZERNIK !")) return {};
    h.SendKeys(then);
  }
  return h.WaitForExit();
}

// The sanitizers' runtime opens descriptors of its own, so a limit on them cannot pick out the
// program's open of a file.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
constexpr bool SANITIZED = __has_feature(address_sanitizer);
#else
constexpr bool SANITIZED = false;
#endif
const char* const SANITIZED_DESCRIPTORS = "under the sanitizers, whose runtime opens descriptors";

// The program started under prlimit with at most `descriptors` open files. Descriptors that
// the test's own runner leaves open would take numbers below the limit, so they are kept from
// the programs first.
void LimitDescriptors(Launch& launch, int descriptors) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  launch.args.insert(launch.args.begin(),
                     {"--nofile=" + std::to_string(descriptors), launch.program});
  launch.program = "/usr/bin/prlimit";
}

// A "udaj" of the given kind in the run's directory: "link:TARGET" a symbolic link, "dir" a
// directory, anything else the file's contents.
void PutUdaj(const KitRun& run, const std::string& kind) {
  const std::string path = run.dir().File("udaj");
  if (kind.rfind("link:", 0) == 0) {
    std::filesystem::create_symlink(kind.substr(5), path);
  } else if (kind == "dir") {
    std::filesystem::create_directory(path);
  } else {
    std::ofstream(path) << kind;
  }
}

// The measuring programs that read "udaj" (station, thermo) and the port key.
std::vector<Row> MeasuringRows(const std::string& program) {
  const auto with_udaj = [program](const std::string& udaj, const std::string& keys,
                                   const std::string& then = "", int descriptors = 0) {
    return [=] {
      KitRun run(program);
      if (!udaj.empty()) PutUdaj(run, udaj);
      if (descriptors > 0) LimitDescriptors(run.launch(), descriptors);
      return OnTerminal(run, keys, then);
    };
  };
  return {
      {"0", with_udaj(SAMPLE, "1", " ")},
      {"255", with_udaj(SAMPLE, "\x03")},
      {"1", [program] { return RunWithoutTerminal(Launch(ProgramPath(program))).end; }},
      {"2", with_udaj("", "1")},
      {"3", with_udaj("link:/dev/null/udaj", "1")},
      // Standard streams, the terminal and the wake-up pipe: the sixth descriptor is "udaj".
      {"4", Unless(SANITIZED, with_udaj(SAMPLE, "1", "", 6)), SANITIZED_DESCRIPTORS},
      {"5", with_udaj("dir", "1")},
      {"106", with_udaj(MALFORMED, "1")},
      {"150 and above", with_udaj("link:/proc/self/mem", "1")},
      {"25", {}, "the serial build's port device: the serial provider's row, driven for fixture"},
      {"162",
       {},
       "the serial build's port device: the serial provider's row, unit-tested over "
       "the stand-in of its system calls"},
  };
}

// fixture over the serial test provider, its COM1 on the device at path.
ProcessEnd FixtureOnDevice(const std::string& path) {
  ScratchDir dir;
  Launch launch(KIT_FIXTURE_SERIAL_TEST);
  launch.working_dir = dir.path();
  launch.env = {{"SENSORKIT_COM1", path}};
  PtyHarness h(launch);
  if (!h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !")) return {};
  h.SendKeys("1");
  return h.WaitForExit();
}

const char* const NEEDS_A_USER =
    "a refusal of access: the tests run as root, whom the system lets open anything; "
    "unit-tested in serial_port_care_test";
const char* const NEEDS_A_FAILING_PORT =
    "a serial controller that fails: no such hardware here; unit-tested over the stand-in of "
    "the system calls in serial_provider_test";

std::vector<Row> FixtureRows() {
  return {
      {"0",
       [] {
         KitRun run("fixture");
         return OnTerminal(run, "1", " ");
       }},
      {"255",
       [] {
         KitRun run("fixture");
         return OnTerminal(run, "\x03");
       }},
      {"1", [] { return RunWithoutTerminal(Launch(ProgramPath("fixture"))).end; }},
      {"2", [] { return FixtureOnDevice("/nonexistent/ttyS9"); }},
      {"3", [] { return FixtureOnDevice("/dev/null/ttyS9"); }},
      {"4",
       Unless(SANITIZED,
              [] {
                ScratchDir dir;
                Launch launch(KIT_FIXTURE_SERIAL_TEST);
                launch.env = {{"SENSORKIT_COM1", "/dev/null"}};
                // Standard streams, the terminal and the wake-up pipe: the sixth is the device.
                LimitDescriptors(launch, 6);
                PtyHarness h(launch);
                if (!h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !"))
                  return ProcessEnd{};
                h.SendKeys("1");
                return h.WaitForExit();
              }),
       SANITIZED_DESCRIPTORS},
      {"5", {}, NEEDS_A_USER},
      {"25",
       [] {
         const PseudoTerminal port;
         return FixtureOnDevice(port.path());
       }},
      {"162", {}, NEEDS_A_FAILING_PORT},
  };
}

std::vector<Row> CalentryRows() {
  const auto typed = [](const std::string& udaj, const std::string& keys) {
    return [=] {
      KitRun run("calentry");
      if (!udaj.empty()) PutUdaj(run, udaj);
      return OnTerminal(run, keys);
    };
  };
  return {
      {"0", typed("", "1000 1100 1210 1330 1460 1600\r")},
      {"255", typed("", "\x03")},
      {"1", [] { return RunWithoutTerminal(Launch(ProgramPath("calentry"))).end; }},
      {"2", [] { return RunWithoutTerminal(Launch(ProgramPath("calentry"), {"-x"})).end; }},
      {"3", typed("link:/dev/null/udaj", "")},
      {"4",
       {},
       "no free file handle at the write of udaj: the count of descriptors open by then "
       "depends on the terminal library"},
      {"5",
       [] {
         KitRun run("calentry");
         PutUdaj(run, SAMPLE);
         chmod(run.dir().File("udaj").c_str(), 0444);  // read-only, for root too
         return OnTerminal(run, "");
       }},
      {"101",
       {},
       "a full disk: needs a file system of its own; unit-tested in "
       "calibration_writer_test where the machine allows it"},
      {"106", typed("", "12.5\r")},
      {"150 and above", {}, "a failing or write-protected disk: needs a file system of its own"},
  };
}

std::vector<Row> SensorlogRows() {
  const auto run_with = [](const std::vector<std::string>& args, const std::string& udaj = SAMPLE,
                           int descriptors = 0, const std::string& stdout_path = "") {
    return [=] {
      KitRun run("sensorlog");
      if (!udaj.empty()) PutUdaj(run, udaj);
      if (!stdout_path.empty()) run.launch().stdout_path = stdout_path;
      run.launch().args = {"--port", "1", "--interval", "0", "--count", "1"};
      run.launch().args.insert(run.launch().args.end(), args.begin(), args.end());
      if (descriptors > 0) LimitDescriptors(run.launch(), descriptors);
      return RunWithoutTerminal(run.launch()).end;
    };
  };
  return {
      {"0", run_with({})},
      {"1",
       [] {
         Launch launch(ProgramPath("sensorlog"), {"--help"});
         launch.stdout_path = "/dev/full";
         return RunWithoutTerminal(launch).end;
       }},
      {"2", run_with({"--format", "xml"})},
      {"3", run_with({"--calibration", "/dev/null/udaj"})},
      // Standard streams and the wake-up pipe: the sixth descriptor is "udaj".
      {"4", Unless(SANITIZED, run_with({}, SAMPLE, 5)), SANITIZED_DESCRIPTORS},
      {"5", run_with({"--calibration", "/"})},
      // Standard output on a full disk: an output file must be a regular file.
      {"101", run_with({}, SAMPLE, 0, "/dev/full")},
      {"106", run_with({}, MALFORMED)},
      {"120", {}, "a login the broker refuses: needs a broker, driven in sensorlog_mqtt_e2e_test"},
      {"121",
       {},
       "a broker certificate that does not check out: needs a broker with TLS, driven "
       "in sensorlog_mqtt_e2e_test"},
      {"122",
       {},
       "records lost at the end of a run while the broker is away: its wait takes 30 s, "
       "driven in sensorlog_mqtt_e2e_test"},
      {"150 and above", run_with({"--calibration", "/proc/self/mem"})},
  };
}

std::vector<Row> PortcheckRows() {
  const auto check = [](const std::vector<std::string>& args) {
    return [=] { return RunWithoutTerminal(Launch(KIT_PORTCHECK_SERIAL_TEST, args)).end; };
  };
  return {
      {"0", {}, "a port with modem lines: no serial hardware here"},
      {"1",
       [] {
         Launch launch(KIT_PORTCHECK_SERIAL_TEST, {"--version"});
         launch.stdout_path = "/dev/full";
         return RunWithoutTerminal(launch).end;
       }},
      {"2", check({"/nonexistent/ttyS9"})},
      {"3", check({"/dev/null/ttyS9"})},
      {"4",
       {},
       "no free file handle for the device: its first descriptor is the one the loader "
       "needs to start the program"},
      {"5", {}, NEEDS_A_USER},
      {"25",
       [] {
         const PseudoTerminal port;
         return RunWithoutTerminal(Launch(KIT_PORTCHECK_SERIAL_TEST, {port.path()})).end;
       }},
      {"162", {}, NEEDS_A_FAILING_PORT},
      {"255", {}, "Ctrl-C during the live rates, which follow only a port with modem lines"},
  };
}

std::vector<Row> SensorreportRows() {
  // sensorreport in a directory of its own with one CSV file, COM1.csv, of the given contents.
  const auto report = [](const std::vector<std::string>& args, const std::string& csv = "",
                         const std::vector<int>& pending = {}) {
    return [=] {
      const ScratchDir dir;
      if (!csv.empty()) std::ofstream(dir.File("COM1.csv")) << csv;
      Launch launch(KIT_SENSORREPORT, args);
      launch.working_dir = dir.path();
      launch.pending_signals = pending;
      return RunWithoutTerminal(launch).end;
    };
  };
  const std::string records =
      "time,port,temperature_c,wind_m_s,wind_km_h,status\n"
      "2026-12-23T15:40:00.123Z,COM1,20.5,3.0,10.8,ok\n";
  const std::vector<std::string> page = {"--output", "weather.html", "COM1.csv"};
  return {
      {"0", report(page, records)},
      {"1", report({"--output", "no-such-folder/weather.html", "COM1.csv"}, records)},
      {"2", report({"COM1.csv"}, records)},
      {"3", report(page)},
      {"4", report(page, "temperature,wind\n20.5,3.0\n")},
      {"5", report(page,
                   "time,port,temperature_c,wind_m_s,wind_km_h,status\n"
                   "2026-12-23T16:40:00.123+01:00,COM1,20.5,3.0,10.8,ok\n")},
      // Pending when the program starts: before any of its own steps.
      {"255", report(page, records, {SIGTERM})},
  };
}

struct PageCase {
  const char* program;
  std::function<std::vector<Row>()> rows;
};
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.program; }

class ManualPageStatuses : public testing::TestWithParam<PageCase> {};

TEST_P(ManualPageStatuses, EveryRowIsTheProgramsAndEveryStatusIsARow) {
  const PageCase& c = GetParam();
  const std::set<std::string> page = StatusRows(c.program);
  ASSERT_FALSE(page.empty()) << "no EXIT STATUS rows in " << c.program << ".1";
  std::set<std::string> here;
  for (const Row& row : c.rows()) {
    SCOPED_TRACE(std::string(c.program) + " status " + row.status);
    here.insert(row.status);
    EXPECT_TRUE(page.count(row.status)) << "a status that the manual page does not give";
    if (!row.drive) {
      EXPECT_NE(row.not_driven, nullptr);
      continue;
    }
    const ProcessEnd end = row.drive();
    EXPECT_TRUE(Matches(end, row.status)) << end;
  }
  for (const std::string& status : page) {
    EXPECT_TRUE(here.count(status)) << c.program << ".1 gives " << status << ", no case here";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, ManualPageStatuses,
    testing::Values(PageCase{"station", [] { return MeasuringRows("station"); }},
                    PageCase{"thermo", [] { return MeasuringRows("thermo"); }},
                    PageCase{"fixture", FixtureRows}, PageCase{"calentry", CalentryRows},
                    PageCase{"sensorlog", SensorlogRows}, PageCase{"portcheck", PortcheckRows},
                    PageCase{"sensorreport", SensorreportRows}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.program); });

}  // namespace
}  // namespace e2e
