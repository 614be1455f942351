// sensorlog: the temperature and the wind speed measured as station measures them, one record
// per measurement, on standard output or into a file, without a terminal.
#include "core/calibration.h"
#include "core/sensor.h"
#include "providers/provider.h"
#include "sensorlog/mqtt_client.h"
#include "sensorlog/options.h"
#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_output.h"
#include "sensorlog/schedule.h"
#include "sensorlog/standard_descriptors.h"
#include "sensorlog/stop_signals.h"

int main(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  const Options options = ParseOptions(argc, argv);
  CheckHardwareSettings();
  CatchStopSignals();
  ComBase = options.com_base;
  ResetPortLines();
  LoadCalibrationFrom(options.calibration.c_str());
  MqttClient* mqtt = options.mqtt ? StartMqtt(*options.mqtt, options.port) : nullptr;
  const RecordOutput output = OpenRecordOutput(options.format, options.output);

  const ScheduleClock clock = WallClock();
  for (uint64_t records = 0; options.count == 0 || records < options.count; ++records) {
    if (StopRequested() || !SleepUntilNextSlot(options.interval_ns, clock)) break;
    // A stop that comes from here on ends the program after this record.
    StartGate();
    const int64_t started = clock.now_ns();
    const int16_t dsr_count = CountPulses(DSR_CHANNEL);
    const int16_t cts_count = CountPulses(CTS_CHANNEL);
    StopGate();
    const Reading reading = MakeReading(started, options.port, dsr_count, cts_count);
    if (mqtt != nullptr) PublishReading(*mqtt, reading);
    if (!WriteRecord(output, FormatRecord(options.format, reading))) break;
  }

  StopGate();
  ResetPortLines();
  return mqtt != nullptr ? StopMqtt(mqtt) : 0;
}
