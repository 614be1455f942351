// A serial port left as found: opened for this program alone, its settings saved at the open and
// given back, the system console refused before any open; and what the user is told on a refusal.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "providers/serial/device_failure.h"
#include "providers/serial/tty_device.h"
#include "tests/common/test_files.h"
#include "tests/unit/device_refusal.h"
#include "tests/unit/fake_system.h"

namespace {

using testing::ElementsAre;

class PortCare : public testing::Test {
 protected:
  PortCare() {
    // The found settings differ from the ones the tests set later (CS7 with parity against CS5),
    // so a restore that wrote nothing or wrote the wrong copy would fail the comparison.
    system_.attributes.c_cflag = CS7 | PARENB | CREAD | HUPCL;
    system_.attributes.c_lflag = ICANON | ECHO;
    system_.lines = [] { return TIOCM_DSR; };
    UseSystemCalls(&system_);
  }
  // The destructor body runs before system_ is destroyed, so the installed pointer never outlives
  // its target.
  ~PortCare() override { UseSystemCalls(nullptr); }

  FakeSystem system_;
};

// Compares field by field, because padding bytes inside termios have no defined value and could
// make equal settings look different. The line discipline and the separate speed fields take no
// part.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST_F(PortCare, OpensForItselfAloneAndGivesTheFoundSettingsBackAtTheEnd) {
  // A copy is needed, because the open and SetAttributes both write into system_.attributes.
  const termios found = system_.attributes;
  {
    // The inner block ends the device's life before the last two checks, which look at what its
    // destructor did.
    auto device = TtyDevice::Open("COM1", "/dev/ttyX", ThrowRefusal);
    // The line control register changes the settings while the port is in use.
    termios five_bits = device->GetAttributes();
    // The character size is a field of several bits and CS5 is zero on Linux, so or-ing CS5 in
    // without clearing CSIZE would leave CS7 in force.
    five_bits.c_cflag = (five_bits.c_cflag & ~CSIZE) | CS5;
    device->SetAttributes(five_bits);
    // TIOCEXCL comes before the first setattr: the port is claimed before anything on it is
    // changed. Reading the settings puts no entry in this list.
    EXPECT_THAT(system_.calls, ElementsAre("open /dev/ttyX", "TIOCEXCL", "setattr", "TIOCMIWAIT",
                                           "setattr", "TIOCMIWAIT"));
    // The first settings written are those of the open. HUPCL was set in the found settings, so
    // the open has to clear it; left set, the last close would drop the modem lines.
    EXPECT_EQ(system_.set_attributes[0].c_cflag & (CLOCAL | HUPCL), 0u);
    system_.calls.clear();
  }
  // The settings go back while the port is still held exclusively, and the descriptor is closed
  // last because both earlier calls need it.
  EXPECT_THAT(system_.calls, ElementsAre("setattr", "TIOCNXCL", "close"));
  EXPECT_TRUE(SameSettings(system_.attributes, found));
}

TEST_F(PortCare, TheRoadsOutGiveEveryOpenPortBack) {
  const termios found = system_.attributes;
  auto device = TtyDevice::Open("COM1", "/dev/ttyX", ThrowRefusal);
  termios other = found;
  other.c_cflag = CS5 | CLOCAL | CREAD;
  device->SetAttributes(other);
  system_.calls.clear();
  // A static call that needs no device object, for ends of the program that run no destructors.
  // The device is still alive here and the list shows no close, so its descriptor stays open.
  TtyDevice::RestoreOpenPorts();
  EXPECT_THAT(system_.calls, ElementsAre("setattr", "TIOCNXCL"));
  EXPECT_TRUE(SameSettings(system_.attributes, found));
}

TEST_F(PortCare, APortInExclusiveUseIsRefusedUntouched) {
  system_.open_error = EBUSY;
  const std::optional<Refusal> refusal = RefusalOf("/dev/ttyX");
  // ASSERT leaves the test on an empty optional, so the dereferences below always have a value.
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->step, DeviceStep::kOpen);
  EXPECT_EQ(refusal->error, EBUSY);
  // After the failed open nothing follows: no settings written, no TIOCNXCL and no close.
  EXPECT_THAT(system_.calls, ElementsAre("open /dev/ttyX"));
  const DeviceFailure failure{"COM3", "/dev/ttyS2", DeviceStep::kOpen, EBUSY};
  EXPECT_EQ(DescribeDeviceFailure(failure),
            "COM3: \"/dev/ttyS2\" is in use by another program, which has it for itself alone.");
  EXPECT_EQ(RuntimeCodeOfDeviceFailure(failure), 5);
}

TEST_F(PortCare, TheSystemConsoleIsRefusedBeforeAnyOpenAlsoThroughALink) {
  ScratchDir dir;
  // The list of active consoles is replaced by a scratch file. It holds bare device names
  // separated by spaces, so "null" makes /dev/null a console for this test.
  system_.console_list = dir.File("active");
  // The temporary stream is destroyed at the end of the statement, which puts the text on disk
  // before RefusalOf reads it.
  std::ofstream(system_.console_list) << "tty0 null\n";
  // The link's name says nothing of its target, so a comparison of names alone would let it
  // through. /dev/console is refused too, though the list does not name it.
  const std::string link = dir.File("usb-Maker_Adapter-if00-port0");
  std::filesystem::create_symlink("/dev/null", link);
  for (const std::string& path : {std::string("/dev/null"), link, std::string("/dev/console")}) {
    const std::optional<Refusal> refusal = RefusalOf(path);
    ASSERT_TRUE(refusal) << path;
    EXPECT_EQ(refusal->step, DeviceStep::kConsole) << path;
  }
  EXPECT_TRUE(system_.calls.empty());
  // Another device is not the console.
  EXPECT_FALSE(RefusalOf("/dev/zero"));
  const DeviceFailure failure{"COM1", link, DeviceStep::kConsole, EBUSY};
  EXPECT_EQ(DescribeDeviceFailure(failure),
            "COM1: \"" + link +
                "\" is the system console: its lines belong to the machine, not to the kit.");
  EXPECT_EQ(RuntimeCodeOfDeviceFailure(failure), 5);
}

