#include "batch/batch_progress.h"

#include <cstdio>

namespace tq::batch {
namespace {

// 0:07, 12:30, 1:02:03.
std::string Duration(std::chrono::seconds time) {
  const long long total = time.count() < 0 ? 0 : time.count();
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

std::string ClassAt(const ClassPosition& at) {
  return "正在處理..." + at.classNo + "（" + std::to_string(at.number) + "/" + std::to_string(at.count) + "）";
}

}  // namespace

void BatchProgress::ClassStarting(const ClassPosition& at) {
  const Clock::time_point now = Clock::now();
  if (!running_) {
    running_ = true;
    started_ = now;
    lastEnded_ = now;
  }
  at_ = at;
  if (messages_.ProgressShown()) {
    Draw();
  } else {
    messages_.Tell(ClassAt(at));
  }
}

void BatchProgress::ClassWaiting(const ClassPosition& at, std::string_view why) {
  messages_.Tell("班級 " + at.classNo + "：" + std::string(why));
}

void BatchProgress::ClassEnded(const ClassPosition& at, const ClassRunOutcome&) {
  ++ended_;
  lastEnded_ = Clock::now();
  if (at.number == at.count) messages_.EndProgress();
}

void BatchProgress::Tick() {
  if (!running_ || !messages_.ProgressShown() || Clock::now() - drawn_ < std::chrono::seconds(1)) return;
  Draw();
}

void BatchProgress::Draw() {
  drawn_ = Clock::now();
  const auto seconds = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d); };
  std::string line = ClassAt(at_) + "已用 " + Duration(seconds(drawn_ - started_));
  // Time left: the classes still to end at the pace of those ended, less
  // what the class at work has already taken.
  if (ended_ > 0) {
    const Clock::duration perClass = (lastEnded_ - started_) / ended_;
    const Clock::duration left = perClass * (at_.count - ended_) - (drawn_ - lastEnded_);
    line += "，約剩 " + Duration(seconds(left));
  }
  messages_.ShowProgress(line);
}

}  // namespace tq::batch
