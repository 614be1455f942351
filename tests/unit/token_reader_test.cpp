/*
 * Checks how ReadNextValue turns a stream of bytes into signed 32-bit values, and how few bytes it
 * takes to do so. The table cases go through ReadAll, which joins the values and the final outcome
 * into one string to compare. The separate tests at the end watch the source instead: they count
 * bytes or lines taken, because a reader that asks too early would make a keyboard user type
 * another line. In both, the source is a callback that the reader calls for one byte at a time.
 */
#include "core/token_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A source over the bytes of a string that counts how many bytes it was asked for.
struct StringSource {
  std::string data;
  size_t taken = 0;
  // The callback keeps a pointer to this object, so the source must outlive the reader and stay in
  // place. The cast to unsigned char makes a byte such as 0xB5 come out as 181 and not as a
  // negative number. At the end of the data taken stays as it is.
  TokenReader Reader() {
    return TokenReader{[this] {
      return taken < data.size() ? int{static_cast<unsigned char>(data[taken++])} : NO_MORE_BYTES;
    }};
  }
};

// What ReadNextValue gives over the whole data: the values, then "end" or "malformed".
std::string ReadAll(const std::string& data) {
  StringSource source{data};
  TokenReader reader = source.Reader();
  std::string result;
  // Stops at the first malformed token, so "1 2 x 3" gives "1 2 malformed" and the 3 is not read.
  for (;;) {
    const ReadValue next = ReadNextValue(reader);
    if (next.kind == ValueKind::kEndOfData) return result + "end";
    if (next.kind == ValueKind::kMalformed) return result + "malformed";
    result += std::to_string(next.value) + " ";
  }
}

struct ReadCase {
  std::string data;
  std::string expected;
};

// Names each case by its data in test listings.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << testing::PrintToString(c.data); }

class TokenStreamTest : public testing::TestWithParam<ReadCase> {};

TEST_P(TokenStreamTest, ReadsTheValuesInOrder) {
  EXPECT_EQ(ReadAll(GetParam().data), GetParam().expected);
}

// Codes 0 to 32 all separate tokens, except 26, which ends the data. The zero byte is kept because
// the text is built as a std::string, not as a literal.
std::string EveryControlSeparator() {
  std::string separators;
  for (int code = 0; code <= 32; ++code) {
    if (code != 26) separators += static_cast<char>(code);
  }
  return separators;
}

INSTANTIATE_TEST_SUITE_P(
    Separators, TokenStreamTest,
    testing::Values(
        ReadCase{"1000\t1100\t1210\t1330\t1460\t1600\t", "1000 1100 1210 1330 1460 1600 end"},
        ReadCase{"1000\r\n1100\r\n1210\r\n", "1000 1100 1210 end"}, ReadCase{"  5 6\n", "5 6 end"},
        ReadCase{"", "end"}, ReadCase{" \t\r\n ", "end"},
        ReadCase{EveryControlSeparator() + "7" + EveryControlSeparator() + "8", "7 8 end"},
        // Code 26 ends the data wherever it stands, also inside a token.
        ReadCase{"1 2 3 4\032 5 6", "1 2 3 4 end"}, ReadCase{"12\03234", "12 end"},
        ReadCase{"\032", "end"}));

// Hexadecimal digits fill the 32 bits and are then taken as signed: $FFFFFFFF is -1, and with a
// minus sign 1. $80000000 is the lowest value, and negating it gives the same value again.
INSTANTIATE_TEST_SUITE_P(
    GoodValues, TokenStreamTest,
    testing::Values(ReadCase{"+15 $0F $0f -$10 007 -2147483648 $FFFFFFFF",
                             "15 15 15 -16 7 -2147483648 -1 end"},
                    ReadCase{"2147483647 $7FFFFFFF $80000000 -$80000000 -$FFFFFFFF",
                             "2147483647 2147483647 -2147483648 -2147483648 1 end"},
                    ReadCase{"0 -0 +0 $0 -$0 $00000000000000ff", "0 0 0 0 0 255 end"},
                    ReadCase{"+$aBc -1", "2748 -1 end"}));

