// The token and value rules of calibration data, shared by the reader of the file "udaj" and by
// the keyboard entry of the same values.
//
// Data is a stream of bytes. Bytes 0 to 32 except 26 separate tokens; code 26, or the end of the
// source, ends the data. A token is a run of bytes 33 to 255 of at most 32 bytes: a longer run is
// cut after its 32nd byte and the rest is the next token. A value is an optional "+" or "-", then
// decimal digits within -2147483648..2147483647, or "$" and hexadecimal digits with at most eight
// significant ones, taken as a 32-bit two's-complement pattern ("-" negates it in 32 bits).
// Any other token is malformed.
//
// Usage: wrap the byte source in a TokenReader and call ReadNextValue once per value wanted. The
// reader asks for a byte only while it needs one: after a value it has taken at most the
// separator that ended the token. So a source may fetch its input on demand; over lines that end
// in CR LF it is asked for a new line only by a call that needs a further value:
//
//   std::string line;
//   size_t next = 0;
//   TokenReader keyboard{[&] {
//     if (next == line.size()) {
//       line = ReadInputLine();
//       next = 0;
//     }
//     return int{static_cast<unsigned char>(line[next++])};
//   }};
//   ReadValue typed = ReadNextValue(keyboard);
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a ByteSource returns when it has no further byte.
constexpr int NO_MORE_BYTES = -1;

// Returns the next byte of the data as 0 to 255, or NO_MORE_BYTES. A source that fails to get
// a byte does not return: it ends the program itself (EndOnFailure).
using ByteSource = std::function<int()>;

struct TokenReader {
  ByteSource next_byte;
  // Set once code 26 or the end of the source has been met; the source is not asked again.
  bool data_ended = false;
};

enum class ValueKind { kValue, kEndOfData, kMalformed };

struct ReadValue {
  ValueKind kind;
  int32_t value;      // 0 unless kind is kValue
  std::string token;  // the malformed token's bytes; empty unless kind is kMalformed
};

// Skips separators and reads the next token. Returns the token's value; kEndOfData when the data
// ended before a token began (and on every call after that); kMalformed for a token that is not a
// value, with the reader standing behind that token.
ReadValue ReadNextValue(TokenReader& reader);
