// Where sensorlog's records go: appended to standard output or a file (CSV, JSON lines), or a
// file replaced whole with each record (Prometheus), so that a reader never sees a part of one.
// The file's name may hold strftime fields (sensorlog/output_path.h); a file is followed as
// tail -F follows it, so renamed, removed and truncated files are survived.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "record/record_schema.h"
#include "sensorlog/output_files.h"
#include "sensorlog/record_format.h"
#include "sensorlog/record_sink.h"

struct RecordOutput {
  RecordFormat format;
  std::string pattern;  // --output as given; empty: standard output
  std::string path;     // the file that the records go to now
  int fd;               // the appended file or standard output; -1 for a replaced file
  off_t size_after;     // an appended file's size after the last record went in
  // The columns that a CSV file's header names and its records carry: all of today's, or those
  // of the earlier header that a file begun by an older sensorlog has.
  std::size_t columns = COLUMNS.size();
  // The run's outputs, of which this is number: no two of them write one file. None for an
  // output alone.
  OutputFiles* files = nullptr;
  std::size_t number = 0;
  // Standard output's reader has gone (a pipe's, as head's after its lines): the run ends as on
  // a stop, without a line, with the status of a closed pipe.
  bool reader_gone = false;
};

// Opens the output for the time now_ns, or for a replaced file checks that its folder takes a new
// file. The CSV header goes to standard output and to a file that is new or empty. A CSV file
// that begins with an earlier header of this program takes its records in that header's columns
// (said once on standard error: today's begin with the next file); one that begins with any other
// header is refused. A file whose last line has no line end (a write cut short by a crash or a
// power loss) gets one, said once on standard error, so that the records begin on a line of
// their own. A failure ends the program with a message that names the file and the code of the
// operating system's error (3 for a folder that is missing); standard output whose reader has
// gone ends it without one, with status 32.
RecordOutput OpenRecordOutput(RecordFormat format, const std::string& pattern, int64_t now_ns);

// Writes one whole record measured at time_ns with a single write. First the output's name is
// looked at again: when its fields give another name, or the name is now another file or none,
// the record goes to the file of that name (created where missing, and refused with status 2
// where another output of the run writes that file); a CSV file that is empty, as
// a truncated one is, gets its header in front of the record. Sensorlogs that append to one file
// take turns, so it gets one header and whole records.
//
// False when a stop request cut the write short before the record went out (then nothing of it
// is there), or standard output's reader has gone (reader_gone, a stop requested); a failure ends
// the program with a message and the code of the error (101 for a full disk), and leaves an
// appended file as it was before the record.
bool WriteRecord(RecordOutput& output, int64_t time_ns, std::string_view record);

// How a record that the output fails to take is handled.
struct WriteOutcome {
  bool written;         // false: a stop request cut it short, or the failure below
  uint8_t status;       // 0, or the status that the failure would end the program with
  std::string failure;  // its line
};
// WriteRecord's record without the end of the program on a failure: the output is opened again
// at the next record where it must be.
WriteOutcome TryWriteRecord(RecordOutput& output, int64_t time_ns, std::string_view record);

// What a sink does when its output fails while the run records: ends the program as WriteRecord
// does (the run's one output), or says so on standard error once for each failure, counts the
// records it missed in the tally's output_failures and tries again at the next record, so that
// the run's other outputs go on.
enum class OnOutputFailure { kEnd, kGoOn };

// The output opened as OpenRecordOutput opens it, as a sink that writes each record of port in
// the output's format, as output number of the run's files. On a stop, a Prometheus file is left
// with StoppedExposition. Records that an output going on after its failure missed up to the end
// are said at the end; its status is 32 when standard output's reader has gone, else 0.
std::unique_ptr<RecordSink> OpenRecordSink(RecordFormat format, const std::string& pattern,
                                           const std::string& port, int64_t now_ns,
                                           OnOutputFailure on_failure, OutputFiles& files,
                                           std::size_t number);
