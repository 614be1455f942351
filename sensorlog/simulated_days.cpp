/*
 * Builds a ScheduleClock on the provider's fast clock: its time is the start plus what that clock
 * has counted since, and a sleep advances the clock instead of waiting.
 */
#include "sensorlog/simulated_days.h"

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "base/stop_requests.h"
#include "providers/provider.h"

ScheduleClock SimulatedDaysClock(uint32_t days) {
  const int64_t start_ns = WallClock().now_ns() - int64_t{days} * 86'400'000'000'000;
  const FastClock* fast = TheProvider().fast_clock;
  if (fast == nullptr) {
    std::fprintf(stderr,
                 "sensorlog: --simulate-days needs a simulator build; this one measures real "
                 "serial ports in real time\n");
    std::exit(EXIT_USAGE);
  }
  fast->start(start_ns);
  const uint64_t clock_start_ns = fast->now_ns();
  return {[=] { return start_ns + static_cast<int64_t>(fast->now_ns() - clock_start_ns); },
          [=](int64_t ns) {
            // The clock moves on before the stop is looked for, so false can follow a sleep
            // already advanced.
            fast->advance_ns(static_cast<uint64_t>(ns));
            return !StopRequested();
          }};
}
