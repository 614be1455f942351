// sensorlog's MQTT output: a client of the broker that runs in a thread of its own, so that
// measuring never waits on the network. Records go into a bounded queue and out to the broker in
// order, QoS 1 and retained, whenever it is there; each loss and return of the broker is one line
// on standard error.
#pragma once

#include <memory>
#include <string_view>

#include "sensorlog/mqtt/mqtt_settings.h"
#include "sensorlog/record_sink.h"

// Whether this build has the MQTT output (it needs libmosquitto).
bool MqttInBuild();

// Connects and waits up to 10 s for the broker's answer, so that a refused login or certificate
// ends the program (one line on standard error, its exit status) before anything is measured; a
// broker that is away is tried again, backing off from 1 s to 60 s. A stop signal during the wait
// ends the program with status 0.
//
// The sink queues each record's state message and never waits; a broker that refuses the login
// later asks the program to stop after the record under way. Its Finish publishes "offline",
// gives the broker up to 5 s, the disconnect included, to take what is still queued, and says on
// standard error how many records did not go out and how many of them the spool keeps; its status
// is that of the broker's refusal, if one stopped the program, or 122 for records lost.
std::unique_ptr<RecordSink> StartMqttSink(const MqttSettings& settings, std::string_view port);
