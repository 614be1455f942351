#include "sensorlog/measurement.h"

#include <cstdio>

#include "core/sensor.h"
#include "providers/provider.h"

namespace {

void SayNewCaveat(const std::string& caveat) {
  static std::string said;
  if (caveat != said && !caveat.empty()) std::fprintf(stderr, "sensorlog: %s\n", caveat.c_str());
  said = caveat;
}

}  // namespace

Reading MeasureRecord(const ScheduleClock& clock, const std::string& port) {
  const uint64_t findings_before = CurrentCountDoubts().findings;
  StartGate();
  const int64_t started = clock.now_ns();
  const int16_t dsr_count = CountPulses(DSR_CHANNEL);
  const int16_t cts_count = CountPulses(CTS_CHANNEL);
  StopGate();
  const CountDoubts doubts = CurrentCountDoubts();
  SayNewCaveat(doubts.caveat);
  return MakeReading(started, port, dsr_count, cts_count,
                     doubts.findings > findings_before ? CountCheck::kDoubtful : CountCheck::kOk);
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
