// The one CRC-32 of the kit's self-checking files: the common CRC-32's check values, and a text
// checked in pieces as it is checked whole.
#include "base/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Crc32, GivesTheCommonCheckValues) {
  struct Case {
    std::string bytes;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string("\0\xff\x80", 3), 0x81DDA740},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Crc32(c.bytes), c.crc);
  }
}

TEST(Crc32, ATextCheckedInPiecesChecksAsAWhole) {
  const std::string text = "2027-01-04T06:00:00.000Z,COM1,20.00,1.50,5.40,2.10,ok\n";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(Crc32(text.substr(cut), Crc32(text.substr(0, cut))), Crc32(text)) << cut;
  }
}

}  // namespace
