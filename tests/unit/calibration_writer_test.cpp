// Writing "udaj": the text of the file, and its safe replacement on every road.
#include "core/calibration_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <set>
#include <string>

#include "console/console.h"
#include "core/calibration.h"
#include "tests/common/test_files.h"

namespace {

TEST(CalibrationText, IsSixShortestDecimalsEachFollowedByATab) {
  EXPECT_EQ(CalibrationText({1000, 1100, 1210, 1330, 1460, 1600}),
            "1000\t1100\t1210\t1330\t1460\t1600\t");
  // INT_MIN is the longest number an int can give, eleven characters with its sign, so this row
  // shows that nothing is cut off or padded. The last number has its tab too.
  EXPECT_EQ(CalibrationText({-20, 0, 7, INT_MIN, INT_MAX, -1}),
            "-20\t0\t7\t-2147483648\t2147483647\t-1\t");
}

// Runs each test in a fresh directory of its own.
class UdajReplacementTest : public ::testing::Test {
 protected:
  // The code under test names udaj relative to the working directory, so the test moves into its
  // own directory and keeps the old one to return to.
  UdajReplacementTest() {
    getcwd(previous_, sizeof previous_);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
  }
  ~UdajReplacementTest() override {
    // Leaving comes first, and the mount is detached here because scratch_ is destroyed only after
    // this body, when its directory must no longer be a mount point.
    EXPECT_EQ(chdir(previous_), 0);
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }

  // The names in the directory.
  std::set<std::string> Names() const {
    // A set makes the comparison independent of the order in which readdir gives the names.
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
    return names;
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  // A small file system of its own in the test's directory, where the machine allows it.
  bool MountTmpfs(const char* options) {
    // A mount does not move a process that already stands in the directory: it would go on seeing
    // the covered one. Stepping out and back in makes the relative name udaj and the path in dir_
    // mean the same file.
    EXPECT_EQ(chdir(previous_), 0);
    mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, options) == 0;
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    return mounted_;
  }

  void RemountReadOnly() {
    // A remount keeps the files already there, so a test can write udaj first and then close the
    // directory to changes.
    ASSERT_EQ(mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
  }

  ScratchDir scratch_;
  // Refers into scratch_, which must therefore be declared before it.
  const std::string& dir_ = scratch_.path();
  char previous_[PATH_MAX] = {};
  bool mounted_ = false;
};

// The numbers are set between the two calls, so they reach the file only through WriteCalibration.
void WriteSample() {
  OpenCalibrationForWriting();
  Calibration = {1000, 1100, 1210, 1330, 1460, 1600};
  WriteCalibration();
}

TEST_F(UdajReplacementTest, ReplacesUdajWhole) {
  Write("udaj", "1\t2\t3\t4\t5\t6\t");
  WriteSample();
  EXPECT_EQ(ReadWholeFile("udaj"), "1000\t1100\t1210\t1330\t1460\t1600\t");
  EXPECT_EQ(Names(), std::set<std::string>{"udaj"});
}

TEST_F(UdajReplacementTest, ANewFileGetsTheUsualPermissions) {
  // With this mask a file asked for with 0666 ends as 0644. The mask belongs to the whole process,
  // so it is put back before the checks.
  const mode_t old_mask = umask(022);
  OpenCalibrationForWriting();
  Calibration = {1, 2, 3, 4, 5, 6};
  WriteCalibration();
  umask(old_mask);
  struct stat written {};
  ASSERT_EQ(stat("udaj", &written), 0);
  EXPECT_EQ(written.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadWholeFile("udaj"), "1\t2\t3\t4\t5\t6\t");
}

TEST_F(UdajReplacementTest, AnEarlyEndLeavesUdajAsItWasAndNoTemporaryFile) {
  Write("udaj", "old");
  // The block runs in a child process, which shares the directory, so the parent can look
  // afterwards at what the child left there.
  EXPECT_EXIT(
      {
        OpenCalibrationForWriting();
        TerminateWithError(106);
      },
      ::testing::ExitedWithCode(106), "");
  EXPECT_EQ(ReadWholeFile("udaj"), "old");
  EXPECT_EQ(Names(), std::set<std::string>{"udaj"});
}

TEST_F(UdajReplacementTest, NoUdajBeforeAndAnEarlyEndLeavesNone) {
  EXPECT_EXIT(
      {
        OpenCalibrationForWriting();
        TerminateWithError(255);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_TRUE(Names().empty());
}

TEST_F(UdajReplacementTest, TemporaryFilesOfKilledRunsGoThoseOfLivingOnesStay) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Until it is waited for, an ended child still holds its process number. After this the number
  // in the name belongs to no process.
  waitpid(gone, nullptr, 0);
  const std::string dead = "udaj.new-" + std::to_string(gone) + "-0";
  const std::string alive = "udaj.new-" + std::to_string(getppid()) + "-3";
  // Only the first name has both a dead process number and a number after it. The last two lack
  // that form and must stay, even the one that holds the dead number.
  for (const std::string& name : {dead, alive, std::string("udaj.new-notes"),
                                  std::string("udaj.new-") + std::to_string(gone) + "-x"}) {
    Write(name, "partial");
  }
  WriteSample();
  EXPECT_EQ(Names(), (std::set<std::string>{"udaj", alive, "udaj.new-notes",
                                            "udaj.new-" + std::to_string(gone) + "-x"}));
}

TEST_F(UdajReplacementTest, AReadOnlyOrNonFileUdajIsAccessDeniedBeforeAnythingIsMade) {
  Write("udaj", "keep");
  ASSERT_EQ(chmod("udaj", 0444), 0);  // read-only although the tests run as root
  EXPECT_EXIT(OpenCalibrationForWriting(), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(ReadWholeFile("udaj"), "keep");
  EXPECT_EQ(Names(), std::set<std::string>{"udaj"});

  ASSERT_EQ(chmod("udaj", 0644), 0);
  // mkdir fails while a file of that name exists, so the file has to go first.
  ASSERT_EQ(unlink("udaj"), 0);
  ASSERT_EQ(mkdir("udaj", 0755), 0);
  EXPECT_EXIT(OpenCalibrationForWriting(), ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(Names(), std::set<std::string>{"udaj"});
}

TEST_F(UdajReplacementTest, ADirectoryThatCannotBeWrittenGivesTheSystemsCode) {
  if (!MountTmpfs("size=64k")) GTEST_SKIP() << "no tmpfs can be mounted here";
  Write("udaj", "keep");
  RemountReadOnly();
  // Here udaj itself is a plain file that its mode allows to be written, so the refusal comes from
  // the file system and has another code than the 5 for udaj itself.
  EXPECT_EXIT(OpenCalibrationForWriting(), ::testing::ExitedWithCode(150), "");
  EXPECT_EQ(ReadWholeFile("udaj"), "keep");
  EXPECT_EQ(Names(), std::set<std::string>{"udaj"});
}

TEST_F(UdajReplacementTest, AFullDiskIs101AndLeavesUdajAsItWas) {
  if (!MountTmpfs("size=16k")) GTEST_SKIP() << "no tmpfs can be mounted here";
  Write("udaj", "keep");
  // Fill the file system up to its last byte.
  {
    // The braces close the stream, and so flush its buffer, before the writer is tried. The loop
    // ends at the first write that fails.
    std::ofstream filler(dir_ + "/filler", std::ios::binary);
    const std::string block(512, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  EXPECT_EXIT(WriteSample(), ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(ReadWholeFile("udaj"), "keep");
  EXPECT_EQ(Names(), (std::set<std::string>{"filler", "udaj"}));
}

}  // namespace
