// The MQTT spool on disk: what one run keeps the next one reads, in order and within its bound,
// whatever a crash or a full disk left in the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sensorlog/mqtt/mqtt_spool.h"
#include "tests/common/test_files.h"

namespace {

// More than any test here leaves undelivered, so the bound drops records only where a test passes
// a smaller one.
constexpr size_t CAPACITY = 100;

std::unique_ptr<MqttSpool> OpenSpool(const std::string& path, size_t capacity = CAPACITY) {
  std::string why;
  int err = -1;
  std::unique_ptr<MqttSpool> spool = MqttSpool::Open(path, capacity, why, err);
  // ASSERT cannot be used in a function that returns a value. After a failure the caller gets a
  // null pointer and would crash on using it.
  EXPECT_TRUE(spool) << why;
  return spool;
}

// The text follows from the number alone, which lets KeptSeqs check that each record came back
// under its own number. The damage test also searches the file for this text.
std::string Record(uint64_t seq) { return "{\"n\":" + std::to_string(seq) + "}"; }

// Appends the records first to last, oldest first.
void AppendRecords(MqttSpool& spool, uint64_t first, uint64_t last) {
  for (uint64_t seq = first; seq <= last; ++seq) {
    // Append gives 0 or an errno value. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(spool.Append({seq, Record(seq)}), 0);
  }
}

// Reads the records found at the opening and returns their numbers in the order given, checking
// each text on the way.
std::vector<uint64_t> KeptSeqs(MqttSpool& spool) {
  std::vector<uint64_t> seqs;
  for (const SpooledRecord& kept : spool.TakeKept()) {
    EXPECT_EQ(kept.record, Record(kept.seq));
    seqs.push_back(kept.seq);
  }
  return seqs;
}

void WriteFile(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // test opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(MqttSpool, TheNextRunGetsTheUndeliveredRecordsInOrderAndNumbersOnFromThem) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM2");
  EXPECT_EQ(path, dir.path() + "/mqtt-lab-COM2.spool");
  {
    // The block ends this spool's life before the path is opened again; a second opening beside a
    // live one is refused.
    const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
    EXPECT_TRUE(KeptSeqs(*spool).empty());
    EXPECT_EQ(spool->NextSeq(), 1u);
    AppendRecords(*spool, 1, 5);
    ASSERT_EQ(spool->MarkDone(1), 0);
    ASSERT_EQ(spool->MarkDone(3), 0);  // acknowledgements may come out of order
  }
  const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
  EXPECT_EQ(KeptSeqs(*spool), (std::vector<uint64_t>{2, 4, 5}));
  // Numbering goes on after 5, the highest number in the file, and does not fill the gaps left by
  // 1 and 3.
  EXPECT_EQ(spool->NextSeq(), 6u);
  EXPECT_EQ(spool->DamagedLines(), 0u);
}

// A spool written by an earlier sensorlog (its checks made apart from the kit) is read as it
// was written, and today's writes the same bytes for the same records.
TEST(MqttSpool, ASpoolWrittenBeforeIsReadAsItWasAndWrittenTheSameWay) {
  const std::string written_before =
      "sensorkit-mqtt-spool 1\n"
      "r 6f124669 1 {\"n\":1}\n"
      "r 7db2296f 2 {\"n\":2}\n"
      "r 73d20c6d 3 {\"n\":3}\n"
      "d 83dcefb7 1\n";
  const ScratchDir dir;
  const std::string before = SpoolPath(dir.path(), "lab", "COM1");
  WriteFile(before, written_before);
  {
    const std::unique_ptr<MqttSpool> spool = OpenSpool(before);
    EXPECT_EQ(KeptSeqs(*spool), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(spool->NextSeq(), 4u);
    EXPECT_EQ(spool->DamagedLines(), 0u);
  }
  const std::string now = SpoolPath(dir.path(), "lab", "COM2");
  {
    const std::unique_ptr<MqttSpool> spool = OpenSpool(now);
    AppendRecords(*spool, 1, 3);
    ASSERT_EQ(spool->MarkDone(1), 0);
  }
  EXPECT_EQ(ReadWholeFile(now), written_before);
}

// What a crash or a damaged disk can leave: a line cut off at its end, a byte changed inside.
TEST(MqttSpool, ALineThatFailsItsCheckIsPassedOverAndTheRestKept) {
  struct Damage {
    const char* what;
    void (*apply)(std::string& text);
    std::vector<uint64_t> kept;
  };
  // Cutting 4 bytes takes the line end and the tail of record 3. The last case adds two bad marks,
  // one without a number and one naming record 1: if that one were believed, record 1 would be
  // missing from the kept ones.
  const Damage cases[] = {
      {"the last line cut off", [](std::string& text) { text.resize(text.size() - 4); }, {1, 2}},
      {"a changed byte in the second record",
       [](std::string& text) { text[text.find("\"n\":2")] = 'N'; },
       {1, 3}},
      {"a delivery mark that lost its digit",
       [](std::string& text) { text += "d 00000000 \nd 12345678 1\n"; },
       {1, 2, 3}},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir;
    const std::string path = SpoolPath(dir.path(), "lab", "COM1");
    // The spool is a temporary, closed at the end of this statement, so the file is complete and
    // free when it is read and damaged below.
    AppendRecords(*OpenSpool(path), 1, 3);
    std::string text = ReadWholeFile(path);
    c.apply(text);
    WriteFile(path, text);
    {
      const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
      EXPECT_EQ(KeptSeqs(*spool), c.kept);
      EXPECT_GE(spool->DamagedLines(), 1u);
      // Rewritten at the opening: what is appended now is not joined to the damage.
      ASSERT_EQ(spool->Append({7, Record(7)}), 0);
    }
    std::vector<uint64_t> kept = c.kept;
    kept.push_back(7);
    const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
    EXPECT_EQ(KeptSeqs(*spool), kept);
    // The first opening dropped the bad lines for good, so the second one finds none.
    EXPECT_EQ(spool->DamagedLines(), 0u);
  }
}

// A file at the spool's name that is no spool, as a damaged first line leaves it, must not stop
// the recording for good: it is kept whole under another name, never over an earlier one, and a
// new spool begins.
TEST(MqttSpool, AFileThatIsNoSpoolIsMovedAsideWholeAndANewSpoolBegins) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM1");
  struct NotASpool {
    const char* text;
    const char* reason;
  };
  const NotASpool cases[] = {
      {"time,port\n2026-01-01,COM1\n", "its first line is not"},
      {"sensorkit-mqtt-spool 1", "it has no first line"},
      {"sensorkit-mqtt-spool 2\nr 00000000 1 {}\n", "its first line is not"},
  };
  std::vector<std::string> asides;
  for (const NotASpool& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(path, c.text);
    {
      const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
      ASSERT_TRUE(spool);
      EXPECT_TRUE(KeptSeqs(*spool).empty());
      EXPECT_NE(spool->MovedAsideBecause().find("not a spool of sensorlog"), std::string::npos)
          << spool->MovedAsideBecause();
      EXPECT_NE(spool->MovedAsideBecause().find(c.reason), std::string::npos)
          << spool->MovedAsideBecause();
      asides.push_back(spool->MovedAsideTo());
      AppendRecords(*spool, 1, 2);
    }
    EXPECT_EQ(ReadWholeFile(asides.back()), c.text);
    const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
    EXPECT_EQ(KeptSeqs(*spool), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(spool->MovedAsideTo(), "");
  }
  EXPECT_EQ(asides, (std::vector<std::string>{path + ".damaged", path + ".damaged-2",
                                              path + ".damaged-3"}));
  EXPECT_EQ(ReadWholeFile(path + ".damaged"), cases[0].text);
}

// A spool that cannot be made says what is missing: its folder, or, for a symbolic link that
// leads nowhere, the link's target (the link's own folder is there).
TEST(MqttSpool, ASpoolThatCannotBeMadeIsRefusedNamingWhatIsMissing) {
  struct Missing {
    const char* what;
    bool link;  // the spool a symbolic link to DIR/nowhere/x.spool in the existing DIR/sp
    std::string said;
  };
  const ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("sp").c_str(), 0700), 0);
  const std::string through_link = SpoolPath(dir.File("sp"), "lab", "COM1");
  ASSERT_EQ(symlink(dir.File("nowhere/x.spool").c_str(), through_link.c_str()), 0);
  const Missing cases[] = {
      {"a folder that is not there", false,
       "its folder \"" + dir.File("gone") + "\" does not exist"},
      {"a link into a folder that is not there", true,
       "cannot take the MQTT spool \"" + through_link + "\": it is a symbolic link to \"" +
           dir.File("nowhere/x.spool") + "\", whose folder does not exist"},
  };
  for (const Missing& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    int err = 0;
    EXPECT_FALSE(MqttSpool::Open(c.link ? through_link : SpoolPath(dir.File("gone"), "lab", "COM1"),
                                 CAPACITY, why, err));
    EXPECT_EQ(err, ENOENT);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
}

TEST(MqttSpool, ASecondWriterOfTheSameSpoolIsRefusedAlsoAfterARewrite) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM1");
  const std::unique_ptr<MqttSpool> first = OpenSpool(path);
  AppendRecords(*first, 1, 2);
  for (const bool rewritten : {false, true}) {
    SCOPED_TRACE(rewritten ? "after a rewrite" : "as opened");
    if (rewritten) {
      // If a rewrite puts a new file in place of the old one, a lock on the old one no longer
      // keeps others out, so the refusal is checked again.
      ASSERT_EQ(first->Compact({{2, Record(2)}}), 0);
    }
    std::string why;
    int err = -1;
    EXPECT_FALSE(MqttSpool::Open(path, CAPACITY, why, err));
    EXPECT_EQ(err, 0);
    EXPECT_NE(why.find("another sensorlog uses it"), std::string::npos) << why;
  }
}

