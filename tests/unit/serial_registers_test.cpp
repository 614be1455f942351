// The 8250 registers of the serial build over a recording stand-in for the serial driver, and the
// I/O ports that lead to them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "providers/serial/io_space.h"
#include "providers/serial/modem_device.h"
#include "providers/serial/uart_registers.h"

namespace {

using testing::ElementsAre;

// Checks how UartRegisters turns 8250 register reads and writes into calls on a ModemDevice, and
// how SerialIoSpace finds the device from an I/O port number. RecordingDevice stands in for the
// device: it answers from a Driver that the test can reach and logs the calls there. A test sets
// the driver's lines or attributes, accesses a register, then compares the byte read, the log and
// the settings left behind. StartUart empties the log after construction, whereas the I/O space
// tests keep the line read made when a device is opened.
constexpr uint8_t LINE_CONTROL = 3;
constexpr uint8_t MODEM_CONTROL = 4;
constexpr uint8_t MODEM_STATUS = 6;

struct DriverCall {
  enum Kind { kGetModemLines, kSetDtrAndRts, kGetAttributes, kSetAttributes, kSetBreak };
  Kind kind;
  int value = 0;  // the lines set (TIOCM_DTR, TIOCM_RTS), or whether break is on
  // Compares kind and value, so calls that carry no argument must leave value at 0 to match.
  bool operator==(const DriverCall&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in DriverCall's namespace.
void PrintTo(const DriverCall& call, std::ostream* os) {
  *os << "{" << call.kind << ", 0x" << std::hex << call.value << "}";
}

const DriverCall TIOCMGET_CALL{DriverCall::kGetModemLines};

// What the driver of one port holds, and every call made to it.
struct Driver {
  int lines = 0;
  termios attributes{};
  std::vector<DriverCall> calls;
};

// Holds only a reference, so the Driver must outlive it; the tests declare the Driver before the
// register view for that reason.
class RecordingDevice final : public ModemDevice {
 public:
  explicit RecordingDevice(Driver& driver) : driver_(driver) {}
  int GetModemLines() override {
    driver_.calls.push_back({DriverCall::kGetModemLines});
    return driver_.lines;
  }
  void SetDtrAndRts(bool dtr, bool rts) override {
    driver_.calls.push_back(
        {DriverCall::kSetDtrAndRts, (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0)});
  }
  termios GetAttributes() override {
    driver_.calls.push_back({DriverCall::kGetAttributes});
    return driver_.attributes;
  }
  void SetAttributes(const termios& attributes) override {
    driver_.calls.push_back({DriverCall::kSetAttributes});
    driver_.attributes = attributes;
  }
  void SetBreak(bool on) override { driver_.calls.push_back({DriverCall::kSetBreak, on}); }
  // Reports no counters and leaves no entry in the log.
  std::optional<LineChanges> GetLineChanges() override { return std::nullopt; }

 private:
  Driver& driver_;
};

// A register view on a driver whose lines are `lines` when it starts; the calls of the start are
// not kept.
std::unique_ptr<UartRegisters> StartUart(Driver& driver, int lines = 0) {
  // Must come before construction: the register view reads the lines once as it starts, and the
  // first status read shows changes against that reading.
  driver.lines = lines;
  auto uart = std::make_unique<UartRegisters>(std::make_unique<RecordingDevice>(driver));
  driver.calls.clear();
  return uart;
}

constexpr int ALL_INPUTS = TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD;

TEST(SerialModemStatus, ShowsEachInputAndItsChangeSinceThePreviousRead) {
  struct Case {
    int before;
    int now;
    uint8_t status;
  };
  // The high four bits give the levels and the low four the changes. From CTS and RI to DSR and
  // CD, the levels are 0x20 + 0x80 and the changes 0x01 + 0x02 + 0x04 + 0x08, together 0xAF.
  const Case cases[] = {
      {0, 0, 0x00},
      {0, TIOCM_CTS, 0x11},
      {TIOCM_CTS, 0, 0x01},
      {0, TIOCM_DSR, 0x22},
      {TIOCM_DSR, 0, 0x02},
      {0, TIOCM_RI, 0x40},  // RI's change bit waits for its trailing edge
      {TIOCM_RI, 0, 0x04},
      {0, TIOCM_CD, 0x88},
      {TIOCM_CD, 0, 0x08},
      {0, ALL_INPUTS, 0xFB},
      {ALL_INPUTS, 0, 0x0F},
      {ALL_INPUTS, ALL_INPUTS, 0xF0},
      {TIOCM_CTS | TIOCM_RI, TIOCM_DSR | TIOCM_CD, 0xAF},
      // The driver's other lines have no place in the register.
      {0,
       TIOCM_LE | TIOCM_DTR | TIOCM_RTS | TIOCM_ST | TIOCM_SR | TIOCM_OUT1_LINE | TIOCM_OUT2_LINE |
           TIOCM_LOOP_LINE,
       0x00},
  };
  for (const Case& c : cases) {
    Driver driver;
    auto uart = StartUart(driver, c.before);
    driver.lines = c.now;
    EXPECT_EQ(uart->Read(MODEM_STATUS), c.status)
        << std::hex << "lines 0x" << c.before << " then 0x" << c.now;
    EXPECT_THAT(driver.calls, ElementsAre(TIOCMGET_CALL));
  }
}

TEST(SerialModemStatus, EveryReadAsksTheDriverOnceAndClearsTheChanges) {
  Driver driver;
  auto uart = StartUart(driver);
  // The order matters, as each status depends on the lines of the read before: RI rising gives
  // 0x60 with no change bit, and its fall on the next read gives 0x24.
  const std::vector<std::pair<int, uint8_t>> reads = {
      {TIOCM_DSR, 0x22},
      {TIOCM_DSR, 0x20},
      {TIOCM_DSR | TIOCM_RI, 0x60},
      {TIOCM_DSR, 0x24},
      {TIOCM_DSR, 0x20},
      {TIOCM_DSR | TIOCM_CTS, 0x31},
      {TIOCM_DSR | TIOCM_CTS, 0x30},
      {0, 0x03},
      {0, 0x00},
  };
  for (const auto& [lines, status] : reads) {
    driver.lines = lines;
    EXPECT_EQ(uart->Read(MODEM_STATUS), status) << std::hex << "lines 0x" << lines;
  }
  EXPECT_EQ(driver.calls, std::vector<DriverCall>(reads.size(), TIOCMGET_CALL));
}

TEST(SerialModemControl, SetsDtrAndRtsAndNoOtherOutput) {
  const std::vector<std::pair<uint8_t, int>> cases = {
      {0x00, 0},
      {0x01, TIOCM_DTR},
      {0x02, TIOCM_RTS},
      {0x03, TIOCM_DTR | TIOCM_RTS},
      {0x1C, 0},  // OUT1, OUT2 and loop-back are not passed on
      {0xFF, TIOCM_DTR | TIOCM_RTS},
  };
  for (const auto& [value, lines] : cases) {
    Driver driver;
    // The inputs start high to show that they do not leak into the lines being set.
    auto uart = StartUart(driver, ALL_INPUTS);
    uart->Write(MODEM_CONTROL, value);
    EXPECT_THAT(driver.calls, ElementsAre(DriverCall{DriverCall::kSetDtrAndRts, lines}))
        << "modem control 0x" << std::hex << int{value};
  }
}

// The c_cflag bits a line control write may change; the rest must come through untouched.
constexpr tcflag_t FORMAT_BITS = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;

// The settings the driver holds before the write: every format bit the write may have to clear.
termios DriverSettings() {
  termios attributes{};
  cfmakeraw(&attributes);
  attributes.c_cflag |= CLOCAL | CREAD | CS7 | CSTOPB | PARENB | PARODD | CMSPAR;
  // A speed other than zero, so that a write which lost it would be noticed.
  cfsetispeed(&attributes, B9600);
  cfsetospeed(&attributes, B9600);
  return attributes;
}

TEST(SerialLineControl, SetsTheFormatThroughTermiosAndTheBreakThroughItsIoctl) {
  struct Case {
    uint8_t value;
    tcflag_t format;
    bool break_on;
  };
  // Bits 0 and 1 give the size, bit 2 the stop bits, bits 3 to 5 the parity and bit 6 the break.
  // So 0x1B is size 3 (CS8), one stop bit, parity on and even: CS8 | PARENB.
  const Case cases[] = {
      {0x00, CS5, false},
      {0x01, CS6, false},
      {0x02, CS7, false},
      {0x03, CS8, false},
      {0x04, CS5 | CSTOPB, false},
      {0x08, CS5 | PARENB | PARODD, false},           // odd
      {0x18, CS5 | PARENB, false},                    // even
      {0x28, CS5 | PARENB | PARODD | CMSPAR, false},  // mark
      {0x38, CS5 | PARENB | CMSPAR, false},           // space
      {0x30, CS5, false},  // even and stick parity mean nothing without parity
      {0x1B, CS8 | PARENB, false},
      {0x40, CS5, true},
      {0x83, CS8, false},  // the divisor latch bit selects nothing
      {0xFF, CS8 | CSTOPB | PARENB | CMSPAR, true},
  };
  const termios before = DriverSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line control 0x" << std::hex << int{c.value});
    Driver driver;
    driver.attributes = before;
    auto uart = StartUart(driver);
    uart->Write(LINE_CONTROL, c.value);
    // The order is part of the check: the settings are read, changed and written back, then the
    // break is set, even when it is off, so that a write can also end a break.
    EXPECT_THAT(driver.calls, ElementsAre(DriverCall{DriverCall::kGetAttributes},
                                          DriverCall{DriverCall::kSetAttributes},
                                          DriverCall{DriverCall::kSetBreak, c.break_on}));
    const termios& after = driver.attributes;
    EXPECT_EQ(after.c_cflag & FORMAT_BITS, c.format);
    EXPECT_EQ(after.c_cflag & ~FORMAT_BITS, before.c_cflag & ~FORMAT_BITS);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), B9600);
    EXPECT_EQ(cfgetospeed(&after), B9600);
  }
}

