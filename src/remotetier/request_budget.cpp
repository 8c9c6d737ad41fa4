/*
 * Counts held request bytes in one atomic: Take adds them, and the Share's end or reassignment
 * takes them off.
 */
#include "remotetier/request_budget.h"

namespace tq::tier {

RequestBudget::Share& RequestBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    if (budget_ != nullptr) budget_->held_ -= bytes_;
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

RequestBudget::Share::~Share() {
  if (budget_ != nullptr) budget_->held_ -= bytes_;
}

std::optional<RequestBudget::Share> RequestBudget::Take(size_t bytes) {
  size_t held = held_.load();
  do {
    // The first test keeps the subtraction from wrapping; of 100 bytes with 80 held, 20 fit and 21
    // do not.
    if (bytes > bytes_ || held > bytes_ - bytes) return std::nullopt;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return Share(this, bytes);
}

}  // namespace tq::tier