TEST(MqttSpool, ASmallerBoundDropsTheOldestRecordsAtTheOpening) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM1");
  AppendRecords(*OpenSpool(path), 1, 6);
  const std::unique_ptr<MqttSpool> spool = OpenSpool(path, 4);
  // Six records against a bound of 4: 1 and 2 go, the newest four stay.
  EXPECT_EQ(KeptSeqs(*spool), (std::vector<uint64_t>{3, 4, 5, 6}));
  EXPECT_EQ(spool->DroppedAtOpen(), 2u);
}

TEST(MqttSpool, CompactingKeepsTheLiveRecordsAndTheFileSmall) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM1");
  {
    const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
    // Mirrors what is undelivered. Compact is given this list as the records to keep, so it must
    // match the marks made so far.
    std::deque<SpooledRecord> live;
    for (uint64_t seq = 1; seq <= 1500; ++seq) {
      ASSERT_EQ(spool->Append({seq, Record(seq)}), 0);
      live.push_back({seq, Record(seq)});
      // From the third record on, each append is followed by a mark for the oldest, so two are
      // live after each pass and 1499 and 1500 at the end.
      if (live.size() > 2) {
        ASSERT_EQ(spool->MarkDone(live.front().seq), 0);
        live.pop_front();
      }
      if (spool->WorthCompacting()) {
        ASSERT_EQ(spool->Compact(live), 0);
      }
    }
  }
  EXPECT_LT(ReadWholeFile(path).size(), 1500u * 20u);
  const std::unique_ptr<MqttSpool> spool = OpenSpool(path);
  EXPECT_EQ(KeptSeqs(*spool), (std::vector<uint64_t>{1499, 1500}));
  EXPECT_EQ(spool->NextSeq(), 1501u);
}

