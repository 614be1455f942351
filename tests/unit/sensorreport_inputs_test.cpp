// What sensorreport takes in besides the records, and which files it writes: the summary cache
// read only when it is a plain file of a bounded size, without waiting on it, and whether two
// names it would write are one file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "sensorreport/input_files.h"
#include "sensorreport/summary_cache.h"
#include "tests/common/process_state.h"
#include "tests/common/test_files.h"

namespace {

// A cache that is none of this program's: a folder, a named pipe with no writer, a device that
// never ends, a file of zeros far beyond what a cache holds. Each is no cache, at once, and next
// to none of it is read; a link to a cache is read through.
TEST(SensorreportInputs, OnlyAPlainFileOfBoundedSizeIsReadAsTheCache) {
  ScratchDir dir;
  SummaryCache cache;
  cache.files.push_back({1, 2, 3, 4, {}});
  ASSERT_EQ(SaveSummaryCache(dir.File("real.cache"), cache).end, WriteEnd::kWritten);
  ASSERT_EQ(symlink("real.cache", dir.File("link.cache").c_str()), 0);
  std::filesystem::create_directory(dir.File("folder.cache"));
  ASSERT_EQ(mkfifo(dir.File("pipe.cache").c_str(), 0600), 0);
  std::ofstream(dir.File("zeros.cache"), std::ios::binary).close();
  std::filesystem::resize_file(dir.File("zeros.cache"), uint64_t{300} << 20);
  struct Case {
    std::string path;
    bool loaded;
  };
  for (const Case& c : {Case{dir.File("link.cache"), true}, Case{dir.File("folder.cache"), false},
                        Case{dir.File("pipe.cache"), false}, Case{"/dev/zero", false},
                        Case{dir.File("zeros.cache"), false}}) {
    const uint64_t before = BytesReadSoFar(getpid());
    const SummaryCache loaded = LoadSummaryCache(c.path);
    EXPECT_LT(BytesReadSoFar(getpid()) - before, uint64_t{1} << 20) << c.path;
    EXPECT_EQ(loaded.files.size(), c.loaded ? 1u : 0u) << c.path;
    EXPECT_FALSE(loaded.state) << c.path;
  }
}

// A cache that would be larger than a cache may be is not written, which is said, and the one
// there stays.
TEST(SensorreportInputs, ACacheBeyondTheBoundIsNotWritten) {
  ScratchDir dir;
  const std::string path = dir.File("summaries.cache");
  std::ofstream(path) << "the cache before\n";
  constexpr uint64_t MOST = std::numeric_limits<uint64_t>::max();
  SummaryCache cache;
  // Some 70 bytes an entry.
  cache.files.assign(MAX_CACHE_BYTES / 60, CachedFile{MOST, MOST, MOST, -1, {}});
  const WriteResult written = SaveSummaryCache(path, cache);
  EXPECT_EQ(written.end, WriteEnd::kFailed);
  EXPECT_THAT(written.error, testing::StartsWith("the cache \"" + path + "\" would hold "));
  EXPECT_THAT(written.error, testing::EndsWith(" bytes, more than the 16777216 a cache may"));
  EXPECT_EQ(ReadWholeFile(path), "the cache before\n");
}

// Two names are one file written when they lead to one file, by any link or spelling, or, where
// it does not exist yet, to one name in one folder: a link to a page not yet written is that
// page.
TEST(SensorreportInputs, TwoNamesOfOneFileWrittenAreTold) {
  ScratchDir dir;
  std::ofstream(dir.File("old.html")) << "a page";
  ASSERT_EQ(link(dir.File("old.html").c_str(), dir.File("hard.html").c_str()), 0);
  ASSERT_EQ(symlink("new.html", dir.File("to-new.cache").c_str()), 0);
  ASSERT_EQ(symlink("old.html", dir.File("to-old.cache").c_str()), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.File("here").c_str()), 0);
  ASSERT_EQ(symlink("round", dir.File("round").c_str()), 0);
  struct Case {
    std::string a;
    std::string b;
    bool one;
  };
  for (const Case& c : {
           Case{"new.html", dir.File("new.html"), true},
           Case{"to-new.cache", "new.html", true},
           Case{dir.File("here/to-new.cache"), "./new.html", true},
           Case{"to-old.cache", "hard.html", true},
           Case{"sub/../new.html", "new.html", false},  // no folder sub: nothing is written there
           Case{"to-new.cache", "old.html", false},
           Case{"new.cache", "new.html", false},
           Case{"old.html", "new.html", false},
           Case{"round", "round", false},
       }) {
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(OneFileWritten(c.a, c.b), c.one) << c.a << " and " << c.b;
    EXPECT_EQ(OneFileWritten(c.b, c.a), c.one) << c.b << " and " << c.a;
    std::filesystem::current_path(was);
  }
}

}  // namespace
