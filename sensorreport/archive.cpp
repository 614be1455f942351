#include "sensorreport/archive.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

namespace {

struct Section {
  size_t name;  // the first name that gave it
  PortReport report;
  size_t last_file;  // the input file of its latest record
};

PortReport& ReportOf(std::vector<Section>& sections, const Record& record,
                     const std::vector<InputFile>& files, size_t file) {
  for (Section& section : sections) {
    if (section.report.latest && section.report.latest->port == record.port) {
      // Most records come from the file of the record before: nothing to note then.
      if (section.last_file == file) return section.report;
      section.last_file = file;
      std::vector<std::string>& paths = section.report.files;
      if (std::find(paths.begin(), paths.end(), files[file].path) == paths.end()) {
        paths.push_back(files[file].path);
      }
      section.name = std::min(section.name, files[file].name);
      return section.report;
    }
  }
  sections.push_back({files[file].name, MakePortReport(files[file].path), file});
  return sections.back().report;
}

// The figures of a port in a file's entry, made where missing.
AllTime& FiguresOf(CachedFile& file, const std::string& port) {
  for (auto& [name, all] : file.ports) {
    if (name == port) return all;
  }
  return file.ports.emplace_back(port, AllTime{}).second;
}

}  // namespace

Archive ReadArchive(const std::vector<std::string>& names, const std::vector<InputFile>& files,
                    const std::vector<CachedFile>& cache) {
  Archive archive;
  std::vector<Section> sections;
  std::vector<bool> gave_records(names.size());
  std::vector<std::pair<size_t, std::string>> passed;  // file, port
  // Each file's entry, as the file stands before it is read: the cache's where it serves.
  std::vector<std::optional<CachedFile>> entries(files.size());
  std::vector<MergeFile> merged;
  merged.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    entries[i] = EntryOf(files[i].path);
    if (const auto cached = entries[i] ? CachedEntry(cache, *entries[i]) : std::nullopt) {
      entries[i] = cached;
    }
    merged.push_back({files[i].path, entries[i] && !entries[i]->ports.empty()});
  }
  const MergeSinks sinks{
      [&](const Record& record, size_t i, bool recent) {
        PortReport& report = ReportOf(sections, record, files, i);
        AddToReport(report, record, recent);
        gave_records[files[i].name] = true;
        if (!merged[i].summed) {
          if (!entries[i]) entries[i] = CachedFile{};  // a named pipe's, for this page only
          AddToAllTime(FiguresOf(*entries[i], record.port), record);
        }
      },
      [&](size_t i, const CsvFile& file) {
        if (file.stream.skipped > 0) {
          archive.skipped.push_back({files[i].path, file.stream.skipped,
                                     file.stream.first_skipped_line - file.lines_before,
                                     static_cast<uint64_t>(file.read_from)});
        }
      },
      [&](size_t i, const std::string& port) {
        gave_records[files[i].name] = true;
        passed.emplace_back(i, port);
      }};
  archive.read = MergeRecords(merged, RECENT_PAST_MS, sinks);
  if (archive.read.end != ReadEnd::kEnded) return archive;
  // The files passed over are the port's too, older than those read.
  for (auto at = passed.rbegin(); at != passed.rend(); ++at) {
    for (Section& section : sections) {
      if (section.report.latest->port != at->second) continue;
      section.report.files.insert(section.report.files.begin(), files[at->first].path);
      section.name = std::min(section.name, files[at->first].name);
    }
  }
  // The figures over all records: each file's share, of the records read and of the cache.
  for (Section& section : sections) {
    AllTime all;
    for (const std::optional<CachedFile>& entry : entries) {
      if (!entry) continue;
      for (const auto& [port, figures] : entry->ports) {
        if (port == section.report.latest->port) Merge(all, figures);
      }
    }
    section.report.summaries.all = all;
  }
  for (const std::optional<CachedFile>& entry : entries) {
    if (entry && entry->inode != 0) archive.cache.push_back(*entry);
  }
  for (size_t name = 0; name < names.size(); ++name) {
    if (!gave_records[name]) sections.push_back({name, MakePortReport(names[name]), files.size()});
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.name < b.name; });
  for (Section& section : sections) {
    EndReport(section.report);
    archive.ports.push_back(std::move(section.report));
  }
  return archive;
}