TEST_F(PortCare, ADriverWithoutCountersHasNone) {
  auto device = TtyDevice::Open("COM1", "/dev/ttyX", ThrowRefusal);
  // Installed after the open and still the source of the numbers: GetLineChanges asks the driver
  // at each call. The values 7 and 3 differ so that swapped fields would show.
  system_.counters = [] {
    serial_icounter_struct counters{};
    counters.dsr = 7;
    counters.cts = 3;
    return counters;
  };
  const std::optional<LineChanges> changes = device->GetLineChanges();
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->dsr, 7u);
  EXPECT_EQ(changes->cts, 3u);
  // The same device had counters a moment ago, so an empty result shows that no earlier answer is
  // kept.
  system_.has_counters = false;
  EXPECT_FALSE(device->GetLineChanges());
}

// The advice names a group only when joining it gives access: the group may read and write the
// device and is not root. The tests may run as root, so the texts are checked here.
TEST(SerialPermissionAdvice, NamesAGroupOnlyWhenItMayReadAndWriteAndIsNotRoot) {
  ScratchDir dir;
  const std::string device = dir.File("ttyS9");
  // An ordinary file is enough, since the advice depends on its mode and group. The loop below
  // sets the exact mode with chmod, which the umask does not affect.
  close(open(device.c_str(), O_CREAT | O_WRONLY, 0600));
  const std::string ask = "COM2: no permission to open \"" + device +
                          "\"; ask the administrator for access to it (for example a udev rule "
                          "that gives it to a group of yours).";
  // A group of this machine other than root, for the case where the advice names it.
  const gid_t other_group = getgid() != 0 ? getgid() : 1;
  // getgrgid returns storage that a later lookup may overwrite, so the name is copied into the
  // expected text before any description is asked for.
  const group* other = getgrgid(other_group);
  ASSERT_NE(other, nullptr);
  const std::string join = "COM2: no permission to open \"" + device +
                           "\"; it belongs to the group " + other->gr_name +
                           ": add the user to that group and log in again.";
  struct Advice {
    mode_t mode;
    gid_t group;
    std::string text;
  };
  const Advice cases[] = {
      {0660, other_group, join},
      {0600, other_group, ask},  // the group may not use it
      {0640, other_group, ask},  // read only
      {0660, 0, ask},            // root
  };
  for (const Advice& c : cases) {
    ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
    // An owner of -1 leaves the owner as it is. Only a privileged user or a member may give a file
    // to group 0, and GTEST_SKIP leaves the test at once; the root case stands last, so the other
    // three are checked by then.
    if (chown(device.c_str(), static_cast<uid_t>(-1), c.group) != 0) {
      GTEST_SKIP() << "cannot give the file to group " << c.group;
    }
    const DeviceFailure failure{"COM2", device, DeviceStep::kOpen, EACCES};
    EXPECT_EQ(DescribeDeviceFailure(failure), c.text) << std::oct << c.mode << " " << c.group;
    EXPECT_EQ(RuntimeCodeOfDeviceFailure(failure), 5);
  }
  // The file does not exist, so there is no group to read and the general advice is given.
  EXPECT_EQ(DescribeDeviceFailure({"COM2", dir.File("gone"), DeviceStep::kOpen, EACCES}),
            "COM2: no permission to open \"" + dir.File("gone") +
                "\"; ask the administrator for access to it (for example a udev rule that gives it "
                "to a group of yours).");
}

TEST(SerialDeviceFailureCode, EveryFailureEndsWithOneOfTheDocumentedCodes) {
  struct Case {
    DeviceStep step;
    int error;
    uint8_t code;
  };
  // The code depends on the step as well as the error: EINVAL gives 25 when the modem lines are
  // asked for but 162 during set-up.
  const Case cases[] = {
      {DeviceStep::kOpen, ENOENT, 2},        {DeviceStep::kOpen, ENOTDIR, 3},
      {DeviceStep::kOpen, ELOOP, 3},         {DeviceStep::kOpen, EMFILE, 4},
      {DeviceStep::kOpen, EACCES, 5},        {DeviceStep::kOpen, EISDIR, 5},
      {DeviceStep::kOpen, EIO, 162},         {DeviceStep::kOpen, ENXIO, 162},
      {DeviceStep::kOpen, ENODEV, 162},      {DeviceStep::kTerminal, ENOTTY, 25},
      {DeviceStep::kModemLines, ENOTTY, 25}, {DeviceStep::kModemLines, EINVAL, 25},
      {DeviceStep::kModemLines, EIO, 162},   {DeviceStep::kSetUp, EINVAL, 162},
      {DeviceStep::kUse, EIO, 162},          {DeviceStep::kUse, ENODEV, 162},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuntimeCodeOfDeviceFailure({"COM1", "/dev/ttyS0", c.step, c.error}), c.code)
        << static_cast<int>(c.step) << " " << std::strerror(c.error);
  }
  // EIO on the modem lines is told as a device that stopped working, which matches its 162 in the
  // table rather than the 25 of ENOTTY at the same step.
  EXPECT_EQ(DescribeDeviceFailure({"COM1", "/dev/ttyUSB0", DeviceStep::kModemLines, EIO}),
            "COM1: \"/dev/ttyUSB0\" stopped working: Input/output error.");
}

}  // namespace
