// sensorreport's inputs as a user hands them over: a cache that cannot be one is refused before
// anything is read or written, and a link to a cache is written through; a stray file among the
// archive's is left out, said, and the page made from the rest; rows skipped are counted by why,
// the first few named by file and line, and files of no record at all leave the old page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/pty_harness.h"

namespace e2e {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

const char RECORDS[] =
    "time,port,temperature_c,wind_m_s,wind_km_h,status\n"
    "2026-12-23T15:40:00.123Z,COM1,5.00,5.5,19.8,ok\n"
    "2026-12-23T15:41:00.123Z,COM1,5.25,5.0,18.0,ok\n";

// sensorreport in dir, in UTC, on what it is given.
DetachedRun RunIn(const ScratchDir& dir, std::vector<std::string> args) {
  Launch launch(KIT_SENSORREPORT, std::move(args));
  launch.env.emplace_back("TZ", "UTC0");
  launch.working_dir = dir.path();
  return RunWithoutTerminal(launch);
}

// A folder, a named pipe that nobody writes, a device, or a link to the page not written yet:
// each would take the cache's place, so each is refused at once with status 2, and no page is
// written.
TEST(SensorreportInputsE2e, ACacheThatCannotBeOneIsRefused) {
  ScratchDir dir;
  std::ofstream(dir.File("COM1.csv")) << RECORDS;
  std::filesystem::create_directory(dir.File("folder.cache"));
  ASSERT_EQ(mkfifo(dir.File("pipe.cache").c_str(), 0600), 0);
  ASSERT_EQ(symlink("weather.html", dir.File("to-page.cache").c_str()), 0);
  const std::string usage = " (see sensorreport --help)\n";
  struct Case {
    std::string cache;
    std::string message;
  };
  for (const Case& c : {
           Case{"folder.cache", "the cache \"folder.cache\" is not a plain file"},
           Case{"pipe.cache", "the cache \"pipe.cache\" is not a plain file"},
           Case{"/dev/zero", "the cache \"/dev/zero\" is not a plain file"},
           Case{"to-page.cache", "the cache \"to-page.cache\" is the output"},
       }) {
    const DetachedRun run =
        RunIn(dir, {"--cache", c.cache, "--output", "weather.html", "COM1.csv"});
    EXPECT_EQ(run.end, Exited(2)) << c.cache;
    EXPECT_EQ(run.err, "sensorreport: " + c.message + usage);
    EXPECT_FALSE(std::filesystem::exists(dir.File("weather.html"))) << c.cache;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.cache")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe.cache")));
}

// A link to a cache not made yet: the cache is made where it leads, the link stays, and the next
// page reads it.
TEST(SensorreportInputsE2e, ACacheIsWrittenThroughItsLink) {
  ScratchDir dir;
  std::ofstream(dir.File("COM1.csv")) << RECORDS;
  std::filesystem::create_directory(dir.File("cache"));
  ASSERT_EQ(symlink("cache/COM1.cache", dir.File("COM1.cache").c_str()), 0);
  for (int page = 0; page < 2; ++page) {
    const DetachedRun run =
        RunIn(dir, {"--cache", "COM1.cache", "--output", "weather.html", "COM1.csv"});
    EXPECT_EQ(run.end, Exited(0)) << page;
    EXPECT_EQ(run.err, "") << page;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("COM1.cache")));
    EXPECT_THAT(ReadWholeFile(dir.File("cache/COM1.cache")),
                StartsWith("sensorreport summary cache"));
    EXPECT_THAT(ReadWholeFile(dir.File("weather.html")), StartsWith("<!DOCTYPE html>"));
  }
}

