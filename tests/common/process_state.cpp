/*
 * Answers questions about a process by parsing its files under /proc afresh at each call, so an
 * answer is a snapshot that may be outdated at once. A file that cannot be opened reads as empty
 * text, which the callers turn into false, 0 or -1.
 */
#include "tests/common/process_state.h"

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/common/test_files.h"

namespace {

std::string ProcFile(pid_t pid, const char* name) {
  return ReadFileIfThere("/proc/" + std::to_string(pid) + "/" + name).value_or("");
}

// The value of a "Name:" line of /proc/PID/status, with the blanks after the colon.
std::string StatusField(pid_t pid, const std::string& name) {
  std::istringstream status(ProcFile(pid, "status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

// The fields of /proc/PID/stat after the command name, which ends with the last ')': the state
// is the first of them, field 3.
std::istringstream StatFieldsFromState(pid_t pid) {
  const std::string stat = ProcFile(pid, "stat");
  const size_t name_end = stat.rfind(')');
  return std::istringstream(name_end == std::string::npos ? "" : stat.substr(name_end + 2));
}

}  // namespace

bool AsleepInAWait(pid_t pid) {
  std::string state;
  StatFieldsFromState(pid) >> state;
  return state == "S";
}

bool BlocksSignal(pid_t pid, int signal) {
  const std::string blocked = StatusField(pid, "SigBlk");
  if (blocked.empty()) return false;
  // SigBlk is a hexadecimal mask with signal n at bit n - 1: for SIGINT, 2, a mask of 2 shifted
  // right by 1 gives 1.
  return (std::stoull(blocked, nullptr, 16) >> (signal - 1) & 1) != 0;
}

uint64_t ProcessorTicks(pid_t pid) {
  // Fields 14 and 15, user and system time.
  std::istringstream fields = StatFieldsFromState(pid);
  std::string field;
  // Skips the eleven fields 3 to 13, so the next two read are 14 and 15.
  for (int i = 3; i < 14; ++i) fields >> field;
  uint64_t user = 0;
  uint64_t system = 0;
  fields >> user >> system;
  return user + system;
}

long ResidentKilobytes(pid_t pid) {
  const std::string resident = StatusField(pid, "VmRSS");
  // stol skips the leading blanks and stops at the unit: "   1234 kB" gives 1234.
  return resident.empty() ? -1 : std::stol(resident);
}

bool HoldsOpen(pid_t pid, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path target = fs::canonical(path, ignored);
  if (target.empty()) return false;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
       it != fs::directory_iterator(); it.increment(ignored)) {
    // A descriptor closed in the meantime gives an empty path, which never equals target.
    if (fs::read_symlink(it->path(), ignored) == target) return true;
  }
  return false;
}

uint64_t BytesReadSoFar(pid_t pid) {
  std::istringstream io(ProcFile(pid, "io"));
  std::string key;
  uint64_t bytes = 0;
  // Reads pairs of name and number, stopping with the number of rchar in bytes.
  while (io >> key >> bytes && key != "rchar:") {
  }
  return bytes;
}
