/*
 * Calls ReleaseGateOnExit before std::exit, so exit handlers run after it.
 */
#include "sensorlog/early_stop.h"

#include <cstdlib>

#include "base/exit_status.h"
#include "core/sensor.h"

void EndOnStop() {
  ReleaseGateOnExit();
  std::exit(EXIT_DONE);
}
