#pragma once
// The date and time stamps of the rows a run writes. Each value is read from
// the clock at the moment its piece of the statement is built.
#include <string>
#include <utility>

namespace tq {

class StampClock {
 public:
  virtual ~StampClock() = default;
  virtual std::string Today() const = 0;  // YYYYMMDD
  virtual std::string Now() const = 0;    // HHMMSS
};

class SystemStampClock final : public StampClock {
 public:
  std::string Today() const override;
  std::string Now() const override;
};

// Always the same stamps: for statement texts that must match to the letter.
class FixedStampClock final : public StampClock {
 public:
  FixedStampClock(std::string today, std::string now) : today_(std::move(today)), now_(std::move(now)) {}
  std::string Today() const override { return today_; }
  std::string Now() const override { return now_; }

 private:
  std::string today_;
  std::string now_;
};

}  // namespace tq
