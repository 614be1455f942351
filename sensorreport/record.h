// One record of sensorlog's CSV as the report uses it: only the values that were measured.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "record/record_schema.h"

// A port's name as the recorder writes it ("COM1"): short, so it is kept in the record itself,
// and a record, passed on several million times, is copied and compared as a few words.
class PortName {
 public:
  static constexpr size_t MAX_SIZE = 16;

  PortName() = default;
  // name: at most MAX_SIZE bytes.
  explicit PortName(std::string_view name) : size_(static_cast<uint8_t>(name.size())) {
    // Byte by byte: a name's few bytes cost less than a call to copy them.
    for (size_t i = 0; i < name.size(); ++i) bytes_[i] = name[i];
  }
  std::string_view View() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return View(); }  // NOLINT(google-explicit-constructor)

  friend bool operator==(const PortName& a, const PortName& b) {
    return a.size_ == b.size_ && a.Word(0) == b.Word(0) && a.Word(1) == b.Word(1);
  }
  friend bool operator==(const PortName& a, std::string_view b) { return a.View() == b; }

 private:
  uint64_t Word(size_t i) const {
    uint64_t word = 0;
    std::memcpy(&word, bytes_.data() + i * sizeof word, sizeof word);
    return word;
  }

  std::array<char, MAX_SIZE> bytes_{};  // zero after the name, so equal names are equal bytes
  uint8_t size_ = 0;
};

struct Record {
  int64_t time_ms = 0;  // milliseconds since the epoch (UTC)
  PortName port;
  // Empty when not measured: an empty field, a value of a count at its limit or of no signal, or a
  // temperature beyond the calibration table.
  std::optional<double> temperature_c;
  std::optional<double> wind_m_s;
  std::optional<double> wind_km_h;
  std::optional<double> gust_m_s;
  RecordStatus status = RecordStatus::kOk;
  bool count_doubtful = false;  // count_check said a count may be wrong
  // The temperature lay beyond the calibration table: the file keeps it, temperature_c does not.
  bool beyond_table = false;
};
