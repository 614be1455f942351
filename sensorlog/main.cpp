// sensorlog: the temperature and the wind speed measured as station measures them, a record per
// interval, on standard output or into a file, and to an MQTT broker, without a terminal.
#include "core/calibration.h"
#include "core/count_report.h"
#include "core/sensor.h"
#include "core/standard_streams.h"
#include "providers/provider.h"
#include "sensorlog/host.h"
#include "sensorlog/measurement.h"
#include "sensorlog/mqtt_client.h"
#include "sensorlog/options.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_output.h"
#include "sensorlog/schedule.h"
#include "sensorlog/stop_signals.h"

namespace {

// The one place where a finished record goes to the run's outputs: the broker, where there is
// one, takes it into its queue at once; the file then. False when a stop request came while it
// went out.
bool DeliverRecord(RecordOutput& file, MqttClient* mqtt, const Reading& reading,
                   const RecordTally& tally) {
  if (mqtt != nullptr) PublishReading(*mqtt, reading);
  return WriteRecord(file, reading.time_ns, FormatRecord(file.format, reading, tally));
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
  MqttClient* mqtt = options.mqtt ? StartMqtt(*options.mqtt, options.port) : nullptr;
  RecordOutput output = OpenRecordOutput(options.format, options.output, clock.now_ns());

  RecordTally tally;
  for (uint64_t records = 0; options.count == 0 || records < options.count; ++records) {
    if (StopRequested() || !SleepUntilNextSlot(options.interval_ns, clock)) break;
    // A stop that comes from here on ends the program after this record, cut short at its gate
    // under way when it is measured through the interval.
    const Reading reading = MeasureRecord(clock, options.port, options.interval_ns);
    TallyRecord(tally, reading);
    if (!DeliverRecord(output, mqtt, reading, tally)) break;
  }

  StopGate();
  ResetPortLines();
  return mqtt != nullptr ? StopMqtt(mqtt) : 0;
}
