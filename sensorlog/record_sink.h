// Where sensorlog's finished records go: a file or standard output, a broker. Each record of the
// run is handed to every sink in turn, as it is measured; a sink never keeps the measuring
// waiting on a slow peer.
#pragma once

#include "sensorlog/reading.h"
#include "sensorlog/record_format.h"

class RecordSink {
 public:
  virtual ~RecordSink() = default;
  RecordSink() = default;
  RecordSink(const RecordSink&) = delete;
  RecordSink& operator=(const RecordSink&) = delete;

  // Takes the record, tally counting it already; a sink counts its own failures into tally. False
  // when a stop request cut it short.
  virtual bool Take(const Reading& reading, RecordTally& tally) = 0;
  // The run's end: what waits still goes out where it can. The exit status that the sink asks
  // for, 0 when it has nothing to say.
  virtual int Finish() = 0;
};