TEST(SerialUartRegisters, OtherRegistersReadFFAndLeaveTheDriverAlone) {
  Driver driver;
  auto uart = StartUart(driver, ALL_INPUTS);
  // Every offset but 6, the modem status; line control and modem control cannot be read back.
  for (const uint8_t reg : {0, 1, 2, 3, 4, 5, 7}) {
    EXPECT_EQ(uart->Read(reg), 0xFF) << "offset " << int{reg};
  }
  // Leaves out 3 and 4, the two registers whose writes reach the driver.
  for (const uint8_t reg : {0, 1, 2, 5, 6, 7}) uart->Write(reg, 0x5A);
  EXPECT_TRUE(driver.calls.empty());
}

// The ports of the serial build, with recording devices in place of the four serial ports.
class SerialIoSpaceTest : public testing::Test {
 protected:
  static std::unique_ptr<ModemDevice> OpenRecording(int index, const std::string& path) {
    opened.emplace_back(index, path);
    return std::make_unique<RecordingDevice>(drivers[index]);
  }

  // The log of opens and the drivers are static, because the static OpenRecording fills them, so
  // they would otherwise carry over from one test to the next.
  SerialIoSpaceTest() {
    opened.clear();
    drivers = {};
  }

  static inline std::vector<std::pair<int, std::string>> opened;
  static inline std::array<Driver, 4> drivers;
  SerialIoSpace io{{"/dev/one", "/dev/two", "/dev/three", "/dev/four"}, OpenRecording};
};

