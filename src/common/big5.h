#pragma once
// Texts are UTF-8 inside the program; files and the signing sums use the
// Big5 code page (CP950). Conversion happens only at these edges.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

// Big5 bytes to UTF-8. A byte sequence Big5 cannot map becomes "?".
std::string Big5ToUtf8(std::string_view big5);

// UTF-8 to Big5 bytes. A character Big5 cannot hold becomes "?", as the
// platform's own conversion does.
std::string Utf8ToBig5(std::string_view utf8);

// The code of every character in the Big5 code page, as a signed 16-bit
// number: single-byte characters 0..255, double-byte characters their
// two-byte code (negative when the lead byte is 0x80 or more).
std::vector<int16_t> Big5CharCodes(std::string_view utf8);

}  // namespace tq
