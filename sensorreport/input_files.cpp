/*
 * Turns the names of the command line into a list of input files and compares files by identity
 * rather than by spelling. Each name is tried as a folder, then as a pattern, and otherwise taken
 * as a path. The paths it gives pass through one check of device and inode shared by all names, so
 * the first name to reach a file owns its entry. The two functions at the end compare an output
 * with the inputs, and two outputs with each other.
 */
#include "sensorreport/input_files.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/file_beside.h"
#include "core/quoted_text.h"

namespace {

// Empty text is refused, so "COM1.csv." and "COM1.csv-" are not taken for rotated files.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// COM1.csv, COM1-2026-12.csv, COM1.csv.1, COM1.csv-20261201; not .COM1.csv.XXXXXX, COM1.csv.2.gz.
bool RecordFileName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // The last ".csv" counts: "COM1.csv.2.gz" leaves ".2.gz", whose "2.gz" is not all digits, so it
  // is refused.
  const size_t csv = name.rfind(".csv");
  if (csv == std::string_view::npos) return false;
  const std::string_view rest = name.substr(csv + 4);
  return rest.empty() ||
         ((rest.front() == '.' || rest.front() == '-') && AllDigits(rest.substr(1)));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsFolder(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// lstat does not follow links, so even a dangling link whose name holds a * is taken as a named
// file, not as a pattern.
bool IsPattern(const std::string& name) {
  struct stat facts {};
  return name.find_first_of("*?[") != std::string::npos && lstat(name.c_str(), &facts) != 0;
}

// The record files of a folder, in the order of their names.
bool FolderFiles(const std::string& folder, std::vector<std::string>& paths, std::string& error) {
  DIR* const listing = opendir(folder.c_str());
  if (listing == nullptr) {
    error = "cannot read the folder " + QuotedText(folder, '"') + ": " + std::strerror(errno);
    return false;
  }
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  std::vector<std::string> found;
  while (const dirent* const entry = readdir(listing)) {
    std::string path = prefix + entry->d_name;
    // stat follows links: a link to a folder is passed over, and so is one that leads nowhere.
    struct stat facts {};
    if (RecordFileName(entry->d_name) && stat(path.c_str(), &facts) == 0 &&
        !S_ISDIR(facts.st_mode)) {
      found.push_back(std::move(path));
    }
  }
  closedir(listing);
  // readdir promises no order.
  std::sort(found.begin(), found.end());
  paths.insert(paths.end(), found.begin(), found.end());
  return true;
}

// The record files a pattern matches, in the order of their names (glob's).
void PatternFiles(const std::string& pattern, std::vector<std::string>& paths) {
  glob_t matches{};
  // A pattern without a match makes glob return nonzero, which adds no path and is not an error.
  if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
    for (size_t i = 0; i < matches.gl_pathc; ++i) {
      const std::string path = matches.gl_pathv[i];
      if (RecordFileName(BaseName(path)) && !IsFolder(path)) paths.push_back(path);
    }
  }
  globfree(&matches);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool ListInputFiles(const std::vector<std::string>& names, std::vector<InputFile>& files,
                    std::string& error) {
  std::vector<struct stat> seen;
  for (size_t name = 0; name < names.size(); ++name) {
    std::vector<std::string> paths;
    const bool folder = IsFolder(names[name]);
    const bool found = folder || IsPattern(names[name]);
    if (folder) {
      if (!FolderFiles(names[name], paths, error)) return false;
    } else if (found) {
      PatternFiles(names[name], paths);
    } else {
      paths.push_back(names[name]);
    }
    for (std::string& path : paths) {
      struct stat facts {};
      // A path that stat fails on has no identity to compare, so it is kept without the check for
      // duplicates.
      if (stat(path.c_str(), &facts) == 0) {
        if (std::any_of(seen.begin(), seen.end(),
                        [&facts](const struct stat& s) { return SameFile(s, facts); })) {
          continue;
        }
        seen.push_back(facts);
      }
      files.push_back({std::move(path), name, found});
    }
  }
  return true;
}

// The result points into files, so it holds only while that vector is unchanged.
const InputFile* InputThatIs(const std::vector<InputFile>& files, const std::string& output) {
  struct stat out {};
  if (stat(output.c_str(), &out) != 0) return nullptr;
  for (const InputFile& file : files) {
    struct stat in {};
    if (stat(file.path.c_str(), &in) == 0 && SameFile(in, out)) return &file;
  }
  return nullptr;
}

bool OneFileWritten(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> file_a = IdentityOf(a);
  // Two empty optionals compare equal, so file_a is tested first; otherwise two paths without an
  // identity would count as one file.
  return file_a && file_a == IdentityOf(b);
}
