// Starting the kit's programs in the end-to-end harness: a working directory with or without
// "udaj", the simulated boxes' script, and the simulated PC's final state.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tests/common/pty_harness.h"

namespace e2e {

// The built program of that name (station, thermo, fixture or calentry).
std::string ProgramPath(std::string_view name);

// The sample calibration 1000 1100 1210 1330 1460 1600.
std::string SampleUdaj();

// One run of a kit program in a scratch directory of its own.
class KitRun {
 public:
  // sensorbox: the simulated boxes' script ("" for none); udaj: the file's contents, or
  // nullptr for no file.
  KitRun(std::string_view program, std::string_view sensorbox = "",
         const std::string* udaj = nullptr);

  Launch& launch() { return launch_; }
  const ScratchDir& dir() const { return dir_; }
  // Starts the program; call once, after any change to launch().
  PtyHarness& Start();
  PtyHarness& harness() { return *harness_; }

  // The simulated PC's state when the program ended, e.g.
  // "timer=standard mode=3 access=lsb-msb count=65536 interrupts=enabled"; "" if it wrote none.
  std::string HardwareReport() const;
  // True when the report says the timer was in its standard setting and interrupts enabled.
  bool HardwareLeftStandard() const;

 private:
  ScratchDir dir_;
  Launch launch_;
  std::unique_ptr<PtyHarness> harness_;
};

}  // namespace e2e
