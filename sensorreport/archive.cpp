#include "sensorreport/archive.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

struct Section {
  size_t name;  // the first name that gave it
  PortReport report;
};

PortReport& ReportOf(std::vector<Section>& sections, const Record& record, const InputFile& file) {
  for (Section& section : sections) {
    if (section.report.latest && section.report.latest->port == record.port) {
      std::vector<std::string>& files = section.report.files;
      if (files.back() != file.path &&
          std::find(files.begin(), files.end(), file.path) == files.end()) {
        files.push_back(file.path);
      }
      section.name = std::min(section.name, file.name);
      return section.report;
    }
  }
  sections.push_back({file.name, MakePortReport(file.path)});
  return sections.back().report;
}

}  // namespace

Archive ReadArchive(const std::vector<std::string>& names, const std::vector<InputFile>& files,
                    int64_t recent_ms) {
  Archive archive;
  std::vector<Section> sections;
  std::vector<bool> gave_records(names.size());
  std::vector<std::pair<size_t, std::string>> passed;  // file, port
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const InputFile& file : files) paths.push_back(file.path);
  const MergeSinks sinks{
      [&](const Record& record, size_t i) {
        AddToReport(ReportOf(sections, record, files[i]), record);
        gave_records[files[i].name] = true;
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
  archive.read = MergeRecords(paths, recent_ms, sinks);
  if (archive.read.end != ReadEnd::kEnded) return archive;
  // The files passed over are the port's too, older than those read.
  for (auto at = passed.rbegin(); at != passed.rend(); ++at) {
    for (Section& section : sections) {
      if (section.report.latest->port != at->second) continue;
      section.report.files.insert(section.report.files.begin(), files[at->first].path);
      section.name = std::min(section.name, files[at->first].name);
    }
  }
  for (size_t name = 0; name < names.size(); ++name) {
    if (!gave_records[name]) sections.push_back({name, MakePortReport(names[name])});
  }
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Section& a, const Section& b) { return a.name < b.name; });
  for (Section& section : sections) {
    EndReport(section.report);
    archive.ports.push_back(std::move(section.report));
  }
  return archive;
}
