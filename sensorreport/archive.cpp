#include "sensorreport/archive.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

namespace {

struct Section {
  size_t name;  // the first name that gave it
  PortReport report;
  size_t last_file;  // the input file of its latest record
};

// A section's records now come from another file, whose name gave records.
void NoteFile(Section& section, std::vector<bool>& gave_records,
              const std::vector<InputFile>& files, size_t file) {
  section.last_file = file;
  gave_records[files[file].name] = true;
  std::vector<std::string>& paths = section.report.files;
  if (std::find(paths.begin(), paths.end(), files[file].path) == paths.end()) {
    paths.push_back(files[file].path);
  }
  section.name = std::min(section.name, files[file].name);
}

PortReport& NewSection(std::vector<Section>& sections, std::vector<bool>& gave_records,
                       const std::vector<InputFile>& files, size_t file) {
  gave_records[files[file].name] = true;
  sections.push_back({files[file].name, MakePortReport(files[file].path), file});
  return sections.back().report;
}

// The section of a record's port; gave_records notes the name of its file. Inline, as every
// record passes here, and most come from the file of the record before: nothing to note then.
[[gnu::always_inline]] inline PortReport& ReportOf(std::vector<Section>& sections,
                                                   std::vector<bool>& gave_records,
                                                   const Record& record,
                                                   const std::vector<InputFile>& files,
                                                   size_t file) {
  for (Section& section : sections) {
    if (section.report.latest && section.report.latest->port == record.port) {
      if (section.last_file != file) NoteFile(section, gave_records, files, file);
      return section.report;
    }
  }
  return NewSection(sections, gave_records, files, file);
}

// The figures of a port in a file's entry, made where missing.
AllTime& FiguresOf(CachedFile& file, const PortName& port) {
  for (auto& [name, all] : file.ports) {
    if (port == name) return all;
  }
  return file.ports.emplace_back(port, AllTime{}).second;
}

// What a reading gathers from the merge, whether it begins with nothing or where the page
// before ended.
struct Reading {
  Reading(const std::vector<InputFile>& input, size_t names)
      : files(input),
        gave_records(names),
        entries(input.size()),
        ended(input.size()),
        checks(input.size()) {}