// Decimal values must fit the signed range, so 2147483648 fails although $80000000 is good.
// $100000000 needs a 33rd bit. A sign goes before the $ and may appear once.
INSTANTIATE_TEST_SUITE_P(
    MalformedValues, TokenStreamTest,
    testing::Values(ReadCase{"2147483648", "malformed"}, ReadCase{"-2147483649", "malformed"},
                    ReadCase{"99999999999999999999", "malformed"}, ReadCase{"12.5", "malformed"},
                    ReadCase{"12,5", "malformed"}, ReadCase{"1e3", "malformed"},
                    ReadCase{"0x10", "malformed"}, ReadCase{"$", "malformed"},
                    ReadCase{"-", "malformed"}, ReadCase{"+", "malformed"},
                    ReadCase{"-$", "malformed"}, ReadCase{"+-5", "malformed"},
                    ReadCase{"--5", "malformed"}, ReadCase{"$-1", "malformed"},
                    ReadCase{"$100000000", "malformed"}, ReadCase{"$G", "malformed"},
                    ReadCase{"5$", "malformed"}, ReadCase{"1+", "malformed"},
                    ReadCase{"\xb5", "malformed"}, ReadCase{"1 2 x 3", "1 2 malformed"}));

// A run of more than 32 bytes is cut after the 32nd; the rest is a token of its own.
INSTANTIATE_TEST_SUITE_P(LongRuns, TokenStreamTest,
                         testing::Values(ReadCase{std::string(32, '0') + "1", "0 1 end"},
                                         ReadCase{std::string(31, '0') + "12", "1 2 end"},
                                         ReadCase{"$" + std::string(31, '0') + "FF", "0 malformed"},
                                         ReadCase{std::string(32, '0') + "\0321", "0 end"},
                                         ReadCase{std::string(64, '0') + "-5", "0 0 -5 end"}));

TEST(TokenReaderTest, TakesNoByteBehindTheSeparatorThatEndsAToken) {
  StringSource source{"12 34"};
  TokenReader reader = source.Reader();
  EXPECT_EQ(ReadNextValue(reader).value, 12);
  // The 1, the 2 and the space that ends the token; the 3 has not been asked for.
  EXPECT_EQ(source.taken, 3u);
}

TEST(TokenReaderTest, TakesNoByteBehindAFullToken) {
  // 31 zeros and the 7 make 32 bytes, a full token. The reader must return it without fetching the
  // space behind it.
  StringSource source{std::string(31, '0') + "7 "};
  TokenReader reader = source.Reader();
  EXPECT_EQ(ReadNextValue(reader).value, 7);
  EXPECT_EQ(source.taken, 32u);
}

TEST(TokenReaderTest, AsksTheSourceNothingOnceTheDataHasEnded) {
  for (const std::string data : {"5\032 6", "5"}) {
    StringSource source{data};
    TokenReader reader = source.Reader();
    EXPECT_EQ(ReadNextValue(reader).value, 5);
    // In the first text the code 26 that ended the token 5 also ended the data. The reader has to
    // remember this, or the next call would go on and read the 6.
    const size_t taken = source.taken;
    for (int call = 0; call < 3; ++call) {
      EXPECT_EQ(ReadNextValue(reader).kind, ValueKind::kEndOfData) << data;
    }
    EXPECT_EQ(source.taken, taken) << data;
  }
}

// Lines delivered on demand, as the keyboard delivers them: each ends with CR LF.
TEST(TokenReaderTest, AsksForANewLineOnlyWhenAValueIsStillWanted) {
  const std::vector<std::string> lines = {"1 2\r\n", "\r\n", "   \r\n", "3\r\n", "4\r\n"};
  size_t lines_pulled = 0;
  std::string line;
  size_t next = 0;
  TokenReader keyboard{[&] {
    // A new line is fetched when the last one is used up, which also holds for the empty line at
    // the start. Asking beyond the fifth line would throw.
    if (next == line.size()) {
      line = lines.at(lines_pulled++);
      next = 0;
    }
    return int{static_cast<unsigned char>(line[next++])};
  }};

  // Values 1 and 2 both come from the first line. Getting 3 takes the rest of that line, the empty
  // one, the blank one and the fourth, so four lines are pulled; the fifth stays untouched.
  const std::vector<std::pair<int32_t, size_t>> expected = {{1, 1}, {2, 1}, {3, 4}};
  for (const auto& [value, pulled] : expected) {
    const ReadValue read = ReadNextValue(keyboard);
    EXPECT_EQ(read.kind, ValueKind::kValue);
    EXPECT_EQ(read.value, value);
    EXPECT_EQ(lines_pulled, pulled) << "after value " << value;
  }
}

}  // namespace
