#include "tests/common/hardware_report_at_exit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "providers/sim/sim_control.h"

namespace {

// Never destroyed: the report is written among the exit handlers and static destructors.
std::string& report_path = *new std::string;

void WriteReport() {
  const std::string line = sim::HardwareReport() + "\n";
  const int fd = open(report_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) perror("KIT_SIM_REPORT");
  close(fd);
}

// The programs' copies: before main, so that every road out is reported.
const bool from_environment = [] {
  if (const char* path = std::getenv("KIT_SIM_REPORT")) WriteHardwareReportAtExit(path);
  return true;
}();

}  // namespace

void WriteHardwareReportAtExit(std::string path) {
  const bool first = report_path.empty();
  report_path = std::move(path);
  if (first) std::atexit(WriteReport);
}
