/*
 * Builds the one-line message for a failed serial device: the step that failed picks the wording,
 * and a refused open is narrowed further by its errno. Only a refused permission leads to a look
 * at the device file, for its owning group.
 */
#include "platform/serial/device_failure.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

std::string OwningGroup(std::string_view path) {
  struct stat info;
  // An empty result makes OpenRefusal leave out the advice about the group.
  if (stat(std::string(path).c_str(), &info) != 0) return {};
  // The name is copied into the returned string, since a later getgrgid may overwrite its storage.
  // A group ID without an entry is given as its number.
  if (const group* owner = getgrgid(info.st_gid)) return owner->gr_name;
  return std::to_string(info.st_gid);
}

std::string OpenRefusal(const DeviceFailure& failure) {
  const std::string path(failure.path);
  switch (failure.error) {
    case ENOENT: return path + " does not exist.";
    case EACCES:
    case EPERM: {
      const std::string group = OwningGroup(failure.path);
      if (group.empty()) return "no permission to open " + path + ".";
      return "no permission to open " + path + "; it belongs to the group " + group +
             ": add the user to that group and log in again.";
    }
    case EIO:
      // What a device node without a serial controller behind it gives.
      return "no serial port answers at " + path + " (" + std::strerror(failure.error) + ").";
    default: return path + " cannot be opened: " + std::strerror(failure.error) + ".";
  }
}

}  // namespace

std::string DescribeDeviceFailure(const DeviceFailure& failure) {
  const std::string path(failure.path);
  std::string reason;
  switch (failure.step) {
    case DeviceStep::kOpen: reason = OpenRefusal(failure); break;
    // This step and the next ignore the errno: the step alone gives the reason.
    case DeviceStep::kTerminal:
      reason = path + " is not a serial port (not a terminal device).";
      break;
    case DeviceStep::kModemLines:
      reason = path + " is not a serial port (a terminal without modem lines).";
      break;
    case DeviceStep::kSetUp:
      reason = path + " cannot be set up: " + std::strerror(failure.error) + ".";
      break;
    case DeviceStep::kUse:
      reason = path + " stopped working: " + std::strerror(failure.error) + ".";
      break;
  }
  return std::string(failure.port) + ": " + reason;
}