  const std::vector<InputFile>& files;
  std::vector<Section> sections;
  std::vector<bool> gave_records;
  std::vector<std::pair<size_t, PortName>> passed;  // file, port
  // Each file's entry, as the file stands before it is read, and its figures.
  std::vector<std::optional<CachedFile>> entries;
  std::vector<MergeFile> merged;
  std::vector<std::optional<ReadPosition>> ended;  // where the reading of each file ended
  // The check of each file's first bytes where it is known already: their size, the check.
  std::vector<std::optional<std::pair<uint64_t, uint64_t>>> checks;
  std::vector<SkippedRows> skipped;
  std::vector<MergeResult> left_out;
  // Whether every record came in the order of time, as the next page needs to go on from this
  // one: each at last_ms or later, the first after it when the reading goes on.
  int64_t last_ms = std::numeric_limits<int64_t>::min();
  bool first_after_last = false;
  bool in_order = true;
};

MergeResult Merge(Reading& reading, MergeOrder order) {
  const MergeSinks sinks{
      [&](const Record& record, size_t i, bool recent) {
        reading.in_order =
            reading.in_order && (reading.first_after_last ? record.time_ms > reading.last_ms
                                                          : record.time_ms >= reading.last_ms);
        reading.first_after_last = false;
        reading.last_ms = record.time_ms;
        PortReport& report =
            ReportOf(reading.sections, reading.gave_records, record, reading.files, i);
        AddToReport(report, record, recent);
        if (!reading.merged[i].summed) {
          std::optional<CachedFile>& entry = reading.entries[i];
          if (!entry) entry = CachedFile{};  // a named pipe's, for this page only
          AddToAllTime(FiguresOf(*entry, record.port), record);
        }
      },
      [&](size_t i, const CsvFile& file) {
        if (file.stream.skipped > 0) {
          SkippedRows& skipped = reading.skipped.emplace_back(
              SkippedRows{reading.files[i].path, file.stream.skipped, file.stream.skipped_for,
                          file.stream.first_skipped, static_cast<uint64_t>(file.read_from)});
          for (SkippedLine& line : skipped.first) line.line -= file.lines_before;
        }
        reading.ended[i] = EndPosition(file);
      },
      [&](size_t i, const PortName& port) {
        reading.gave_records[reading.files[i].name] = true;
        reading.passed.emplace_back(i, port);
      },
      [&](const MergeResult& left_out) { reading.left_out.push_back(left_out); }};
  return MergeRecords(reading.merged, RECENT_PAST_MS, sinks, order);
}

// The reading as the next page can go on from it; nothing when it cannot: a record came out of
// the order of time, a file is not a plain one, its last line was torn, or it changed under the
// reading.
std::optional<ReadState> StateOf(const Reading& reading, const std::vector<std::string>& names) {
  if (!reading.in_order) return std::nullopt;
  ReadState state{names, ZoneOfDays(), reading.last_ms, reading.gave_records, {}, {}};
  for (size_t i = 0; i < reading.files.size(); ++i) {
    const std::optional<CachedFile>& entry = reading.entries[i];
    if (!entry || entry->inode == 0) return std::nullopt;
    std::optional<ReadPosition> position = reading.ended[i];
    const bool passed =
        std::any_of(reading.passed.begin(), reading.passed.end(),
                    [i](const std::pair<size_t, PortName>& file) { return file.first == i; });
    // A file passed over is unchanged and summed up whole: the next page reads on from its end.
    if (passed) {
      const auto end = static_cast<off_t>(entry->size);
      position = ReadPosition{end, 1, 0, {}, {}, end, 1};
    }
    if (!position) return std::nullopt;
    ReadFile& file = state.files.emplace_back(
        ReadFile{reading.files[i].path, reading.files[i].name, *entry, 0, *position});
    file.entry.size = static_cast<uint64_t>(position->offset);
    if (reading.checks[i] && reading.checks[i]->first == file.entry.size) {
      file.check = reading.checks[i]->second;
      continue;
    }
    const std::optional<uint64_t> check = CheckOfBytes(file.path, file.entry, file.entry.size);
    if (!check) return std::nullopt;
    file.check = *check;
  }
  for (const Section& section : reading.sections) {
    state.sections.push_back({section.name, section.report, section.last_file});
  }
  return state;
}

Archive Finish(Reading& reading, const std::vector<std::string>& names, MergeResult read) {
  Archive archive;
  archive.read = std::move(read);
  archive.skipped = std::move(reading.skipped);
  archive.left_out = std::move(reading.left_out);
  if (archive.read.end != ReadEnd::kEnded) return archive;
  std::vector<Section>& sections = reading.sections;
  const std::vector<InputFile>& files = reading.files;
  // The files passed over are the port's too, older than those read.
  for (auto at = reading.passed.rbegin(); at != reading.passed.rend(); ++at) {
    for (Section& section : sections) {
      if (section.report.latest->port != at->second) continue;
      section.report.files.insert(section.report.files.begin(), files[at->first].path);
      section.name = std::min(section.name, files[at->first].name);
    }
  }
  archive.cache.state = StateOf(reading, names);
  // The figures over all records: each file's share, of the records read and of the cache.
  for (Section& section : sections) {
    AllTime all;
    for (const std::optional<CachedFile>& entry : reading.entries) {
      if (!entry) continue;
      for (const auto& [port, figures] : entry->ports) {
        if (section.report.latest->port == port) Merge(all, figures);
      }
    }
    section.report.summaries.all = all;
  }
  // A file that steps back in time is read whole by every page: the halving that reads a file
  // summed up already from its recent past needs its records in order.
  const std::vector<size_t>& stepped_back = archive.read.stepped_back;
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    const std::optional<CachedFile>& entry = reading.entries[i];
    if (entry && entry->inode != 0 &&
        std::find(stepped_back.begin(), stepped_back.end(), i) == stepped_back.end()) {
      archive.cache.files.push_back(*entry);
    }
  }
  for (size_t name = 0; name < names.size(); ++name) {
    if (!reading.gave_records[name]) {
      sections.push_back({name, MakePortReport(names[name]), files.size()});
    }
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.name < b.name; });
  for (Section& section : sections) {
    EndReport(section.report);
    archive.ports.push_back(std::move(section.report));
  }
  return archive;
}

