#pragma once
// How far a run of several classes has come and, at the pace of the
// classes ended so far, how long the rest will take: what the batch's
// progress line and the window's run bar tell.
#include <chrono>
#include <optional>
#include <string>

namespace tq {

class RunPace {
 public:
  using Clock = std::chrono::steady_clock;

  // The first class starts; later calls change nothing.
  void Started(Clock::time_point at);
  void ClassEnded(Clock::time_point at);

  bool Running() const { return running_; }
  int EndedClasses() const { return ended_; }
  std::chrono::seconds Taken(Clock::time_point now) const;
  // The classes still to end, of `count`, at the pace of those ended, less
  // what the class at work has already taken; none before a class ended.
  std::optional<std::chrono::seconds> TimeLeft(Clock::time_point now, int count) const;

 private:
  bool running_ = false;
  int ended_ = 0;
  Clock::time_point started_;
  Clock::time_point lastEnded_;
};

// 0:07, 12:30, 1:02:03.
std::string DurationText(std::chrono::seconds time);

}  // namespace tq
