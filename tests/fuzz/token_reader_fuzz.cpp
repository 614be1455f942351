// Reads up to six values from arbitrary bytes, as the calibration file is read, and checks what
// the reader promises its callers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/token_reader.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool IsTokenByte(uint8_t byte) { return byte > ' '; }

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t taken = 0;
  bool ended = false;  // the source said NO_MORE_BYTES or delivered code 26

  TokenReader Reader() {
    return TokenReader{[this] {
      Require(!ended);
      if (taken == size) {
        ended = true;
        return NO_MORE_BYTES;
      }
      ended = data[taken] == 26;
      return int{data[taken++]};
    }};
  }
};

// The shortest decimal text of a value reads back as that value, and as nothing else.
void CheckRoundTrip(int32_t value) {
  const std::string text = std::to_string(value);
  Bytes bytes{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  TokenReader reader = bytes.Reader();
  const ReadValue first = ReadNextValue(reader);
  Require(first.kind == ValueKind::kValue && first.value == value);
  Require(ReadNextValue(reader).kind == ValueKind::kEndOfData);
}

// What one call took: separators, the token, and the separator that ended it, which a token of
// 32 bytes leaves untaken: the byte behind it belongs to the next token.
void CheckTokenEnd(const Bytes& bytes, size_t taken_before) {
  if (bytes.ended) return;
  size_t i = taken_before;
  while (i < bytes.taken && !IsTokenByte(bytes.data[i])) ++i;
  const size_t token_start = i;
  while (i < bytes.taken && IsTokenByte(bytes.data[i])) ++i;
  const size_t length = i - token_start;
  Require(length >= 1 && length <= 32);
  Require(bytes.taken == (length < 32 ? i + 1 : i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes bytes{data, size};
  TokenReader reader = bytes.Reader();
  for (int values = 0; values < 6; ++values) {
    const size_t taken_before = bytes.taken;
    const ReadValue next = ReadNextValue(reader);
    switch (next.kind) {
      case ValueKind::kValue:
        CheckTokenEnd(bytes, taken_before);
        CheckRoundTrip(next.value);
        break;
      case ValueKind::kMalformed:
        CheckTokenEnd(bytes, taken_before);
        Require(next.value == 0);
        return 0;
      case ValueKind::kEndOfData:
        Require(bytes.ended && next.value == 0);
        // The end stays, and the source is not asked again (Bytes would abort).
        Require(ReadNextValue(reader).kind == ValueKind::kEndOfData);
        return 0;
      default: std::abort();
    }
  }
  return 0;
}
