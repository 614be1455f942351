// sensorlog built without libmosquitto: no MQTT output. Its options refuse --mqtt, so the sink
// below is never started.
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "sensorlog/mqtt/mqtt_sink.h"

bool MqttInBuild() { return false; }

std::unique_ptr<RecordSink> StartMqttSink(const MqttSettings& /*settings*/,
                                          std::string_view /*port*/) {
  std::fputs("sensorlog: this build has no MQTT output (libmosquitto was missing)\n", stderr);
  std::exit(EXIT_USAGE);
}