// A socket bound at path: a file that no open can read.
void BindSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Among the files of a folder or a pattern, one of bytes, one of text and one that cannot be
// opened (a socket, which root cannot open either): each is left out with a line that says why,
// and the page is made of the records of the rest. Named as it is, such a file still fails.
TEST(SensorreportInputsE2e, AStrayFileOfAFolderIsLeftOut) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("archive"));
  std::ofstream(dir.File("archive/COM1.csv")) << RECORDS;
  std::ofstream(dir.File("archive/COM1-bytes.csv"), std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
  std::ofstream(dir.File("archive/COM1-notes.csv")) << "the box was moved to the roof\n";
  BindSocket(dir.File("archive/COM2.csv"));
  const std::string not_csv =
      " is not sensorlog's CSV: its first line is not a header naming time, port, "
      "temperature_c, wind_m_s, wind_km_h and status";
  const std::string left_out = "; the page is made without it\n";
  const std::string said = "sensorreport: \"archive/COM1-bytes.csv\"" + not_csv + left_out +
                           "sensorreport: \"archive/COM1-notes.csv\"" + not_csv + left_out +
                           "sensorreport: cannot read \"archive/COM2.csv\": No such device or "
                           "address" +
                           left_out;
  struct Case {
    std::string name;
    int status;
    std::string message;
  };
  for (const Case& c : {
           Case{"archive", 0, said},
           Case{"archive/COM*", 0, said},
           Case{"archive/COM1-notes.csv", 4,
                "sensorreport: \"archive/COM1-notes.csv\"" + not_csv + "\n"},
       }) {
    std::filesystem::remove(dir.File("weather.html"));
    const DetachedRun run = RunIn(dir, {"--output", "weather.html", c.name});
    EXPECT_EQ(run.end, Exited(c.status)) << c.name;
    EXPECT_EQ(run.err, c.message) << c.name;
    if (c.status == 0) {
      EXPECT_THAT(ReadWholeFile(dir.File("weather.html")),
                  HasSubstr(">COM1 <small>(archive/COM1.csv)</small></h2>"))
          << c.name;
    }
  }
}

// Two days of five-minute records written with local times (+01:00): not one row is a record, so
// the old page stays, with status 5, and the message says why, where and how many.
TEST(SensorreportInputsE2e, FilesOfNoRecordLeaveTheOldPage) {
  ScratchDir dir;
  std::string csv = "time,port,temperature_c,wind_m_s,wind_km_h,status\n";
  for (int i = 0; i < 576; ++i) {
    char row[80];
    std::snprintf(row, sizeof row, "2026-12-%02dT%02d:%02d:00.000+01:00,COM1,5.00,1.0,3.6,ok\n",
                  23 + i / 288, i % 288 / 12, i % 12 * 5);
    csv += row;
  }
  std::ofstream(dir.File("COM1.csv")) << csv;
  std::ofstream(dir.File("weather.html")) << "old page";
  const DetachedRun run = RunIn(dir, {"--output", "weather.html", "COM1.csv"});
  EXPECT_EQ(run.end, Exited(5));
  const std::string why = "a time that is not UTC to the millisecond (as 2026-12-23T15:40:00.123Z)";
  EXPECT_EQ(run.err,
            "sensorreport: \"COM1.csv\": 576 rows skipped that are not records: 576 for " + why +
                "\nsensorreport: \"COM1.csv\":2: skipped for " + why +
                "\nsensorreport: \"COM1.csv\":3: skipped for " + why +
                "\nsensorreport: \"COM1.csv\":4: skipped for " + why +
                "\nsensorreport: no record could be read, while rows or files were skipped "
                "(said above); the page is left as it was\n");
  EXPECT_EQ(ReadWholeFile(dir.File("weather.html")), "old page");
}

// The rows skipped before are said again by the page that reads on from the cache, as by one
// that reads every row.
TEST(SensorreportInputsE2e, RowsSkippedAreSaidAlikeWithTheCache) {
  ScratchDir dir;
  std::ofstream(dir.File("COM1.csv"))
      << RECORDS << "2026-12-23T15:42:00.123Z,COM1,5.50,5.0,18.0,fine\n"
      << "2026-12-23T15:43:00.123Z,COM1,5.50,5.0,18.0,ok\n";
  const std::string said =
      "sensorreport: \"COM1.csv\": 1 row skipped that is not a record: 1 for an unknown status\n"
      "sensorreport: \"COM1.csv\":4: skipped for an unknown status\n";
  for (int page = 0; page < 3; ++page) {
    const DetachedRun run =
        RunIn(dir, {"--cache", "COM1.cache", "--output", "weather.html", "COM1.csv"});
    EXPECT_EQ(run.end, Exited(0)) << page;
    EXPECT_EQ(run.err, said) << page;
    std::ofstream(dir.File("COM1.csv"), std::ios::app)
        << "2026-12-23T15:4" << 4 + page << ":00.123Z,COM1,5.50,5.0,18.0,ok\n";
  }
}

}  // namespace
}  // namespace e2e
