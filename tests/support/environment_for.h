#pragma once
// A variable of the environment set while the guard lives, for the test
// program and the programs it starts; what it was comes back after.
#include <cstdlib>
#include <optional>
#include <string>

namespace tq::test {

class EnvironmentFor {
 public:
  EnvironmentFor(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* was = std::getenv(name_.c_str())) was_ = was;
    setenv(name_.c_str(), value.c_str(), 1);
  }
  ~EnvironmentFor() {
    if (was_) {
      setenv(name_.c_str(), was_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvironmentFor(const EnvironmentFor&) = delete;
  EnvironmentFor& operator=(const EnvironmentFor&) = delete;

 private:
  std::string name_;
  std::optional<std::string> was_;
};

// The batch's paced run at a quarter of its pauses (TQ47150_PAUSE_PERCENT):
// the same statements in the same rhythm, in less time.
inline constexpr int kShortPausePercent = 25;
inline EnvironmentFor ShortPauses() {
  return EnvironmentFor("TQ47150_PAUSE_PERCENT", std::to_string(kShortPausePercent));
}

}  // namespace tq::test
