// The measuring core's host for tools without a screen (benchmarks, port checks): a failure is
// its explanation on standard error and its code as exit status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "core/sensor.h"

void EndOnFailure(uint8_t code, std::string_view explanation) {
  ReleaseGateOnExit();
  if (explanation.empty()) {
    std::fprintf(stderr, "%s: failed with code %u\n", program_invocation_short_name, code);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(explanation.size()), explanation.data());
  }
  std::exit(code);
}

// Such a tool reads no file that could keep it waiting.
void AwaitInput(int /*fd*/) {}
