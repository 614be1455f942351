#include "sensorlog/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "base/exit_status.h"
#include "core/file_beside.h"
#include "core/quoted_text.h"
#include "sensorlog/output_path.h"

namespace {

// What path names ("" standard output, where that is a regular file); nothing where it names no
// file of records (a terminal, a pipe) or its links go round, which the open says. A name in a
// folder that is missing meets another only by its name: the open finds the folder missing.
std::optional<FileIdentity> OutputIdentityOf(const std::string& path) {
  if (!path.empty()) return IdentityOf(path);
  struct stat found {};
  if (fstat(STDOUT_FILENO, &found) != 0 || !S_ISREG(found.st_mode)) return std::nullopt;
  return FileIdentity{found.st_dev, found.st_ino, ""};
}

}  // namespace

void OutputFiles::Add(RecordFormat format, const std::string& pattern, int64_t time_ns) {
  // A name longer than a path can be is the open's failure: it meets no other output.
  entries_.push_back({format, pattern, pattern.empty() ? "" : OutputPathAt(pattern, time_ns), ""});
}

void OutputFiles::Keep(const std::string& what, const std::string& path) {
  entries_.push_back({RecordFormat::kCsv, path, path, what});  // its format is never said
}

void OutputFiles::RefuseShared() const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].path) continue;
    if (const std::optional<std::string> line = ClashOf(i, *entries_[i].path)) {
      std::fprintf(stderr, "sensorlog: %s (see sensorlog --help)\n",
                   line->substr(0, line->size() - 1).c_str());
      std::exit(EXIT_USAGE);
    }
  }
}

std::optional<std::string> OutputFiles::ClashOf(size_t output, const std::string& path) const {
  const std::optional<FileIdentity> file = OutputIdentityOf(path);
  if (!file) return std::nullopt;
  for (size_t other = 0; other < entries_.size(); ++other) {
    // Two kept files are the run's own business, not an output's.
    const bool both_kept = !entries_[output].kept.empty() && !entries_[other].kept.empty();
    if (other == output || both_kept || !entries_[other].path ||
        OutputIdentityOf(*entries_[other].path) != file) {
      continue;
    }
    // In the order of the outputs, each by its pattern and, where its fields give it, the name.
    const auto named = [](const Entry& entry, const std::string& name) {
      if (entry.pattern.empty()) return std::string("standard output");
      std::string text = QuotedText(entry.pattern, '"');
      if (name != entry.pattern) text += " (now " + QuotedText(name, '"') + ")";
      return text;
    };
    if (!entries_[output].kept.empty() || !entries_[other].kept.empty()) {
      const bool output_kept = !entries_[output].kept.empty();
      const Entry& writer = entries_[output_kept ? other : output];
      const Entry& kept = entries_[output_kept ? output : other];
      return named(writer, output_kept ? *writer.path : path) + " and " + kept.kept + " " +
             QuotedText(*kept.path, '"') + " are one file; the " + FormatName(writer.format) +
             " records go to a file of their own.";
    }
    const bool first = output < other;
    const Entry& a = entries_[first ? output : other];
    const Entry& b = entries_[first ? other : output];
    const std::string& a_name = first ? path : *entries_[other].path;
    const std::string& b_name = first ? *entries_[other].path : path;
    const std::string outputs = std::string(" two outputs, ") + FormatName(a.format) + " and " +
                                FormatName(b.format) + "; each output has a file of its own.";
    if (a.pattern == b.pattern) return named(a, a_name) + " is named for" + outputs;
    return named(a, a_name) + " and " + named(b, b_name) + " are one file, named for" + outputs;
  }
  return std::nullopt;
}

void OutputFiles::Writes(size_t output, std::optional<std::string> path) {
  entries_[output].path = std::move(path);
}
