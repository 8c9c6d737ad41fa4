#pragma once
// Amounts are fixed-point: ten-thousandths in a 64-bit integer, never double.
// What does not fit is refused, never wrapped: Parse gives nothing, and the
// arithmetic throws MoneyOutOfRange.
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tq {

// An amount beyond what the fixed-point integer holds (±922,337,203,685,477.5807).
class MoneyOutOfRange : public std::range_error {
 public:
  using std::range_error::range_error;
};

// How a text with digits past the fourth decimal comes to ten-thousandths.
enum class MoneyRounding {
  // 0.00005 is 0.0001 and -0.00005 is -0.0001, as the databases round a
  // DECIMAL(..., 4) value.
  HalfAwayFromZero,
};

class Money {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Money() = default;
  static constexpr Money FromTenThousandths(int64_t units) { return Money(units); }
  static constexpr Money FromWhole(int64_t whole) {
    int64_t units = 0;
    if (__builtin_mul_overflow(whole, kScale, &units)) throw MoneyOutOfRange(kArithmeticOutOfRange);
    return Money(units);
  }

  // Exact decimal text ("1500", "-300", "250.5", "1500.0000"); digits past
  // the fourth decimal are rounded as `rounding` says. Empty when the text
  // is not a plain decimal number or the amount does not fit.
  static std::optional<Money> Parse(std::string_view text,
                                    MoneyRounding rounding = MoneyRounding::HalfAwayFromZero);

  // The ordinary decimal text of the amount, as statements and screens show
  // it: 1500, -1500, 250.5, 0.
  std::string ToText() const;
  // The same with the whole part grouped in thousands, as a report shows
  // it: 1,234,500, -1,500, 250.5.
  std::string ToGroupedText() const;

  constexpr int64_t TenThousandths() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }

  // Each throws MoneyOutOfRange for a result that does not fit.
  constexpr Money operator-() const { return Money() - *this; }
  constexpr Money operator+(Money other) const {
    int64_t units = 0;
    if (__builtin_add_overflow(units_, other.units_, &units)) throw MoneyOutOfRange(kArithmeticOutOfRange);
    return Money(units);
  }
  constexpr Money operator-(Money other) const {
    int64_t units = 0;
    if (__builtin_sub_overflow(units_, other.units_, &units)) throw MoneyOutOfRange(kArithmeticOutOfRange);
    return Money(units);
  }
  constexpr Money& operator+=(Money other) { return *this = *this + other; }
  constexpr auto operator<=>(const Money&) const = default;

 private:
  static constexpr const char* kArithmeticOutOfRange = "金額計算的結果超出可處理的範圍";

  constexpr explicit Money(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

// A text read as an amount by the system's number rule: the leading decimal
// number, blanks ignored, 0 when there is none. Throws MoneyOutOfRange for
// a number too large to hold, rather than reading it as 0.
Money ReadAmount(std::string_view text);

}  // namespace tq
