#pragma once
// The request bytes the tier holds in memory, all connections together:
// a body is read only into room taken from the budget, and the room is
// given back when the request has been answered, so that strangers sending
// large bodies slowly cannot make the tier hold more than the budget.
#include <atomic>
#include <cstddef>
#include <optional>

namespace tq::tier {

class RequestBudget {
 public:
  explicit RequestBudget(size_t bytes) : bytes_(bytes) {}
  RequestBudget(const RequestBudget&) = delete;
  RequestBudget& operator=(const RequestBudget&) = delete;

  // Room for one body, given back when it goes (on any thread).
  class Share {
   public:
    Share(Share&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Share& operator=(Share&& other) noexcept;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();

   private:
    friend class RequestBudget;
    Share(RequestBudget* budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    RequestBudget* budget_;
    size_t bytes_;
  };

  // Nothing when the budget has not that much room left.
  std::optional<Share> Take(size_t bytes);
  size_t Held() const { return held_.load(); }

 private:
  const size_t bytes_;
  std::atomic<size_t> held_{0};
};

}  // namespace tq::tier
