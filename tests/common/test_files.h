// Files for the tests of every kind: a scratch folder of a test's own and the whole contents of
// a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The whole of the file, byte for byte; nothing when it cannot be opened (not there yet, gone).
std::optional<std::string> ReadFileIfThere(const std::string& path);
// The same for a file that must be there: throws std::system_error when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// A fresh folder for one test, removed with everything in it at the end, also what a test made
// read-only.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};
