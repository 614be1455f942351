/*
 * Sends each count of the chosen port to the sampling loop or to the driver's counters. One
 * PortCounter is kept for the current ComBase, and the functions here share it, so its tally and
 * the way it chose last from call to call.
 */
#include "core/counting.h"

#include <optional>

#include "core/sensor.h"

namespace {

std::optional<PortCounter> counter;

}  // namespace

PortCounter& CounterOfPort() {
  // A change of ComBase destroys the old counter along with its tally.
  if (!counter || counter->com_base() != ComBase) counter.emplace(ComBase, CountingChoiceInForce());
  return *counter;
}

CountingWay CountingWayOfPort() { return CounterOfPort().Way(); }

int16_t CountPulses(uint8_t channel) {
  PortCounter& port = CounterOfPort();
  if (port.Way() != CountingWay::kDriver) return CountPulsesByLoop(channel);
  const bool dsr = channel == DSR_CHANNEL;
  const PortCounter::Rises rises = port.CountByDriver(GateStartNs(), dsr, !dsr);
  return CappedCount(dsr ? rises.dsr : rises.cts);
}

PulsePair CountPulsePair() {
  PortCounter& port = CounterOfPort();
  if (port.Way() == CountingWay::kDriver) {
    const PortCounter::Rises rises = port.CountByDriver(GateStartNs(), true, true);
    return {CappedCount(rises.dsr), CappedCount(rises.cts), true};
  }
  const int16_t dsr = CountPulsesByLoop(DSR_CHANNEL);
  return {dsr, CountPulsesByLoop(CTS_CHANNEL), false};
}

bool ReadRiseCounts(RiseCounts& counts) { return CounterOfPort().ReadRiseCounts(counts); }

bool BeginGateChain() { return CounterOfPort().BeginGateChain(GateStartNs()); }

bool CountChainedGate(PulsePair& counts) { return CounterOfPort().CountChainedGate(counts); }

// Does not go through CounterOfPort, so asking for the tally never creates a counter.
DriverCountTally DriverCountsSoFar() { return counter ? counter->Tally() : DriverCountTally{}; }

void UseCountingChoice(CountingChoice choice) {
  SetCountingChoice(choice);
  // The counter took its choice when it was made; dropping it lets the next use make one with the
  // new choice.
  counter.reset();
}
