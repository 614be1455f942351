/*
 * Calls ReleaseGateOnExit before std::exit, which does not return here.
 */
#include "sensorlog/stop_signals.h"

#include <cstdlib>

#include "core/sensor.h"

void EndOnStop() {
  ReleaseGateOnExit();
  std::exit(0);
}
