/*
 * Sends each count to the counter kept for the address in ComBase and takes the driver's counters
 * or the sampling loop as that counter says. Single counts, pairs and chained gates pass the
 * ceiling judgement before the caller gets them. Driver windows and gate chains take their start
 * from GateStartNs, so the gate must be started first.
 */
#include "core/counting.h"

#include <optional>

#include "core/count_report.h"
#include "core/sensor.h"

namespace {

// A deque, so that a counter stays where it is while later ones are made. Never destroyed: the
// report at the end runs among the exit handlers and static destructors.
std::deque<PortCounter>& counters = *new std::deque<PortCounter>;

}  // namespace

// A returned reference survives the making of further counters, but not UseCountingChoice.
PortCounter& CounterOfPort() {
  for (PortCounter& counter : counters) {
    if (counter.com_base() == ComBase) return counter;
  }
  return counters.emplace_back(ComBase, CountingChoiceInForce());
}

const std::deque<PortCounter>& CountersMade() { return counters; }

CountingWay CountingWayOfPort() { return CounterOfPort().Way(); }

namespace {

int16_t CountOneInput(uint8_t channel) {
  PortCounter& port = CounterOfPort();
  // Asked at each count, because under the auto choice a port can move from the counters to the
  // loop.
  if (port.Way() != CountingWay::kDriver) return CountPulsesByLoop(channel);
  const bool dsr = channel == DSR_CHANNEL;
  const PortCounter::Rises rises = port.CountByDriver(GateStartNs(), dsr, !dsr);
  return CappedCount(dsr ? rises.dsr : rises.cts);
}

PulsePair CountBothInputs() {
  PortCounter& port = CounterOfPort();
  if (port.Way() == CountingWay::kDriver) {
    const PortCounter::Rises rises = port.CountByDriver(GateStartNs(), true, true);
    return {CappedCount(rises.dsr), CappedCount(rises.cts), true};
  }
  const int16_t dsr = CountPulsesByLoop(DSR_CHANNEL);
  return {dsr, CountPulsesByLoop(CTS_CHANNEL), false};
}

}  // namespace

int16_t CountPulses(uint8_t channel) {
  const int16_t count = CountOneInput(channel);
  if (channel == DSR_CHANNEL) {
    JudgeCountsByCeiling(ComBase, count, std::nullopt);
  } else {
    // DSR is passed as nothing, not 0, because a 0 would be judged at its least rate.
    JudgeCountsByCeiling(ComBase, std::nullopt, count);
  }
  return count;
}

PulsePair CountPulsePair() {
  const PulsePair pair = CountBothInputs();
  JudgeCountsByCeiling(ComBase, pair.dsr, pair.cts);
  return pair;
}

bool ReadRiseCounts(RiseCounts& counts) { return CounterOfPort().ReadRiseCounts(counts); }

bool BeginGateChain() { return CounterOfPort().BeginGateChain(GateStartNs()); }

bool CountChainedGate(PulsePair& counts) {
  // A gate that fails leaves the ceiling tally as it was.
  if (!CounterOfPort().CountChainedGate(counts)) return false;
  JudgeCountsByCeiling(ComBase, counts.dsr, counts.cts);
  return true;
}

DriverCountTally DriverCountsSoFar() {
  DriverCountTally sum{0, 0};
  for (const PortCounter& counter : counters) {
    const DriverCountTally tally = counter.Tally();
    sum.counts += tally.counts;
    sum.doubtful += tally.doubtful;
  }
  return sum;
}

void UseCountingChoice(CountingChoice choice) {
  SetCountingChoice(choice);
  // A counter is given its choice when it is made, so the old ones must go for the new choice to
  // be used. The ceiling tally is not reset.
  counters.clear();
}