// A full disk, as a file size limit makes one: the record that did not fit leaves nothing behind.
TEST(MqttSpool, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  const ScratchDir dir;
  const std::string path = SpoolPath(dir.path(), "lab", "COM1");
  std::unique_ptr<MqttSpool> spool = OpenSpool(path);
  AppendRecords(*spool, 1, 2);
  const std::string before = ReadWholeFile(path);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  // A write beyond the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write fail with EFBIG instead.
  const sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  // Room for 10 bytes more, while the record has over 100: part of the line can reach the file
  // before the write fails, and has to be taken back. Only the soft limit is lowered, so it can be
  // raised again.
  limit.rlim_cur = before.size() + 10;
  setrlimit(RLIMIT_FSIZE, &limit);
  const int err = spool->Append({3, Record(3) + std::string(100, ' ')});
  // The limit and the signal handling hold for the whole process, so both are restored before any
  // check can fail or another file is written.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_EQ(err, EFBIG);
  EXPECT_EQ(ReadWholeFile(path), before);
  ASSERT_EQ(spool->Append({4, Record(4)}), 0);
  // Closes the spool, as the path cannot be opened a second time while this one lives.
  spool.reset();
  EXPECT_EQ(KeptSeqs(*OpenSpool(path)), (std::vector<uint64_t>{1, 2, 4}));
}

}  // namespace
