// sensorlog: the temperature and the wind speed measured as station measures them, a record per
// interval, on standard output or into a file, and to an MQTT broker, without a terminal.
#include <memory>
#include <vector>

#include "base/exit_status.h"
#include "base/stop_requests.h"
#include "core/calibration.h"
#include "core/count_report.h"
#include "core/sensor.h"
#include "core/standard_streams.h"
#include "providers/provider.h"
#include "sensorlog/host.h"
#include "sensorlog/measurement.h"
#include "sensorlog/mqtt/mqtt_sink.h"
#include "sensorlog/options.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_output.h"
#include "sensorlog/record_sink.h"
#include "sensorlog/schedule.h"

namespace {

// The one place where a finished record goes to the run's sinks, in their order. False when a stop
// request came while it went out.
bool DeliverRecord(const std::vector<std::unique_ptr<RecordSink>>& sinks, const Reading& reading,
                   const RecordTally& tally) {
  for (const std::unique_ptr<RecordSink>& sink : sinks) {
    if (!sink->Take(reading, tally)) return false;
  }
  return true;
}

// The run's status: the first that a sink asks for, every sink finished.
int FinishSinks(const std::vector<std::unique_ptr<RecordSink>>& sinks) {
  int status = EXIT_DONE;
  for (const std::unique_ptr<RecordSink>& sink : sinks) {
    const int asked = sink->Finish();
    if (status == EXIT_DONE) status = asked;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  ReserveStandardStreams();
  // First of all, so that a stop in the program's first moments ends it as documented.
  CatchStopSignals(0);
  const Options options = ParseOptions(argc, argv);
  NoteStopsFromNowOn();
  CheckHardwareSettings();
  InstallProvider();
  UseSensorlogHost();
  ReportCountsAtEnd();
  ComBase = options.com_base;
  ResetPortLines();
  LoadCalibrationFrom(options.calibration.c_str());
  const ScheduleClock clock = WallClock();
  // The broker first: it takes each record into its queue at once, the file then.
  std::vector<std::unique_ptr<RecordSink>> sinks;
  if (options.mqtt) sinks.push_back(StartMqttSink(*options.mqtt, options.port));
  sinks.push_back(OpenRecordSink(options.format, options.output, clock.now_ns()));

  RecordTally tally;
  for (uint64_t records = 0; options.count == 0 || records < options.count; ++records) {
    if (StopRequested() || !SleepUntilNextSlot(options.interval_ns, clock)) break;
    // A stop that comes from here on ends the program after this record, cut short at its gate
    // under way when it is measured through the interval.
    const Reading reading = MeasureRecord(clock, options.port, options.interval_ns);
    TallyRecord(tally, reading);
    if (!DeliverRecord(sinks, reading, tally)) break;
  }

  StopGate();
  ResetPortLines();
  return FinishSinks(sinks);
}
