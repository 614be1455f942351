// The processor time of a record on the simulated PC with the real clock: one measured through
// an interval of gates by the driver's counters, against one measurement by the sampling loop.
// Both sides are timed by the same rule in the same run, the thread's processor time, so a busy
// machine slows neither side alone; the wall time of each is shown beside it.
//
//   record_cpu_bench [GATES]   (default 10)
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "core/counting.h"
#include "core/sensor.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"

namespace {

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Cost {
  double processor_s;
  double wall_s;
  unsigned gates;
};

template <typename Measure>
Cost Timed(Measure measure) {
  const double processor = Seconds(CLOCK_THREAD_CPUTIME_ID);
  const double wall = Seconds(CLOCK_MONOTONIC);
  const unsigned gates = measure();
  return {Seconds(CLOCK_THREAD_CPUTIME_ID) - processor, Seconds(CLOCK_MONOTONIC) - wall, gates};
}

// As sensorlog measures a record through its interval: a StartGate for each gate.
unsigned ChainedRecord(unsigned wanted) {
  unsigned gates = 0;
  StartGate();
  if (BeginGateChain()) {
    PulsePair pair{};
    while (CountChainedGate(pair) && ++gates < wanted) StartGate();
  }
  StopGate();
  return gates;
}

unsigned LoopRecord() {
  StartGate();
  CountPulsePair();
  StopGate();
  return 1;
}

void Show(const char* way, const Cost& cost) {
  std::printf("%-34s %3u gate%s  processor %9.3f ms (%8.3f ms a gate)  wall %7.3f s\n", way,
              cost.gates, cost.gates == 1 ? " " : "s", cost.processor_s * 1e3,
              cost.processor_s * 1e3 / cost.gates, cost.wall_s);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned gates = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10;
  if (gates == 0) {
    std::fprintf(stderr, "usage: record_cpu_bench [GATES]   (GATES at least 1)\n");
    return EXIT_USAGE;
  }
  InstallProvider();
  ComBase = COM_BASES[0];
  UseCountingChoice(CountingChoice::kDriver);
  const Cost chained = Timed([&] { return ChainedRecord(gates); });
  UseCountingChoice(CountingChoice::kLoop);
  const Cost loop = Timed(LoopRecord);
  Show("through the interval (counters)", chained);
  Show("one measurement (sampling loop)", loop);
  std::printf("processor time of the chained record / the loop's one measurement: %.4f\n",
              chained.processor_s / loop.processor_s);
  return chained.gates == gates ? 0 : 1;
}
