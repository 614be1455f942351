#include "sensorlog/output_path.h"

#include <limits.h>
#include <time.h>

#include <array>

std::optional<std::string> OutputPathAt(const std::string& pattern, int64_t time_ns) {
  if (pattern.find('%') == std::string::npos) {
    if (pattern.size() >= PATH_MAX) return std::nullopt;
    return pattern;
  }
  const time_t seconds = static_cast<time_t>(time_ns / 1'000'000'000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  // strftime gives 0 both for an empty result and for one that did not fit: a character behind
  // the pattern tells them apart. Room for the longest path, that character and the NUL.
  const std::string format = pattern + "|";
  std::array<char, PATH_MAX + 1> name;
  const size_t length = strftime(name.data(), name.size(), format.c_str(), &utc);
  if (length == 0) return std::nullopt;
  return std::string(name.data(), length - 1);
}
