/*
 * Prints numbers as plain decimal text by moving digits as characters: FormatRealText starts from
 * a double, NormalizeDecimalText from text that is already decimal and so never passes through
 * floating point.
 */
#include "data/value_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tq {

std::string FormatRealText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // 15 significant digits: d.dddddddddddddde±x.
  char buffer[64];
  // Rounding happens here: 0.1+0.2 becomes 3.00000000000000e-01.
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  const std::string scientific(buffer);
  const size_t ePos = scientific.find('e');
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < ePos; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  const int exponent = std::atoi(scientific.c_str() + ePos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Negative zero ends here too, before the sign is put back.
  if (digits == "0") return "0";

  // The decimal point sits after digit number exponent+1.
  const int pointAt = exponent + 1;
  std::string out;
  // 0.05 has exponent -2, so pointAt is -1 and one zero goes before the 5. 1500 has digits "15"
  // and pointAt 4, so two zeros follow; 250.5 has pointAt 3 and is split.
  if (pointAt <= 0) {
    out = "0." + std::string(static_cast<size_t>(-pointAt), '0') + digits;
  } else if (static_cast<size_t>(pointAt) >= digits.size()) {
    out = digits + std::string(static_cast<size_t>(pointAt) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<size_t>(pointAt)) + "." + digits.substr(static_cast<size_t>(pointAt));
  }
  return negative ? "-" + out : out;
}

std::string NormalizeDecimalText(std::string_view text) {
  std::string out(text);
  const size_t point = out.find('.');
  // Without a point the zeros belong to the number, so "1500" stays whole.
  if (point != std::string::npos) {
    while (out.size() > point + 1 && out.back() == '0') out.pop_back();
    if (out.size() == point + 1) out.pop_back();
  }
  if (out == "-0") return "0";
  return out;
}

}  // namespace tq
