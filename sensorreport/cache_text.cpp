/*
 * Writes values as words with one space between them on a line, and takes them off the front of
 * the text again in the same order. A failed check clears ok_, after which Next gives only empty
 * words, so a caller may read many values and test once at the end.
 */
#include "sensorreport/cache_text.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n'; }

}  // namespace

void CacheWriter::Word(std::string_view word) {
  if (!text_.empty() && text_.back() != '\n') text_ += ' ';
  text_ += word;
}

void CacheWriter::PutText(std::string_view text) {
  // The text "a b" becomes "3:a b"; as the reader goes by the count, the bytes may hold spaces,
  // line ends or colons.
  Word(std::to_string(text.size()) + ":");
  text_ += text;
}

void CacheReader::SkipSpace() {
  while (!rest_.empty() && IsSpace(rest_.front())) rest_.remove_prefix(1);
}

std::string_view CacheReader::Peek() {
  SkipSpace();
  size_t end = 0;
  while (end < rest_.size() && !IsSpace(rest_[end])) ++end;
  return rest_.substr(0, end);
}

std::string_view CacheReader::Next() {
  if (!ok_) return {};
  const std::string_view word = Peek();
  rest_.remove_prefix(word.size());
  return word;
}

bool CacheReader::Get(bool& flag) {
  const std::string_view word = Next();
  flag = word == "1";
  return Check(word == "0" || word == "1");
}

bool CacheReader::GetText(std::string& text) {
  if (!ok_) return false;
  SkipSpace();
  const size_t colon = rest_.find(':');
  size_t size = 0;
  const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), size);
  // The digits must run right up to the first colon, else this word is no text.
  if (!Check(colon != std::string_view::npos && error == std::errc{} &&
             end == rest_.data() + colon && colon + 1 + size <= rest_.size())) {
    return false;
  }
  text.assign(rest_.substr(colon + 1, size));
  rest_.remove_prefix(colon + 1 + size);
  // A text must end where a word ends, so a wrong length does not pass unnoticed into the next
  // word.
  return Check(rest_.empty() || IsSpace(rest_.front()));
}

bool CacheReader::AtEnd() {
  SkipSpace();
  return ok_ && rest_.empty();
}
