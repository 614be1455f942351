// What the page shows of one port, gathered as its records stream past in the order of time: the
// latest record, the last 24 hours as recorded, and the summaries of hours, days and everything
// read. Nothing grows with the number of records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensorreport/decimation.h"
#include "sensorreport/record.h"
#include "sensorreport/record_spacing.h"
#include "sensorreport/summaries.h"

struct PortLines {
  DecimatedLine temperature;
  DecimatedLine wind;
  DecimatedLine gust;
};

struct PortReport {
  std::vector<std::string> files;  // those its records came from, in the order they came
  std::optional<Record> latest;    // the record with the latest time
  uint64_t records = 0;
  RecordSpacing spacing;
  PortLines day;  // the last 24 hours
  Summaries summaries;
};

// file: the first file of the port, or the name that gave no records.
PortReport MakePortReport(std::string file);
// recent: the record lies within RECENT_PAST_MS of the port's latest record; an older one counts
// only in what goes over every record (the count, the spacing, the latest), as the rest keeps
// nothing that old.
void AddToReport(PortReport& report, const Record& record, bool recent);
// The window cut to the 24 hours up to the latest record.
void EndReport(PortReport& report);

// The interval the records were made at, as far as they tell: the typical spacing of the records
// before the latest (whose time is the one in question when a clock was set wrong), or the
// recorder's default of a minute while there are too few of them.
int64_t RecordInterval(const PortReport& report);
// The recorder seems to have stopped: the latest record is older than three intervals.
bool RecorderStopped(const PortReport& report, int64_t now_ms);
// The latest record lies more than an interval after now: a clock is set wrong, the recorder's
// or this computer's.
bool RecordInFuture(const PortReport& report, int64_t now_ms);

constexpr int64_t HOUR_MS = 3'600'000;
constexpr int64_t DAY_MS = 24 * HOUR_MS;

// The longest past before a port's latest record that a part of the report shows: the 400 local
// days that the day summaries keep, a day more for the zone's offset and the spacing of the
// first records, and a day more again so that whether the first day kept starts a line anew (no
// value for longer than a day) is told by the values before it. Where the figures over all
// records come from the summary cache, only records this recent, or newer than the cache, are
// read (sensorreport/record_merge.h); older records count only in the figures over all records.
// A part that shows more must widen it.
constexpr int64_t RECENT_PAST_MS = 403 * DAY_MS;
