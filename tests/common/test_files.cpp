/*
 * Reads whole files for tests and ties a temporary folder's life to a ScratchDir object.
 */
#include "tests/common/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

std::optional<std::string> ReadFileIfThere(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadWholeFile(const std::string& path) {
  std::optional<std::string> text = ReadFileIfThere(path);
  if (!text) throw std::system_error(errno, std::generic_category(), "cannot read " + path);
  return *std::move(text);
}

ScratchDir::ScratchDir() {
  std::string pattern = testing::TempDir() + "kit-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  namespace fs = std::filesystem;
  // An exception leaving a destructor would end the test program, so errors land here instead.
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  // A folder without write permission would keep its entries.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows symbolic links, so links are skipped to leave their targets'
    // modes alone.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      // The walk enters this folder only at the next increment, by when it has the rights to.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}
