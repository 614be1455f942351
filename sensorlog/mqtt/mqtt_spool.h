// The records on their way to the broker's records topic, kept on disk so that a restart or a
// crash loses none of them. One file per station and port, an append-only log:
//
//   sensorkit-mqtt-spool 1              the first line
//   r CRC SEQ RECORD                    record number SEQ, to be delivered
//   d CRC SEQ                           record SEQ is delivered (or dropped from the full spool)
//
// CRC is the CRC-32 of what follows it on the line, in eight hex digits: a line that a crash cut
// off, or that the disk damaged, fails its check and is passed over, so the file is always
// readable. Appending keeps the cost of a record to one short write (a record is flushed to the
// disk before it goes out; a delivery mark is not, so a power loss at worst sends a record twice,
// never loses one). The log is rewritten to its live records, a new file renamed over the old,
// when it is opened and when its dead lines outweigh them.
//
// A port has one sensorlog (its device is exclusive), so one spool has one writer.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

struct SpooledRecord {
  uint64_t seq;
  std::string record;  // one line of JSON, without its line end
};

class MqttSpool {
 public:
  // Reads the spool at path, a missing file being an empty one, keeps its records that are not
  // yet delivered, oldest first (the oldest beyond capacity dropped), and writes them anew. A
  // regular file there that is not a spool (its first line is not the spool's) is moved aside
  // and a new spool begun. On a failure returns nullptr with why, one line naming the file and
  // what failed; err is the operating system's error number, or 0 for a file that is not a
  // regular file or is in use by another sensorlog.
  static std::unique_ptr<MqttSpool> Open(const std::string& path, size_t capacity, std::string& why,
                                         int& err);
  ~MqttSpool();
  MqttSpool(const MqttSpool&) = delete;
  MqttSpool& operator=(const MqttSpool&) = delete;

  const std::string& path() const { return path_; }
  // The records kept from before, oldest first, for the caller to take once.
  std::deque<SpooledRecord> TakeKept() { return std::move(kept_); }
  // What the reading passed over: damaged lines, and records dropped beyond the capacity.
  uint64_t DamagedLines() const { return damaged_; }
  uint64_t DroppedAtOpen() const { return dropped_at_open_; }
  // Where the file that was not a spool went, and why it was not one ("it is not a spool of
  // ..."); both empty when the file was a spool.
  const std::string& MovedAsideTo() const { return moved_aside_to_; }
  const std::string& MovedAsideBecause() const { return moved_aside_because_; }
  // The number for the next record: one beyond every number in the file.
  uint64_t NextSeq() const { return next_seq_; }

  // Each returns 0, or the error number of a write that failed (then the file holds what it held
  // before, at most with a line that fails its check).
  int Append(const SpooledRecord& record);
  int MarkDone(uint64_t seq);
  // Whether the lines of delivered records outweigh the live ones, so that Compact is worth its
  // cost.
  bool WorthCompacting() const;
  // Replaces the log with live, the records appended and not yet marked done, oldest first.
  int Compact(const std::deque<SpooledRecord>& live);

 private:
  explicit MqttSpool(std::string path) : path_(std::move(path)) {}
  int AppendLine(std::string_view line, bool flush);

  std::string path_;
  int fd_ = -1;
  uint64_t file_bytes_ = 0;
  uint64_t lines_ = 0;  // of records and marks
  uint64_t live_ = 0;   // records not marked done
  std::deque<SpooledRecord> kept_;
  uint64_t damaged_ = 0;
  uint64_t dropped_at_open_ = 0;
  std::string moved_aside_to_;
  std::string moved_aside_because_;
  uint64_t next_seq_ = 1;
};

// The spool's file for a station's port in folder: "mqtt-STATION-PORT.spool", a name that no
// reader of the port's record files ("COM1*") takes for one of them.
std::string SpoolPath(std::string_view folder, std::string_view station, std::string_view port);
