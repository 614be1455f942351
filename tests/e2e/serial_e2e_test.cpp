// fixture over the serial provider, with test devices in place of COM1 to COM4: a port whose
// device is missing or is no serial port ends the program through the run-time error report, with
// the reason on standard error and the terminal as it was.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/pseudo_terminal.h"
#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::ContainsRegex;
using testing::StartsWith;

const std::string DEVICES = KIT_SERIAL_TEST_DEVICES;

struct DeviceCase {
  const char* name;
  char key;
  int status;
  std::string (*explanation)(const std::string& device);  // the line on standard error
};
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

// What each case puts at its port's path, for as long as the case runs.
class TestDevice {
 public:
  explicit TestDevice(char key) : path_(DEVICES + "/com" + key) {
    std::filesystem::create_directories(DEVICES);
    std::filesystem::remove(path_);
    switch (key) {
      case '1':  // a pseudo-terminal: a terminal without modem lines
        std::filesystem::create_symlink(terminal_.emplace().path(), path_);
        break;
      case '3': close(open(path_.c_str(), O_CREAT | O_WRONLY, 0644)); break;
      case '4': close(open(path_.c_str(), O_CREAT | O_WRONLY, 0000)); break;
      default:  // COM2: nothing there
        break;
    }
  }
  ~TestDevice() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<PseudoTerminal> terminal_;
};

class SerialDeviceFailure : public testing::TestWithParam<DeviceCase> {};

TEST_P(SerialDeviceFailure, EndsWithTheReportTheReasonAndTheTerminalRestored) {
  const DeviceCase& c = GetParam();
  if (c.key == '4' && geteuid() == 0) GTEST_SKIP() << "root opens a file without permissions";
  const TestDevice device(c.key);
  ScratchDir dir;
  Launch launch(KIT_FIXTURE_SERIAL_TEST);
  launch.working_dir = dir.path();
  launch.stderr_path = dir.File("stderr");
  PtyHarness h(launch);
  ASSERT_TRUE(h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !")) << h.Dump();

  h.SendKeys(std::string(1, c.key));
  ASSERT_EQ(h.WaitForExit(), Exited(c.status)) << h.Dump();
  char report[32];
  std::snprintf(report, sizeof report, "Runtime error %03d at ", c.status);
  EXPECT_THAT(h.Output(), ContainsRegex(std::string(report) + "[0-9A-F]{4}:[0-9A-F]{4}\\."));
  EXPECT_EQ(ReadWholeFile(dir.File("stderr")), c.explanation(device.path()) + "\n");
  EXPECT_EQ(h.TerminalModeChanges(), "");
  // The menu stays on the screen; the colours are the terminal's own after the last byte.
  EXPECT_THAT(h.Row(7), StartsWith("                   ! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !"));
  EXPECT_TRUE(h.CurrentPen().foreground.is_default);
  EXPECT_TRUE(h.CurrentPen().background.is_default);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SerialDeviceFailure,
    testing::Values(DeviceCase{"PseudoTerminal", '1', 25,
                               [](const std::string& device) {
                                 return "COM1: \"" + device +
                                        "\" is not a serial port (a terminal without modem lines).";
                               }},
                    DeviceCase{"Missing", '2', 2,
                               [](const std::string& device) {
                                 return "COM2: \"" + device + "\" does not exist.";
                               }},
                    DeviceCase{"PlainFile", '3', 25,
                               [](const std::string& device) {
                                 return "COM3: \"" + device +
                                        "\" is not a serial port (not a terminal device).";
                               }},
                    DeviceCase{"NoPermission", '4', 5,
                               [](const std::string& device) {
                                 // The group may not read or write the device: no group named.
                                 return "COM4: no permission to open \"" + device +
                                        "\"; ask the administrator for access to it (for example "
                                        "a udev rule that gives it to a group of yours).";
                               }}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return info.param.name; });

// SENSORKIT_COM2 maps the menu's COM2 to a device of the user's choosing, here a link named like
// one under /dev/serial/by-id/ that leads to a pseudo-terminal: the program opens the device the
// link leads to and says why it is no serial port, naming the link.
TEST(SerialDeviceChoice, TheEnvironmentMapsAPortToADeviceThroughALink) {
  const PseudoTerminal terminal;
  ScratchDir dir;
  const std::string link = dir.File("usb-Maker_Adapter_A1B2-if00-port0");
  std::filesystem::create_symlink(terminal.path(), link);
  Launch launch(KIT_FIXTURE_SERIAL_TEST);
  launch.working_dir = dir.path();
  launch.stderr_path = dir.File("stderr");
  launch.env = {{"SENSORKIT_COM2", link}};
  PtyHarness h(launch);
  ASSERT_TRUE(h.WaitForText(7, "! <1>COM1; <2>COM2; <3>COM3; <4>COM4 !")) << h.Dump();
  h.SendKeys("2");
  ASSERT_EQ(h.WaitForExit(), Exited(25)) << h.Dump();
  EXPECT_EQ(ReadWholeFile(dir.File("stderr")),
            "COM2: \"" + link + "\" is not a serial port (a terminal without modem lines).\n");
}

}  // namespace
}  // namespace e2e