// A file read before is the same file, its bytes read then unchanged: at most grown since.
bool OnlyGrown(const ReadFile& before, const InputFile& file, const CachedFile& now) {
  const uint64_t read = before.entry.size;
  return file.name == before.name && now.device == before.entry.device &&
         now.inode == before.entry.inode && now.size >= read &&
         (now.size > read || now.changed_ns == before.entry.changed_ns) &&
         CheckOfBytes(file.path, now, read) == before.check;
}

// Goes on from the reading of the page before; nothing when it does not serve, or when what was
// written since does not come after it in the order of time.
std::optional<Archive> ReadOn(const std::vector<std::string>& names,
                              const std::vector<InputFile>& files, const ReadState& state) {
  if (state.names != names || state.zone != ZoneOfDays()) return std::nullopt;
  Reading reading(files, names.size());
  reading.gave_records = state.gave_records;
  reading.last_ms = state.last_ms;
  reading.first_after_last = true;
  std::vector<size_t> now_at(state.files.size());  // the input file of each file read before
  size_t matched = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    reading.entries[i] = EntryOf(files[i].path);
    if (!reading.entries[i]) return std::nullopt;
    reading.merged.push_back({files[i].path, false, std::nullopt, files[i].found});
    if (matched == state.files.size() || state.files[matched].path != files[i].path) continue;
    const ReadFile& before = state.files[matched];
    if (!OnlyGrown(before, files[i], *reading.entries[i])) return std::nullopt;
    reading.entries[i]->ports = before.entry.ports;
    reading.merged[i].from = before.position;
    reading.checks[i] = {before.entry.size, before.check};
    now_at[matched++] = i;
  }
  if (matched != state.files.size()) return std::nullopt;
  for (const ReadSection& section : state.sections) {
    reading.sections.push_back({section.name, section.report, now_at[section.last_file]});
  }
  const MergeResult read = Merge(reading, MergeOrder::kAsStored);
  // A stop or a file that fails ends the page as it would any reading.
  if (read.out_of_order || (read.end == ReadEnd::kEnded && !reading.in_order)) {
    return std::nullopt;
  }
  return Finish(reading, names, read);
}

Archive ReadWhole(const std::vector<std::string>& names, const std::vector<InputFile>& files,
                  const std::vector<CachedFile>& cache, MergeOrder order) {
  Reading reading(files, names.size());
  reading.merged.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    reading.entries[i] = EntryOf(files[i].path);
    if (const auto cached =
            reading.entries[i] ? CachedEntry(cache, *reading.entries[i]) : std::nullopt) {
      reading.entries[i] = cached;
    }
    reading.merged.push_back({files[i].path,
                              reading.entries[i] && !reading.entries[i]->ports.empty(),
                              std::nullopt, files[i].found});
  }
  const MergeResult read = Merge(reading, order);
  // A file stepped back in time: read anew, its ports' runs merged.
  if (read.out_of_order) return ReadWhole(names, files, cache, MergeOrder::kByRuns);
  return Finish(reading, names, read);
}

}  // namespace

Archive ReadArchive(const std::vector<std::string>& names, const std::vector<InputFile>& files,
                    const SummaryCache& cache) {
  if (cache.state) {
    if (std::optional<Archive> archive = ReadOn(names, files, *cache.state)) {
      return std::move(*archive);
    }
  }
  return ReadWhole(names, files, cache.files, MergeOrder::kAsStored);
}
