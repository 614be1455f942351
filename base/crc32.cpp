/*
 * Computes a CRC-32 one byte per step, from a table built at compile time.
 */
#include "base/crc32.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> TABLE = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  // Undoes the final inversion of the piece before, so pieces chain; 0 gives all ones.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (const char byte : bytes) c = TABLE[(c ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}
