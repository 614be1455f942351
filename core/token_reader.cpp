#include "core/token_reader.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace {

constexpr int END_OF_DATA_CODE = 26;
constexpr size_t MAX_TOKEN_LENGTH = 32;

// The next byte, or NO_MORE_BYTES once the data has ended; code 26 never comes out of here.
int NextDataByte(TokenReader& reader) {
  if (reader.data_ended) return NO_MORE_BYTES;
  const int byte = reader.next_byte();
  if (byte == NO_MORE_BYTES || byte == END_OF_DATA_CODE) {
    reader.data_ended = true;
    return NO_MORE_BYTES;
  }
  return byte;
}

bool IsSeparator(int byte) { return byte >= 0 && byte <= ' '; }

std::optional<int32_t> ValueOfToken(std::string_view token) {
  bool negative = false;
  if (token.starts_with('+') || token.starts_with('-')) {
    negative = token.front() == '-';
    token.remove_prefix(1);
  }
  const bool hex = token.starts_with('$');
  if (hex) token.remove_prefix(1);
  // The magnitude of a decimal value, the bit pattern of a hexadecimal one. from_chars into an
  // unsigned type takes digits only (no sign, no prefix) and refuses more than 32 bits, which
  // leaves exactly eight significant hexadecimal digits.
  uint32_t digits = 0;
  const char* const end = token.data() + token.size();
  const auto [stop, error] = std::from_chars(token.data(), end, digits, hex ? 16 : 10);
  if (error != std::errc() || stop != end) return std::nullopt;
  if (!hex && digits > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  return static_cast<int32_t>(negative ? 0u - digits : digits);
}

}  // namespace

ReadValue ReadNextValue(TokenReader& reader) {
  int byte = NextDataByte(reader);
  while (IsSeparator(byte)) byte = NextDataByte(reader);
  if (byte == NO_MORE_BYTES) return {ValueKind::kEndOfData, 0, {}};

  std::array<char, MAX_TOKEN_LENGTH> token;
  size_t length = 0;
  token[length++] = static_cast<char>(byte);
  // A full token ends without taking the next byte: that byte belongs to the next token.
  while (length < MAX_TOKEN_LENGTH) {
    byte = NextDataByte(reader);
    if (byte == NO_MORE_BYTES || IsSeparator(byte)) break;
    token[length++] = static_cast<char>(byte);
  }

  const std::string_view text(token.data(), length);
  const std::optional<int32_t> value = ValueOfToken(text);
  if (!value) return {ValueKind::kMalformed, 0, std::string(text)};
  return {ValueKind::kValue, *value, {}};
}
