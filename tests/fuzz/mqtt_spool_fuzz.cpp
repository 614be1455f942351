// Feeds arbitrary bytes to the MQTT spool's reading as the file it finds at the start, the first
// byte choosing the bound, and checks what the reading promises: a spool always opens (a file
// that is none is moved aside for a new one), the records kept are within the bound, in order,
// numbered below the next number, and the file rewritten from them reads back the same, with
// nothing damaged.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "sensorlog/mqtt/mqtt_spool.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// A folder of the run's own, removed with its one file when the run ends (the removal is
// registered after the name is made, so it runs while the name still is).
const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/kit-spool-fuzz-XXXXXX";
    Require(mkdtemp(name) != nullptr);
    return std::string(name);
  }();
  static const int removal = std::atexit([] {
    unlink(SpoolPath(Folder(), "fuzz", "COM1").c_str());
    rmdir(Folder().c_str());
  });
  (void)removal;
  return folder;
}

std::unique_ptr<MqttSpool> Open(const std::string& path, size_t capacity) {
  std::string why;
  int err = 0;
  std::unique_ptr<MqttSpool> spool = MqttSpool::Open(path, capacity, why, err);
  // A file that is not a spool is moved aside and a new spool begins: the folder is there and
  // takes files. The file moved aside goes at once, so that the next inputs find the same folder.
  Require(spool != nullptr);
  if (!spool->MovedAsideTo().empty()) Require(unlink(spool->MovedAsideTo().c_str()) == 0);
  return spool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t capacity = size_t{data[0]} + 1;
  const std::string path = SpoolPath(Folder(), "fuzz", "COM1");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  std::deque<SpooledRecord> kept;
  uint64_t next = 0;
  {
    const std::unique_ptr<MqttSpool> spool = Open(path, capacity);
    kept = spool->TakeKept();
    next = spool->NextSeq();
  }
  Require(kept.size() <= capacity);
  for (size_t i = 0; i < kept.size(); ++i) {
    Require(kept[i].seq < next);
    Require(i == 0 || kept[i - 1].seq < kept[i].seq);
    Require(kept[i].record.find('\n') == std::string::npos);
  }
  const std::unique_ptr<MqttSpool> again = Open(path, capacity);
  Require(again->MovedAsideTo().empty() && again->DamagedLines() == 0 &&
          again->DroppedAtOpen() == 0);
  const std::deque<SpooledRecord> read_back = again->TakeKept();
  Require(read_back.size() == kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    Require(read_back[i].seq == kept[i].seq && read_back[i].record == kept[i].record);
  }
  return 0;
}
