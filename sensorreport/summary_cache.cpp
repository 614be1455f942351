#include "sensorreport/summary_cache.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

constexpr char FORM[] = "sensorreport summary cache 2";

// Numbers as the file holds them: integers, and doubles written to be read back exactly.
template <typename Number>
bool Parse(std::istream& in, Number& value) {
  std::string word;
  if (!(in >> word)) return false;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc{} && end == word.data() + word.size();
}

std::string Exact(double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;
  return std::string(text, end);
}

bool ParseStats(std::istream& in, ValueStats& stats) {
  return Parse(in, stats.count) && Parse(in, stats.sum) && Parse(in, stats.lowest) &&
         Parse(in, stats.highest) && Parse(in, stats.lowest_ms) && Parse(in, stats.highest_ms);
}

}  // namespace

std::vector<CachedFile> LoadSummaryCache(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line) || line != FORM) return {};
  std::vector<CachedFile> files;
  bool ended = false;
  while (!ended && std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "end") {
      ended = true;
    } else if (kind == "file") {
      CachedFile& file = files.emplace_back();
      if (!Parse(fields, file.device) || !Parse(fields, file.inode) || !Parse(fields, file.size) ||
          !Parse(fields, file.changed_ns)) {
        return {};
      }
    } else if (kind == "port" && !files.empty()) {
      auto& [port, all] = files.back().ports.emplace_back();
      if (!(fields >> port) || !Parse(fields, all.records) || !Parse(fields, all.beyond_table) ||
          !Parse(fields, all.first_ms)) {
        return {};
      }
      for (ValueStats& stats : all.values) {
        if (!ParseStats(fields, stats)) return {};
      }
    } else {
      return {};
    }
    std::string more;
    if (fields >> more) return {};
  }
  // Only a cache written whole has its last line, and nothing after it.
  if (!ended || std::getline(in, line)) return {};
  return files;
}

WriteResult SaveSummaryCache(const std::string& path, const std::vector<CachedFile>& files) {
  std::string text = std::string(FORM) + "\n";
  for (const CachedFile& file : files) {
    text += "file " + std::to_string(file.device) + " " + std::to_string(file.inode) + " " +
            std::to_string(file.size) + " " + std::to_string(file.changed_ns) + "\n";
    for (const auto& [port, all] : file.ports) {
      text += "port " + port + " " + std::to_string(all.records) + " " +
              std::to_string(all.beyond_table) + " " + std::to_string(all.first_ms);
      for (const ValueStats& stats : all.values) {
        text += " " + std::to_string(stats.count) + " " + Exact(stats.sum) + " " +
                Exact(stats.lowest) + " " + Exact(stats.highest) + " " +
                std::to_string(stats.lowest_ms) + " " + std::to_string(stats.highest_ms);
      }
      text += "\n";
    }
  }
  return ReplaceFileAtomically(path, text + "end\n");
}

std::optional<CachedFile> EntryOf(const std::string& path) {
  struct stat facts {};
  if (stat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  CachedFile file;
  file.device = facts.st_dev;
  file.inode = facts.st_ino;
  file.size = static_cast<uint64_t>(facts.st_size);
  file.changed_ns = int64_t{facts.st_mtim.tv_sec} * 1'000'000'000 + facts.st_mtim.tv_nsec;
  return file;
}

std::optional<CachedFile> CachedEntry(const std::vector<CachedFile>& cache, const CachedFile& now) {
  for (const CachedFile& file : cache) {
    if (file.device == now.device && file.inode == now.inode && file.size == now.size &&
        file.changed_ns == now.changed_ns) {
      return file;
    }
  }
  return std::nullopt;
}
