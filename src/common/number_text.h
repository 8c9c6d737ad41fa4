#pragma once
// The one rule by which the system reads a text as a number: the value of the
// longest leading part that forms a decimal number, blanks ignored; 0 when
// there is none, so an empty text reads as 0. Every caller goes through here.
#include <cstdint>
#include <string>
#include <string_view>

namespace tq {

// The leading number of the text in plain decimal form: an optional "-",
// digits without leading zeros, and a fraction without trailing zeros
// ("0" when there is none). "94/" gives "94", " 1 500.50x" gives "1500.5".
std::string ReadNumberText(std::string_view text);

// The leading number without its fraction (truncated toward zero); counts,
// years and months. Values beyond the 64-bit range are clamped.
int64_t ReadWholeNumber(std::string_view text);

}  // namespace tq
