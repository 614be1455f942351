// The host's operations, and the plain host that a program has until it hands the core its own:
// a failure is its explanation on standard error and its code as exit status; a read waits for
// itself, as a tool without a screen reads no file that could keep it waiting.
#include "core/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/sensor.h"

namespace {

[[noreturn]] void EndPlainly(uint8_t code, std::string_view explanation) {
  ReleaseGateOnExit();
  if (explanation.empty()) {
    std::fprintf(stderr, "%s: failed with code %u\n", program_invocation_short_name, code);
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(explanation.size()), explanation.data());
  }
  std::exit(code);
}

void AwaitNothing(int /*fd*/) {}

constexpr HostOps PLAIN_HOST = {EndPlainly, AwaitNothing};
const HostOps* host = &PLAIN_HOST;

}  // namespace

void UseHost(const HostOps& ops) { host = &ops; }

void EndOnFailure(uint8_t code, std::string_view explanation) {
  host->end_on_failure(code, explanation);
  std::abort();  // no host's end comes back
}

void AwaitInput(int fd) { host->await_input(fd); }
