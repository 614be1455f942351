// The kind of a port from what sysfs says of the driver behind its tty, over a tree of sysfs's
// shape in a scratch folder: the device links to its place, its driver and bus link onward.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "providers/serial/port_kind.h"
#include "providers/serial/system_calls.h"
#include "tests/common/test_files.h"
#include "tests/unit/fake_system.h"

namespace {

namespace fs = std::filesystem;

class PortKindTest : public testing::Test {
 protected:
  PortKindTest() {
    system_.sysfs_root = sys_.path();
    UseSystemCalls(&system_);
  }
  ~PortKindTest() override { UseSystemCalls(nullptr); }

  // The tty name, whose device sits at place and is served by driver on bus; no place: a tty
  // with no device behind it.
  void AddTty(const std::string& name, const std::string& place = "", const std::string& bus = "",
              const std::string& driver = "") {
    const fs::path tty = sys_.File("class/tty/" + name);
    fs::create_directories(tty);
    if (place.empty()) return;
    const fs::path device = sys_.File("devices/" + place);
    fs::create_directories(device);
    // Also makes the bus folder on the way, so the subsystem link below has a target.
    fs::create_directories(sys_.File("bus/" + bus + "/drivers/" + driver));
    fs::create_symlink(device, tty / "device");
    fs::create_symlink(sys_.File("bus/" + bus), device / "subsystem");
    fs::create_symlink(sys_.File("bus/" + bus + "/drivers/" + driver), device / "driver");
  }

  ScratchDir sys_;
  FakeSystem system_;
};

TEST_F(PortKindTest, NamesTheKindAndDriverBehindTheTty) {
  AddTty("ttyS0", "platform/serial8250", "platform", "serial8250");
  AddTty("ttyS4", "pci0000:00/0000:00:16.3", "pci", "serial");
  // The two USB cases sit on different buses, usb-serial and usb, and both must come out as kUsb.
  AddTty("ttyUSB0", "pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "usb-serial", "ftdi_sio");
  AddTty("ttyACM0", "pci0000:00/usb1/1-2/1-2:1.0", "usb", "cdc_acm");
  AddTty("ttyX0", "platform/9000000.uart", "platform", "other-uart");
  // Has a folder but no device link, while ttyNone below has no folder at all; both must give the
  // same answer.
  AddTty("ttyBOX0");
  struct Case {
    const char* device;
    PortKind kind;
    const char* text;
  };
  const Case cases[] = {
      {"/dev/ttyS0", PortKind::kUart8250, "a UART of the 8250 family (driver serial8250)"},
      {"/dev/ttyS4", PortKind::kUart8250, "a UART of the 8250 family (driver serial)"},
      {"/dev/ttyUSB0", PortKind::kUsb, "a USB serial adapter (driver ftdi_sio)"},
      {"/dev/ttyACM0", PortKind::kUsb, "a USB serial adapter (driver cdc_acm)"},
      {"/dev/ttyX0", PortKind::kOther, "another kind (driver other-uart)"},
      {"/dev/ttyBOX0", PortKind::kOther, "another kind (sysfs names no driver for ttyBOX0)"},
      {"/dev/ttyNone", PortKind::kOther, "another kind (sysfs names no driver for ttyNone)"},
  };
  for (const Case& c : cases) {
    const PortIdentity port = IdentifyPort(c.device);
    EXPECT_EQ(port.kind, c.kind) << c.device;
    EXPECT_EQ(DescribePortKind(port), c.text);
    // No device in this tree has a latency_timer file, so even the ftdi_sio port must report none.
    EXPECT_FALSE(port.latency_timer_ms) << c.device;
  }
}

TEST_F(PortKindTest, ShowsTheLatencyTimerOfTheDeviceALinkLeadsTo) {
  AddTty("ttyUSB1", "pci0000:00/usb1/1-3/1-3:1.0/ttyUSB1", "usb-serial", "ftdi_sio");
  // Goes through the device link, so the file lands in the device's own folder, yet the path
  // expected back is this class/tty form.
  const std::string timer = sys_.File("class/tty/ttyUSB1/device/latency_timer");
  std::ofstream(timer) << "16\n";
  ScratchDir dev;
  std::ofstream(dev.File("ttyUSB1")).put('\n');
  const std::string by_id = dev.File("usb-Maker_Adapter-if00-port0");
  // The link's own name says nothing of ttyUSB1, so the port's name can only come from following
  // it.
  fs::create_symlink(dev.File("ttyUSB1"), by_id);
  const PortIdentity port = IdentifyPort(by_id);
  EXPECT_EQ(port.name, "ttyUSB1");
  EXPECT_EQ(port.kind, PortKind::kUsb);
  EXPECT_EQ(port.latency_timer_ms, std::optional<int>(16));
  EXPECT_EQ(port.latency_timer_path, timer);
}

}  // namespace
