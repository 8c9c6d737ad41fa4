/*
 * Works out the average pace from two times, the run's start and the latest end of a class.
 */
#include "feerun/run_pace.h"

#include <cstdio>

namespace tq {
namespace {

std::chrono::seconds Seconds(RunPace::Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d);
}

}  // namespace

void RunPace::Started(Clock::time_point at) {
  if (running_) return;
  running_ = true;
  started_ = at;
  lastEnded_ = at;
}

void RunPace::ClassEnded(Clock::time_point at) {
  ++ended_;
  lastEnded_ = at;
}

std::chrono::seconds RunPace::Taken(Clock::time_point now) const {
  return running_ ? Seconds(now - started_) : std::chrono::seconds(0);
}

std::optional<std::chrono::seconds> RunPace::TimeLeft(Clock::time_point now, int count) const {
  if (ended_ == 0) return std::nullopt;
  const Clock::duration perClass = (lastEnded_ - started_) / ended_;
  // Two of 5 classes in 60 s make 30 s each: 90 s for three more, less 10 s since the last end,
  // leaves 80 s. A slow class can take this below zero, which DurationText shows as 0:00.
  return Seconds(perClass * (count - ended_) - (now - lastEnded_));
}

std::string DurationText(std::chrono::seconds time) {
  const long long total = time.count() < 0 ? 0 : time.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace tq
