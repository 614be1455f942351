/*
 * Releases the gate first, then exits with the caller's status.
 */
#include "sensorlog/early_stop.h"

#include <cstdlib>

#include "core/sensor.h"

void EndOnStop(int status) {
  ReleaseGateOnExit();
  std::exit(status);
}
