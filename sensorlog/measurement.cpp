#include "sensorlog/measurement.h"

#include <cstdio>

#include "base/stop_requests.h"
#include "core/count_report.h"
#include "core/counting.h"
#include "core/sensor.h"
#include "record/record_time.h"

namespace {

void SayNewCaveat(const std::string& caveat) {
  static std::string said;
  if (caveat != said && !caveat.empty()) std::fprintf(stderr, "sensorlog: %s\n", caveat.c_str());
  said = caveat;
}

// The counts found so far to be possibly wrong, by either way of counting: a record is doubtful
// when this grows while it is measured.
uint64_t RecordDoubts() { return CurrentCountDoubts().findings; }

// The record's gates one after the other, until it has wanted, a stop is requested or the
// counters fail; none on the loop way.
void CountGatesThroughInterval(uint32_t wanted, RecordGates& gates) {
  if (!BeginGateChain()) return;
  PulsePair pair{};
  while (CountChainedGate(pair)) {
    AddGate(gates, pair.dsr, pair.cts);
    if (gates.gates == wanted || StopRequested()) return;
    StartGate();
  }
}

}  // namespace

Reading MeasureRecord(const ScheduleClock& clock, const std::string& port, int64_t interval_ns) {
  const uint64_t doubts_before = RecordDoubts();
  StartGate();
  const int64_t started = clock.now_ns();
  RecordGates gates;
  CountGatesThroughInterval(GatesOfRecord(started, interval_ns), gates);
  if (gates.gates == 0) {
    const PulsePair pair = CountPulsePair();
    AddGate(gates, pair.dsr, pair.cts);
  }
  StopGate();
  SayNewCaveat(CurrentCountDoubts().caveat);
  return MakeReading(started, port, gates,
                     RecordDoubts() > doubts_before ? CountCheck::kDoubtful : CountCheck::kOk);
}

void TallyRecord(RecordTally& tally, const Reading& reading) {
  if (reading.count_check != CountCheck::kDoubtful) return;
  const uint64_t n = ++tally.doubtful_records;
  if ((n & (n - 1)) != 0) return;
  std::fprintf(stderr,
               "sensorlog: the counts of the record of %s may be wrong (count_check doubtful); "
               "%llu record%s so far.\n",
               UtcTimeText(reading.time_ns).c_str(), static_cast<unsigned long long>(n),
               n == 1 ? "" : "s");
}