using Opened = std::pair<int, std::string>;

TEST_F(SerialIoSpaceTest, OpensAPortsDeviceOnceAtTheFirstAccessToOneOfItsRegisters) {
  EXPECT_TRUE(opened.empty());
  // 0x3FC is COM1's base 0x3F8 plus 4, the modem control register.
  io.Write(0x3FC, 0);
  EXPECT_THAT(opened, ElementsAre(Opened{0, "/dev/one"}));
  io.Write(0x3FB, 0);
  // Raised after the open, which saw no lines, so the read shows DSR's level and its change: 0x20
  // + 0x02.
  drivers[0].lines = TIOCM_DSR;
  EXPECT_EQ(io.Read(0x3FE), 0x22);
  EXPECT_EQ(io.Read(0x3FF), 0xFF);
  EXPECT_THAT(opened, ElementsAre(Opened{0, "/dev/one"}));
  // The first entry is the line read at the open, the last the read of 0x3FE; the read of 0x3FF
  // adds none.
  EXPECT_THAT(
      drivers[0].calls,
      ElementsAre(TIOCMGET_CALL, DriverCall{DriverCall::kSetDtrAndRts, 0},
                  DriverCall{DriverCall::kGetAttributes}, DriverCall{DriverCall::kSetAttributes},
                  DriverCall{DriverCall::kSetBreak, false}, TIOCMGET_CALL));
}

TEST_F(SerialIoSpaceTest, LeadsEachComBaseToItsOwnDevice) {
  const std::array<uint16_t, 4> bases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int index = 0; index < 4; ++index) {
    // Raised before the open, so CTS is already the starting state and the status is 0x10, without
    // the change bit.
    drivers[index].lines = TIOCM_CTS;
    EXPECT_EQ(io.Read(bases[index] + MODEM_STATUS), 0x10) << "COM" << index + 1;
    EXPECT_EQ(opened.back().first, index);
  }
  EXPECT_THAT(opened, ElementsAre(Opened{0, "/dev/one"}, Opened{1, "/dev/two"},
                                  Opened{2, "/dev/three"}, Opened{3, "/dev/four"}));
}

TEST_F(SerialIoSpaceTest, AnotherDeviceForComOneBeforeItsFirstAccess) {
  // Has to precede the read, since the first access opens the device by the path set at that time.
  io.SetDevicePath(0, "/dev/other");
  io.Read(0x3FE);
  EXPECT_THAT(opened, ElementsAre(Opened{0, "/dev/other"}));
}

TEST_F(SerialIoSpaceTest, TimerAndUndecodedPortsOpenNoDevice) {
  UseVirtualClock(0, 1000);
  // StartGate's first count, 0x0B00, runs down from the next clock on.
  io.Write(0x43, 0x24);
  io.Write(0x40, 0x0B);
  // One byte written and one read are enough, because control word 0x24 selects the high byte
  // alone. It is 0x0B while the count stands at 0x0B00 and 0x0A from 0x0AFF down.
  const uint8_t high_byte = io.Read(0x40);
  UseRealClock();
  EXPECT_TRUE(high_byte == 0x0A || high_byte == 0x0B) << int{high_byte};
  // Includes 0x3F7 and 0x400, the neighbours on either side of COM1's range 0x3F8 to 0x3FF.
  for (const uint16_t port : {0x41, 0x42, 0x43, 0x80, 0x2F0, 0x3F0, 0x3F7, 0x400}) {
    EXPECT_EQ(io.Read(port), 0xFF) << std::hex << port;
    io.Write(port, 0);
  }
  EXPECT_TRUE(opened.empty());
}

}  // namespace
