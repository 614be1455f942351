// The counting loop on the simulated PC with the real clock: the cost of one pass against a bare
// loop that only makes the same two clock reads, the length of the counted window, and the
// shortest pulse the loop still counts.
//
// The counting loop itself is measured (CountPulsesByLoop, whatever the port's way); its reads
// are counted through the provider's read observer.
// The pass and the bare loop are both timed in the thread's processor time, so time the process
// spends waiting for a processor on a busy machine counts on neither side.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/hw.h"
#include "core/sensor.h"
#include "pc/clock.h"
#include "pc_facts/pc_io_map.h"
#include "providers/provider.h"
#include "providers/sim/sim_control.h"

namespace {

constexpr uint16_t COM1 = COM_BASES[0];

struct Reads {
  bool stamp_timer_reads = false;  // costs a clock read per pass: only for the window
  uint64_t status_reads = 0;
  uint64_t first_status_ns = 0;  // the reference sample, right after the synchronising reload
  uint64_t last_timer_ns = 0;    // the read that saw the twentieth reload
} reads;

void CountReads(uint16_t port, uint8_t /*value*/) {
  if (port == PIT_CHANNEL0_PORT) {
    if (reads.stamp_timer_reads) reads.last_timer_ns = sim::MachineNow();
  } else if (reads.status_reads++ == 0) {
    reads.first_status_ns = sim::MachineNow();
  }
}

double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Count {
  int16_t pulses;
  uint64_t passes;
  double seconds;  // processor time of the whole count
};

// One count of the temperature input of COM1, right after StartGate.
Count CountOnce() {
  StartGate();
  reads.status_reads = 0;
  const double before = ThreadSeconds();
  const int16_t pulses = CountPulsesByLoop(DSR_CHANNEL);
  const double seconds = ThreadSeconds() - before;
  StopGate();
  return {pulses, reads.status_reads - 1, seconds};
}

void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(PortAccessTime());
    benchmark::DoNotOptimize(PortAccessTime());
  }
}
// Processor time, as the pass is timed.
BENCHMARK(BM_BareLoop);

// The time of one pass: the count's processor time over the passes made in it (the 2.36 ms of
// synchronising after StartGate, a fifth of a per cent, are charged to the passes).
void BM_CountingLoopPass(benchmark::State& state) {
  sim::ConfigureBoxes("dsr=1200 cts=10");
  for (auto _ : state) {
    const Count count = CountOnce();
    state.SetIterationTime(count.seconds / static_cast<double>(count.passes));
    state.counters["pulses"] = count.pulses;
  }
}
BENCHMARK(BM_CountingLoopPass)->UseManualTime()->Iterations(5);

// From the reference sample to the read that ends the count.
void BM_CountedWindow(benchmark::State& state) {
  sim::ConfigureBoxes("dsr=1200 cts=10");
  reads.stamp_timer_reads = true;
  double worst_us = 0;
  for (auto _ : state) {
    CountOnce();
    const double window_s = static_cast<double>(reads.last_timer_ns - reads.first_status_ns) * 1e-9;
    worst_us = std::max(worst_us, std::abs(window_s - GATE_WINDOW_S) * 1e6);
  }
  reads.stamp_timer_reads = false;
  state.counters["worst_error_us"] = worst_us;
}
BENCHMARK(BM_CountedWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

// The share of a train of pulses of the given width, one every 40 us, that a count sees. The best
// of three, since a pass that the operating system interrupts can lose a pulse of any width.
double CountedShare(uint64_t width_ns) {
  constexpr uint64_t SPACING_NS = 40'000;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const uint64_t start = sim::MachineNow() + 1'000'000;
    std::vector<uint64_t> toggles;
    for (uint64_t t = start; t < start + 1'100'000'000; t += SPACING_NS) {
      toggles.push_back(t);
      toggles.push_back(t + width_ns);
    }
    sim::DriveInput(COM1, sim::Input::kDsr, sim::Toggles{false, toggles});
    best = std::max(best, CountOnce().pulses / (GATE_WINDOW_S * 1e9 / SPACING_NS));
  }
  sim::DriveInput(COM1, sim::Input::kDsr, sim::Level{false});
  return best;
}

// The narrowest width counted as well as pulses of 20 us are.
void BM_ShortestCountedPulse(benchmark::State& state) {
  for (auto _ : state) {
    const double long_share = CountedShare(20'000);
    uint64_t shortest = 0;
    for (const uint64_t width : {200, 150, 120, 100, 80, 60, 40}) {
      if (CountedShare(width) < long_share - 0.01) break;
      shortest = width;
    }
    state.counters["shortest_ns"] = static_cast<double>(shortest);
  }
}
BENCHMARK(BM_ShortestCountedPulse)->Iterations(1)->Unit(benchmark::kMillisecond);

// Keeps what the benchmarks found, for the summary after the usual table.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string& name = run.run_name.function_name;
      // A manual time (the pass's) is reported as real time; the bare loop's processor time is
      // kept beside it.
      found[name] = run.GetAdjustedRealTime();
      found[name + ".cpu"] = run.GetAdjustedCPUTime();
      for (const auto& [counter, value] : run.counters) found[name + "." + counter] = value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> found;
};

}  // namespace

int main(int argc, char** argv) {
  InstallProvider();
  ComBase = COM1;
  ObservePortReads(CountReads);
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& found = reporter.found;
  if (found.count("BM_BareLoop") && found.count("BM_CountingLoopPass")) {
    const double bare = found.at("BM_BareLoop.cpu");
    const double pass = found.at("BM_CountingLoopPass");
    std::printf(
        "pass of the counting loop: %.1f ns; bare loop of two clock reads: %.1f ns (processor "
        "time); "
        "ratio %.2f (goal: 1.3 at most)\n",
        pass, bare, pass / bare);
  }
  if (found.count("BM_CountedWindow.worst_error_us")) {
    std::printf("counted window: %.6f s, measured within %.2f us (goal: 50 us at most)\n",
                GATE_WINDOW_S, found.at("BM_CountedWindow.worst_error_us"));
  }
  if (found.count("BM_ShortestCountedPulse.shortest_ns")) {
    std::printf("shortest pulse still counted: %.0f ns\n",
                found.at("BM_ShortestCountedPulse.shortest_ns"));
  }
  return 0;
}
