#pragma once
// Values read from either database come back as text in their usual form:
// 1500, not 1500.0000 or 1500.0; 250.5; -300. Amounts are stored in NUMERIC
// or DECIMAL columns, so both drivers must print them alike.
#include <string>
#include <string_view>

namespace tq {

// A floating-point value in plain decimal form with at most 15 significant
// digits (so that 0.1+0.2 reads 0.3), no exponent, no trailing zeros and
// no "." for an integral value.
std::string FormatRealText(double value);

// A DECIMAL text as the server sends it ("1500.0000", "-0.5000") without
// the trailing zeros of its fraction ("1500", "-0.5"); "-0.00" gives "0".
std::string NormalizeDecimalText(std::string_view text);

}  // namespace tq
