// The measuring core's host in sensorlog, which has no terminal: a failure is one line on
// standard error and its code as exit status; a wait for input ends on a stop signal.
#include "sensorlog/host.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>

#include "base/stop_requests.h"
#include "core/host.h"
#include "core/sensor.h"
#include "sensorlog/early_stop.h"

namespace {

[[noreturn]] void EndOnCoreFailure(uint8_t code, std::string_view explanation) {
  ReleaseGateOnExit();
  if (explanation.empty()) {
    std::fprintf(stderr, "sensorlog: failed with code %u\n", code);
  } else {
    std::fprintf(stderr, "sensorlog: %.*s\n", static_cast<int>(explanation.size()),
                 explanation.data());
  }
  std::exit(code);
}

void AwaitCoreInput(int fd) {
  if (WaitFor(fd, POLLIN, -1) == WaitEnd::kStopped) EndOnStop();
}

constexpr HostOps SENSORLOG_HOST = {EndOnCoreFailure, AwaitCoreInput};

}  // namespace

void UseSensorlogHost() { UseHost(SENSORLOG_HOST); }
