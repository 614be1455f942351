#include "core/counting.h"

#include <optional>

#include "core/count_report.h"
#include "core/sensor.h"

namespace {

std::optional<PortCounter> counter;

}  // namespace

PortCounter& CounterOfPort() {
  if (!counter || counter->com_base() != ComBase) counter.emplace(ComBase, CountingChoiceInForce());
  return *counter;
}

CountingWay CountingWayOfPort() { return CounterOfPort().Way(); }

namespace {

int16_t CountOneInput(uint8_t channel) {
  PortCounter& port = CounterOfPort();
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
  if (!CounterOfPort().CountChainedGate(counts)) return false;
  JudgeCountsByCeiling(ComBase, counts.dsr, counts.cts);
  return true;
}

DriverCountTally DriverCountsSoFar() { return counter ? counter->Tally() : DriverCountTally{}; }

void UseCountingChoice(CountingChoice choice) {
  SetCountingChoice(choice);
  counter.reset();
}
