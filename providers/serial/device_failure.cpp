/*
 * Turns a failed step on a serial device and its errno into the line the user reads and the code
 * the program ends with. Both public functions ask NotASerialPort first, because that verdict
 * needs step and errno together, and only then go by the step. A refused open is told apart
 * further by its errno, with a look at the device file's group when permission was denied. Nothing
 * is kept between calls.
 */
#include "providers/serial/device_failure.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/os_error.h"
#include "core/quoted_text.h"

namespace {

// The group to join for the device: only one that may read and write it, and never root.
std::string GroupToJoin(std::string_view path) {
  struct stat info;
  if (stat(std::string(path).c_str(), &info) != 0) return {};
  // Both group bits must be set: mode 0660 passes, while 0640 gives no name, since joining that
  // group would not allow writing. The empty result makes OpenRefusal point to the administrator
  // instead.
  if (info.st_gid == 0 || (info.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) return {};
  // A group id without an entry in the group database gives null and ends in the empty result too.
  if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
  return {};
}

// Any other errno at these two steps, such as EIO, counts as a device that stopped working: it
// gets that text and 162, not 25.
bool NotASerialPort(const DeviceFailure& failure) {
  return (failure.step == DeviceStep::kTerminal || failure.step == DeviceStep::kModemLines) &&
         (failure.error == ENOTTY || failure.error == EINVAL);
}

std::string OpenRefusal(const DeviceFailure& failure) {
  const std::string path = QuotedText(failure.path, '"');
  switch (failure.error) {
    case ENOENT: return path + " does not exist.";
    case EACCES:
    case EPERM: {
      const std::string group = GroupToJoin(failure.path);
      if (group.empty()) {
        return "no permission to open " + path +
               "; ask the administrator for access to it (for example a udev rule that gives it to "
               "a group of yours).";
      }
      return "no permission to open " + path + "; it belongs to the group " + group +
             ": add the user to that group and log in again.";
    }
    case EBUSY: return path + " is in use by another program, which has it for itself alone.";
    case EIO:
    case ENXIO:
    case ENODEV:
      // What a device node without a serial controller behind it gives.
      return "no serial port answers at " + path + " (" + std::strerror(failure.error) + ").";
    default: return path + " cannot be opened: " + std::strerror(failure.error) + ".";
  }
}

}  // namespace

std::string DescribeDeviceFailure(const DeviceFailure& failure) {
  const std::string path = QuotedText(failure.path, '"');
  std::string reason;
  if (NotASerialPort(failure)) {
    reason = path + (failure.step == DeviceStep::kTerminal
                         ? " is not a serial port (not a terminal device)."
                         : " is not a serial port (a terminal without modem lines).");
    return std::string(failure.port) + ": " + reason;
  }
  switch (failure.step) {
    case DeviceStep::kConsole:
      reason = path + " is the system console: its lines belong to the machine, not to the kit.";
      break;
    case DeviceStep::kOpen: reason = OpenRefusal(failure); break;
    case DeviceStep::kSetUp:
      reason = path + " cannot be set up: " + std::strerror(failure.error) + ".";
      break;
    case DeviceStep::kTerminal:
    case DeviceStep::kModemLines:
    case DeviceStep::kUse:
      reason = path + " stopped working: " + std::strerror(failure.error) + ".";
      break;
  }
  return std::string(failure.port) + ": " + reason;
}

uint8_t RuntimeCodeOfDeviceFailure(const DeviceFailure& failure) {
  if (NotASerialPort(failure)) return 25;
  // Must come before the next test, which would give the console 162, as its step is not kOpen
  // either.
  if (failure.step == DeviceStep::kConsole) return 5;
  if (failure.step != DeviceStep::kOpen) return 162;
  // A device refused as busy or read-only is refused access; past the refusals of an open that
  // the file codes name, the device itself failed.
  if (failure.error == EBUSY || failure.error == EROFS) return 5;
  // A mapped code of 2 goes out unchanged; one of 100 would become 162.
  const uint8_t code = RuntimeCodeOfErrno(failure.error);
  return code <= 5 ? code : 162;
}
