/*
 * Splits UTF-8 into characters and builds the counting and slicing on that split. The slices from
 * Utf8Chars point into the caller's text, which must outlive them; MidChars, LeftChars and
 * RightChars return copies.
 */
#include "common/utf8_text.h"

namespace tq {
namespace {

// The lead byte proposes a length, which stands when that many bytes are left and the following
// ones are continuation bytes (10xxxxxx). Otherwise the result is 1, so the loop in Utf8Chars
// moves on and loses no byte.
size_t SequenceLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t len = 1;
  if (c >= 0xF0 && c <= 0xF4) len = 4;
  else if (c >= 0xE0) len = 3;
  else if (c >= 0xC2 && c <= 0xDF) len = 2;
  if (len == 1 || i + len > text.size()) return 1;
  for (size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

}  // namespace

std::vector<std::string_view> Utf8Chars(std::string_view text) {
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < text.size();) {
    const size_t len = SequenceLength(text, i);
    chars.push_back(text.substr(i, len));
    i += len;
  }
  return chars;
}

size_t CharLength(std::string_view text) { return Utf8Chars(text).size(); }

std::string MidChars(std::string_view text, size_t start, size_t count) {
  std::string out;
  if (start < 1) start = 1;
  size_t pos = 1;
  size_t taken = 0;
  for (const std::string_view ch : Utf8Chars(text)) {
    if (pos >= start) {
      if (count != std::string::npos && taken >= count) break;
      out.append(ch);
      ++taken;
    }
    ++pos;
  }
  return out;
}

std::string LeftChars(std::string_view text, size_t n) { return MidChars(text, 1, n); }

std::string RightChars(std::string_view text, size_t n) {
  const size_t len = CharLength(text);
  // Returning early also keeps len - n from wrapping around; the last 2 of 5 characters start at
  // position 4.
  if (n >= len) return std::string(text);
  return MidChars(text, len - n + 1);
}

}  // namespace tq
