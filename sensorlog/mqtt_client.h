// sensorlog's MQTT output: a client of the broker that runs in a thread of its own, so that
// measuring never waits on the network. Records go into a bounded queue and out to the broker in
// order, QoS 1 and retained, whenever it is there; each loss and return of the broker is one line
// on standard error.
#pragma once

#include <cstdint>
#include <string_view>

#include "sensorlog/mqtt_settings.h"
#include "sensorlog/reading.h"

// Whether this build has the MQTT output (it needs libmosquitto).
bool MqttInBuild();

struct MqttClient;

// Connects and waits up to 10 s for the broker's answer, so that a refused login or certificate
// ends the program (one line on standard error, the status above) before anything is measured;
// a broker that is away is tried again, backing off from 1 s to 60 s. A stop signal during the
// wait ends the program with status 0.
MqttClient* StartMqtt(const MqttSettings& settings, std::string_view port);

// Queues the reading's state message; never waits. A broker that refuses the login later asks
// the program to stop after the record under way.
void PublishReading(MqttClient& client, const Reading& reading);

// Publishes "offline", gives the broker up to 5 s to take what is still queued, disconnects and
// says on standard error how many records did not go out. Returns the exit status: 0, or one of
// the statuses above when the broker's refusal stopped the program.
int StopMqtt(MqttClient* client);
