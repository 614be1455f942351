// One CSV file read as a stream of its records, block by block: only the records of the last
// block read wait to be taken.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sensorreport/csv_reader.h"
#include "sensorreport/record.h"

enum class ReadEnd { kRecord, kEnded, kCannotRead, kNotCsv, kStopped };

// Where the reading of a file ended, to read on from there when the file has grown: the bytes
// read (up to a line's end) and the stream's counts of lines and skipped rows.
struct ReadPosition {
  off_t offset = 0;
  uint64_t line = 0;
  uint64_t skipped = 0;
  std::array<uint64_t, SKIP_REASONS> skipped_for{};
  std::vector<SkippedLine> first_skipped;
  off_t read_from = 0;
  uint64_t lines_before = 0;
};

struct ReadResult {
  ReadEnd end = ReadEnd::kRecord;
  int error = 0;  // kCannotRead: the system's errno, said by ErrorText
};
std::string ErrorText(const ReadResult& result);

struct CsvFile {
  std::string path;
  int fd = -1;
  bool regular = false;  // a plain file, which can be read again from its start
  CsvStream stream;
  size_t next = 0;  // the first of stream.records (of the last block read) not yet taken
  std::vector<char> block;
  bool at_end = false;
  // Where the reading began after the header: 0 from the start, else where SeekToTime put it
  // (the lines of stream are then counted from there).
  off_t read_from = 0;
  uint64_t lines_before = 0;      // the lines of stream that came before read_from
  bool skip_to_line_end = false;  // the reading begins inside a line
  off_t offset = 0;               // the bytes of the file read so far
  bool torn = false;              // its last line had no line end
};

// Opens path; kRecord when it is open (a file that cannot be opened gives kCannotRead).
ReadResult OpenCsvFile(CsvFile& file, const std::string& path);
// NextRecord once every record of the block read last is taken: the file read on.
ReadResult RecordOfNextBlock(CsvFile& file, const Record*& record);
// The next record of the file (kRecord), where it was read: valid until the file is read on or
// closed; or the end of the file (kEnded, and then stream.skipped and the rest of its counts say
// what was skipped), or why there is none. Inline while the block read last holds records,
// as every record passes here.
inline ReadResult NextRecord(CsvFile& file, const Record*& record) {
  if (file.next == file.stream.records.size()) return RecordOfNextBlock(file, record);
  record = &file.stream.records[file.next++];
  return {};
}
void CloseCsvFile(CsvFile& file);

// For a plain file whose header has been read: the last record, read from the file's end; false
// when its last bytes hold none.
bool LastRecord(const CsvFile& file, Record& record);
// For a plain file whose header has been read: goes on from about the first record of since_ms
// or later, found by halving the file as its records come in time order, a block of records
// early rather than late; records before it that were read already are dropped. Only for a file
// known to be in order: one that steps back is never summed up in the cache (record_merge.h).
void SeekToTime(CsvFile& file, int64_t since_ms);

// For a file read to its end whose last line ended: where it ended. Nothing for a torn end.
std::optional<ReadPosition> EndPosition(const CsvFile& file);
// For a file just opened: its header read again, then on from where an earlier reading ended
// (as EndPosition gave it), the stream's counts going on from that reading's.
ReadResult ReadOnFrom(CsvFile& file, const ReadPosition& position);
