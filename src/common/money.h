#pragma once
// Amounts are fixed-point: ten-thousandths in a 64-bit integer, never double.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

class Money {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Money() = default;
  static constexpr Money FromTenThousandths(int64_t units) { return Money(units); }
  static constexpr Money FromWhole(int64_t whole) { return Money(whole * kScale); }

  // Exact decimal text ("1500", "-300", "250.5", "1500.0000"); digits past
  // the fourth decimal are rounded half away from zero. Empty when the text
  // is not a plain decimal number.
  static std::optional<Money> Parse(std::string_view text);

  // The ordinary decimal text of the amount, as statements and screens show
  // it: 1500, -1500, 250.5, 0.
  std::string ToText() const;
  // The same with the whole part grouped in thousands, as a report shows
  // it: 1,234,500, -1,500, 250.5.
  std::string ToGroupedText() const;

  constexpr int64_t TenThousandths() const { return units_; }
  constexpr bool IsZero() const { return units_ == 0; }

  constexpr Money operator-() const { return Money(-units_); }
  constexpr Money operator+(Money other) const { return Money(units_ + other.units_); }
  constexpr Money operator-(Money other) const { return Money(units_ - other.units_); }
  constexpr Money& operator+=(Money other) {
    units_ += other.units_;
    return *this;
  }
  constexpr auto operator<=>(const Money&) const = default;

 private:
  constexpr explicit Money(int64_t units) : units_(units) {}
  int64_t units_ = 0;
};

// A text read as an amount by the system's number rule: the leading decimal
// number, blanks ignored, 0 when there is none.
Money ReadAmount(std::string_view text);

}  // namespace tq
