#include "providers/serial/tty_device.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <utility>

#include "providers/serial/system_calls.h"

namespace {

// The devices whose settings are to be given back; one per port is the most the kit opens.
std::array<const TtyDevice*, 8> open_ports{};

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

void IgnoreTick(int) {}

}  // namespace

termios RawModeOf(termios attributes) {
  cfmakeraw(&attributes);
  // No CLOCAL: the 8250 driver then keeps the modem status interrupt on, which its counters of
  // DSR and CTS changes need (the open is non-blocking, so DCD off does not hold it). No HUPCL:
  // closing leaves DTR and RTS as they are. No hardware or software flow control, which would
  // move RTS or stop the line by itself.
  attributes.c_cflag |= CREAD;
  attributes.c_cflag &= ~(CLOCAL | HUPCL | CRTSCTS);
  attributes.c_iflag &= ~(IXOFF | IXANY);
  return attributes;
}

bool IsSystemConsole(const std::string& path) {
  const std::string device = Resolved(path);
  // /dev/console leads to the console's own lines whichever devices they are.
  if (device == "/dev/console") return true;
  std::ifstream list(System().ConsoleListPath());
  std::string name;
  while (list >> name) {
    if (device == Resolved("/dev/" + name)) return true;
  }
  return false;
}

std::unique_ptr<TtyDevice> TtyDevice::Open(std::string port, std::string path,
                                           DeviceFailureHandler fail) {
  SystemCalls& system = System();
  std::unique_ptr<TtyDevice> device(new TtyDevice(std::move(port), std::move(path), fail, -1));
  // Refused before the open, which would already move DTR and RTS.
  if (IsSystemConsole(device->path_)) device->Fail(DeviceStep::kConsole, EBUSY);
  // The driver raises DTR and RTS as it opens the port; the programs' first write, to the modem
  // control register, drops them again. A port another program holds exclusively gives EBUSY.
  device->fd_ = system.Open(device->path_, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device->fd_ < 0) device->Fail(DeviceStep::kOpen, errno);
  const int fd = device->fd_;
  // Both checks come before any change, so a device that is no serial port keeps its settings.
  if (system.GetAttributes(fd, device->found_) != 0) device->Fail(DeviceStep::kTerminal, errno);
  int lines = 0;
  if (system.Ioctl(fd, TIOCMGET, &lines) != 0) device->Fail(DeviceStep::kModemLines, errno);
  if (system.Ioctl(fd, TIOCEXCL, nullptr) != 0) device->Fail(DeviceStep::kSetUp, errno);
  device->exclusive_ = true;
  *std::find(open_ports.begin(), open_ports.end(), nullptr) = device.get();
  const termios raw = RawModeOf(device->found_);
  if (system.SetAttributes(fd, raw) != 0) device->Fail(DeviceStep::kSetUp, errno);
  device->ArmChangeCounters();
  return device;
}

TtyDevice::~TtyDevice() {
  if (exclusive_) Restore();
  std::replace(open_ports.begin(), open_ports.end(), static_cast<const TtyDevice*>(this),
               static_cast<const TtyDevice*>(nullptr));
  if (fd_ >= 0) System().Close(fd_);
}

void TtyDevice::RestoreOpenPorts() {
  for (const TtyDevice* device : open_ports) {
    if (device != nullptr) device->Restore();
  }
}

void TtyDevice::Restore() const {
  System().SetAttributes(fd_, found_);
  System().Ioctl(fd_, TIOCNXCL, nullptr);
}

// The status of the lines at this moment: one call of the driver, every time.
int TtyDevice::GetModemLines() {
  int lines = 0;
  if (System().Ioctl(fd_, TIOCMGET, &lines) != 0) Fail(DeviceStep::kUse, errno);
  return lines;
}

// Raised and lowered by name, never by TIOCMSET, which would write every output the driver has.
void TtyDevice::SetDtrAndRts(bool dtr, bool rts) {
  int raised = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int lowered = (TIOCM_DTR | TIOCM_RTS) & ~raised;
  if (raised != 0 && System().Ioctl(fd_, TIOCMBIS, &raised) != 0) Fail(DeviceStep::kUse, errno);
  if (lowered != 0 && System().Ioctl(fd_, TIOCMBIC, &lowered) != 0) Fail(DeviceStep::kUse, errno);
}

termios TtyDevice::GetAttributes() {
  termios attributes;
  if (System().GetAttributes(fd_, attributes) != 0) Fail(DeviceStep::kUse, errno);
  return attributes;
}

void TtyDevice::SetAttributes(const termios& attributes) {
  if (System().SetAttributes(fd_, attributes) != 0) Fail(DeviceStep::kUse, errno);
  ArmChangeCounters();
}

void TtyDevice::SetBreak(bool on) {
  if (System().Ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, nullptr) != 0) Fail(DeviceStep::kUse, errno);
}

std::optional<LineChanges> TtyDevice::GetLineChanges() {
  serial_icounter_struct counters{};
  if (System().Ioctl(fd_, TIOCGICOUNT, &counters) != 0) {
    if (errno == ENOTTY || errno == EINVAL) return std::nullopt;
    Fail(DeviceStep::kUse, errno);
  }
  return LineChanges{static_cast<uint32_t>(counters.dsr), static_cast<uint32_t>(counters.cts)};
}

// The 8250 driver counts line changes only while the controller's modem status interrupt is on:
// with CLOCAL cleared (RawModeOf), or after a wait for a line change (TIOCMIWAIT), after which it
// stays on. Settings given back with CLOCAL set turn it off again, so every change of settings
// is followed by such a wait, cut short by a timer when no line changes. Drivers that count
// anyway, or have no such wait, lose a millisecond at most.
void TtyDevice::ArmChangeCounters() {
  struct sigaction tick {};
  struct sigaction action_before {};
  tick.sa_handler = IgnoreTick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no restart: the signal has to end the wait
  sigaction(SIGALRM, &tick, &action_before);
  sigset_t alarm_only;
  sigset_t mask_before;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm_only, &mask_before);
  // Repeated, so a tick that comes before the wait has begun is followed by another.
  const itimerval every_millisecond{{0, 1000}, {0, 1000}};
  const itimerval stopped{};
  itimerval timer_before{};
  setitimer(ITIMER_REAL, &every_millisecond, &timer_before);
  const uintptr_t any_input = TIOCM_DSR | TIOCM_CTS | TIOCM_CD | TIOCM_RNG;
  // TIOCMIWAIT takes the mask itself as its argument, not a pointer to it.
  System().Ioctl(fd_, TIOCMIWAIT,
                 reinterpret_cast<void*>(any_input));  // NOLINT(performance-no-int-to-ptr)
  // A tick still pending is taken by the quiet handler as this call returns.
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  sigaction(SIGALRM, &action_before, nullptr);
  setitimer(ITIMER_REAL, &timer_before, nullptr);
}

void TtyDevice::Fail(DeviceStep step, int error) const {
  fail_(DeviceFailure{port_, path_, step, error});
  std::abort();  // the handler broke its promise not to return
}
