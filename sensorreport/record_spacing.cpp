#include "sensorreport/record_spacing.h"

#include <algorithm>

namespace {

// The median of the first count of spacings.
int64_t MedianOf(std::array<int64_t, 15> spacings, int count) {
  const auto end = spacings.begin() + count;
  const auto middle = spacings.begin() + count / 2;
  std::nth_element(spacings.begin(), middle, end);
  return *middle;
}

}  // namespace

int64_t MedianOfRecent(const RecordSpacing& spacing) {
  return MedianOf(spacing.recent, spacing.count);
}

int64_t MedianBeforeLatest(const RecordSpacing& spacing) {
  if (spacing.count < 2) return 0;
  constexpr int SIZE = static_cast<int>(std::tuple_size_v<decltype(spacing.recent)>);
  // The latest spacing is the one written last; the oldest, or a slot not yet filled, takes its
  // place.
  std::array<int64_t, 15> others = spacing.recent;
  const int latest = spacing.next == 0 ? SIZE - 1 : spacing.next - 1;
  others[static_cast<size_t>(latest)] = others[static_cast<size_t>(spacing.count - 1)];
  return MedianOf(others, spacing.count - 1);
}
