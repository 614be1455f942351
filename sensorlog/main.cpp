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
#include "sensorlog/mqtt/mqtt_spool.h"
#include "sensorlog/options.h"
#include "sensorlog/output_files.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_output.h"
#include "sensorlog/record_sink.h"
#include "sensorlog/schedule.h"
#include "sensorlog/simulated_days.h"

namespace {

// The one place where a finished record goes to the run's sinks, to each in their order. False
// when a stop request came while it went out.
bool DeliverRecord(const std::vector<std::unique_ptr<RecordSink>>& sinks, const Reading& reading,
                   RecordTally& tally) {
  bool whole = true;
  for (const std::unique_ptr<RecordSink>& sink : sinks) whole = sink->Take(reading, tally) && whole;
  return whole;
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
  // Before the port is touched: a build that cannot simulate the days ends here.
  const ScheduleClock clock =
      options.simulate_days > 0 ? SimulatedDaysClock(options.simulate_days) : WallClock();
  // Two outputs that are one file, under whatever names, at the first record's time, or an output
  // that would write the calibration or the MQTT spool: refused before the port is touched.
  const int64_t first_record_ns = NextSlot(clock.now_ns(), options.interval_ns);
  OutputFiles files;
  for (const OutputChoice& output : options.outputs) {
    files.Add(output.format, output.pattern, first_record_ns);
  }
  files.Keep("the calibration", options.calibration);
  if (options.mqtt && !options.mqtt->spool_folder.empty()) {
    files.Keep("the MQTT spool",
               SpoolPath(options.mqtt->spool_folder, options.mqtt->station, options.port));
  }
  files.RefuseShared();
  ComBase = options.com_base;
  ResetPortLines();
  LoadCalibrationFrom(options.calibration.c_str());
  // The broker first: it takes each record into its queue at once, the file then.
  std::vector<std::unique_ptr<RecordSink>> sinks;
  if (options.mqtt) sinks.push_back(StartMqttSink(*options.mqtt, options.port));
  // A run of one output ends on its failure; in a run of several the others go on while a file
  // fails. Standard output that fails (a closed pipe) does not come back: the run ends.
  const bool several = options.outputs.size() + (options.mqtt ? 1 : 0) > 1;
  RecordTally tally{.interval_ns = options.interval_ns};
  for (size_t i = 0; i < options.outputs.size(); ++i) {
    const OutputChoice& output = options.outputs[i];
    const OnOutputFailure on_failure =
        several && !output.pattern.empty() ? OnOutputFailure::kGoOn : OnOutputFailure::kEnd;
    sinks.push_back(OpenRecordSink(output.format, output.pattern, options.port, first_record_ns,
                                   on_failure, files, i));
    tally.output_failures[output.format] = 0;
  }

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
