/*
 * Takes the median on a copy, as nth_element reorders it; of 4 spacings it gives the third
 * smallest.
 */
#include "sensorreport/record_spacing.h"

#include <algorithm>

int64_t MedianOfRecent(const RecordSpacing& spacing) {
  std::array<int64_t, 15> sorted = spacing.recent;
  const auto end = sorted.begin() + spacing.count;
  const auto middle = sorted.begin() + spacing.count / 2;
  std::nth_element(sorted.begin(), middle, end);
  return *middle;
}
