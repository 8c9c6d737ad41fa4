#pragma once
// Positions in the system's texts count characters, not bytes: a Chinese
// character is one character. These helpers slice UTF-8 by characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// The characters of a UTF-8 text, each as its own byte slice. A stray byte
// that does not start a valid sequence counts as one character.
std::vector<std::string_view> Utf8Chars(std::string_view text);

size_t CharLength(std::string_view text);
// The first n characters (all of them when the text is shorter).
std::string LeftChars(std::string_view text, size_t n);
// The last n characters.
std::string RightChars(std::string_view text, size_t n);
// Characters from position `start` (counted from 1), `count` of them or to
// the end when count is npos.
std::string MidChars(std::string_view text, size_t start, size_t count = std::string::npos);

}  // namespace tq
