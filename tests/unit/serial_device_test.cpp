// The serial build's device of a port: the raw mode it is put into, the devices it refuses, and
// what the user is told about a refusal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "providers/serial/device_failure.h"
#include "providers/serial/tty_device.h"
#include "tests/common/pseudo_terminal.h"
#include "tests/common/test_files.h"
#include "tests/unit/device_refusal.h"

namespace {

// Checks the terminal settings computed for a serial port, and that paths which are no such port
// are refused at the right step with the right error. The first test works on a termios value
// alone and needs no device. The others pass a path to RefusalOf, which gives the step that failed
// and its errno; the steps met here are opening, being a terminal, and having modem lines.
TEST(SerialRawMode, KeepsTheModemStatusInterruptOnMovesNoLineAndKeepsTheRate) {
  // Starts with the flags that raw mode must clear all set, so that each check below shows a real
  // change.
  termios cooked{};
  cooked.c_iflag = BRKINT | ICRNL | IXON | IXOFF | IXANY;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS7 | PARENB | CREAD | HUPCL | CRTSCTS | CLOCAL;
  cooked.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  cfsetispeed(&cooked, B19200);
  cfsetospeed(&cooked, B19200);

  const termios raw = RawModeOf(cooked);
  // Without CLOCAL the 8250 driver counts every change of DSR and CTS.
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), tcflag_t{CREAD});
  // HUPCL would drop the modem control lines at the last close, and CRTSCTS would let the driver
  // move RTS by itself.
  EXPECT_EQ(raw.c_cflag & (HUPCL | CRTSCTS), 0u);
  EXPECT_EQ(raw.c_iflag & (BRKINT | ICRNL | IXON | IXOFF | IXANY), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(cfgetispeed(&raw), B19200);
  EXPECT_EQ(cfgetospeed(&raw), B19200);
}

TEST(SerialTtyDevice, RefusesWhatIsNoSerialPort) {
  ScratchDir dir;
  const std::string file = dir.File("file");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
  struct Case {
    std::string path;
    DeviceStep step;
    int error;
  };
  // A directory fails already at the open, with EISDIR, because write access is asked for. A plain
  // file and /dev/null do open, and are refused only when asked for terminal settings.
  const Case cases[] = {
      {dir.File("missing"), DeviceStep::kOpen, ENOENT},
      {dir.path(), DeviceStep::kOpen, EISDIR},
      {file, DeviceStep::kTerminal, ENOTTY},
      {"/dev/null", DeviceStep::kTerminal, ENOTTY},
  };
  for (const Case& c : cases) {
    const std::optional<Refusal> refusal = RefusalOf(c.path);
    ASSERT_TRUE(refusal) << c.path;
    EXPECT_EQ(refusal->step, c.step) << c.path;
    EXPECT_EQ(refusal->error, c.error) << c.path << ": " << std::strerror(refusal->error);
  }
}

// A pseudo-terminal has no modem lines; the refusal leaves its settings as they were.
TEST(SerialTtyDevice, RefusesATerminalWithoutModemLinesAndLeavesItsSettingsAlone) {
  const PseudoTerminal terminal;
  const std::string& slave_path = terminal.path();
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. The descriptor
  // stays open across the refusal, so both readings come from the same terminal.
  const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  const std::optional<Refusal> refusal = RefusalOf(slave_path);
  ASSERT_TRUE(refusal);
  // The error is ENOTTY here as for a plain file, so only the step shows that the terminal check
  // was passed.
  EXPECT_EQ(refusal->step, DeviceStep::kModemLines);
  EXPECT_EQ(refusal->error, ENOTTY);
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
  close(slave);
}

}  // namespace
