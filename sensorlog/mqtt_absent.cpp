// sensorlog built without libmosquitto: no MQTT output. Its options refuse --mqtt, so the
// client below is never started.
#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"
#include "sensorlog/mqtt_client.h"

bool MqttInBuild() { return false; }

MqttClient* StartMqtt(const MqttSettings& /*settings*/, std::string_view /*port*/) {
  std::fputs("sensorlog: this build has no MQTT output (libmosquitto was missing)\n", stderr);
  std::exit(EXIT_USAGE);
}

void PublishReading(MqttClient& /*client*/, const Reading& /*reading*/) {}

int StopMqtt(MqttClient* /*client*/) { return EXIT_DONE; }
