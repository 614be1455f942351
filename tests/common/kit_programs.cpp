/*
 * Sets up a scratch directory and a launch description for one run of a kit program, hands the
 * launch to a PtyHarness in Start and afterwards reads the one-line report the run left in that
 * directory.
 */
#include "tests/common/kit_programs.h"

#include <fstream>
#include <memory>

namespace e2e {

std::string ProgramPath(std::string_view name) {
  return std::string(KIT_PROGRAM_DIR) + "/" + std::string(name);
}

std::string SampleUdaj() { return ReadWholeFile(std::string(KIT_EXAMPLES_DIR) + "/udaj"); }

KitRun::KitRun(std::string_view program, std::string_view sensorbox, const std::string* udaj)
    : launch_(ProgramPath(program)) {
  launch_.working_dir = dir_.path();
  launch_.env.emplace_back("KIT_SIM_REPORT", dir_.File("hardware-report"));
  if (!sensorbox.empty()) launch_.env.emplace_back("SENSORBOX", std::string(sensorbox));
  // The temporary stream closes at the end of the statement, so the file is complete before Start.
  if (udaj != nullptr) std::ofstream(dir_.File("udaj"), std::ios::binary) << *udaj;
}

PtyHarness& KitRun::Start() {
  harness_ = std::make_unique<PtyHarness>(launch_);
  return *harness_;
}

std::string KitRun::HardwareReport() const {
  std::ifstream in(dir_.File("hardware-report"));
  std::string line;
  std::getline(in, line);
  return line;
}

bool KitRun::HardwareLeftStandard() const {
  const std::string report = HardwareReport();
  // A run without a report gives an empty string here and so counts as false.
  return report.rfind("timer=standard ", 0) == 0 &&
         report.find("interrupts=enabled") != std::string::npos;
}

}  // namespace e2e
