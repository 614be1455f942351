#include "sensorlog/output_path.h"

#include <time.h>

#include <vector>

std::string OutputPathAt(const std::string& pattern, int64_t time_ns) {
  if (pattern.find('%') == std::string::npos) return pattern;
  const time_t seconds = static_cast<time_t>(time_ns / 1'000'000'000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  // strftime gives 0 both for an empty result and for one that did not fit: a character behind
  // the pattern tells them apart.
  const std::string format = pattern + "|";
  for (size_t size = 256;; size *= 2) {
    std::vector<char> name(size);
    const size_t length = strftime(name.data(), size, format.c_str(), &utc);
    if (length > 0) return std::string(name.data(), length - 1);
  }
}
