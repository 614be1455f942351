#include "platform/serial/tty_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

termios RawModeOf(termios attributes) {
  cfmakeraw(&attributes);
  // CLOCAL: no hang-up when DCD drops. No HUPCL: closing leaves DTR and RTS as they are. No
  // hardware or software flow control, which would move RTS or stop the line by itself.
  attributes.c_cflag |= CLOCAL | CREAD;
  attributes.c_cflag &= ~(HUPCL | CRTSCTS);
  attributes.c_iflag &= ~(IXOFF | IXANY);
  return attributes;
}

std::unique_ptr<TtyDevice> TtyDevice::Open(std::string port, std::string path,
                                           DeviceFailureHandler fail) {
  // The driver raises DTR and RTS as it opens the port; the programs' first write, to the modem
  // control register, drops them again.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int open_error = errno;
  std::unique_ptr<TtyDevice> device(new TtyDevice(std::move(port), std::move(path), fail, fd));
  if (fd < 0) device->Fail(DeviceStep::kOpen, open_error);
  // Both checks come before the raw mode, so a device that is no serial port keeps its settings.
  termios attributes;
  if (tcgetattr(fd, &attributes) != 0) device->Fail(DeviceStep::kTerminal, errno);
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) device->Fail(DeviceStep::kModemLines, errno);
  const termios raw = RawModeOf(attributes);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) device->Fail(DeviceStep::kSetUp, errno);
  return device;
}

TtyDevice::~TtyDevice() {
  if (fd_ >= 0) close(fd_);
}

// The status of the lines at this moment: one call of the driver, every time.
int TtyDevice::GetModemLines() {
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) Fail(DeviceStep::kUse, errno);
  return lines;
}

void TtyDevice::SetModemLines(int lines) {
  if (ioctl(fd_, TIOCMSET, &lines) != 0) Fail(DeviceStep::kUse, errno);
}

termios TtyDevice::GetAttributes() {
  termios attributes;
  if (tcgetattr(fd_, &attributes) != 0) Fail(DeviceStep::kUse, errno);
  return attributes;
}

void TtyDevice::SetAttributes(const termios& attributes) {
  if (tcsetattr(fd_, TCSANOW, &attributes) != 0) Fail(DeviceStep::kUse, errno);
}

void TtyDevice::SetBreak(bool on) {
  if (ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0) Fail(DeviceStep::kUse, errno);
}

void TtyDevice::Fail(DeviceStep step, int error) const {
  fail_(DeviceFailure{port_, path_, step, error});
  std::abort();  // the handler broke its promise not to return
}
