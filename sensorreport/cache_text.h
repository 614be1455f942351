// The words of the summary cache: numbers written so that they read back exactly, and texts of
// any bytes, their length first. Words are separated by spaces or line ends, which the reader
// does not tell apart.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

class CacheWriter {
 public:
  template <typename Number>
  void Put(Number value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    (void)error;  // 32 characters hold any integer and any double's shortest form
    Word(std::string_view(text, static_cast<size_t>(end - text)));
  }
  void Put(bool flag) { Word(flag ? "1" : "0"); }
  template <typename Number>
  void Put(const std::optional<Number>& value) {
    if (value) {
      Put(*value);
    } else {
      Word("-");
    }
  }
  void PutText(std::string_view text);
  // A word as it is, such as a keyword.
  void Word(std::string_view word);
  void EndLine() { text_ += '\n'; }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Every Get is false once a word was missing or not of its kind, and so is every one after it.
class CacheReader {
 public:
  explicit CacheReader(std::string_view text) : rest_(text) {}
  template <typename Number>
  bool Get(Number& value) {
    const std::string_view word = Next();
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return Check(!word.empty() && error == std::errc{} && end == word.data() + word.size());
  }
  bool Get(bool& flag);
  template <typename Number>
  bool Get(std::optional<Number>& value) {
    if (Peek() == "-") {
      Next();
      value.reset();
      return ok_;
    }
    Number number{};
    if (!Get(number)) return false;
    value = number;
    return true;
  }
  bool GetText(std::string& text);
  // The next word is this one.
  bool Expect(std::string_view word) { return Check(Next() == word); }
  // Nothing but space is left.
  bool AtEnd();
  bool Ok() const { return ok_; }
  // Fails the reading when a value read is not one the writer could have written.
  bool Check(bool sound) {
    ok_ = ok_ && sound;
    return ok_;
  }

 private:
  void SkipSpace();
  std::string_view Peek();
  std::string_view Next();

  std::string_view rest_;
  bool ok_ = true;
};
