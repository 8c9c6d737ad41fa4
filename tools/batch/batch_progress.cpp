#include "batch/batch_progress.h"

#include <cstdio>

namespace tq::batch {
namespace {

std::string ClassAt(const ClassPosition& at) {
  return "正在處理..." + at.classNo + "（" + std::to_string(at.number) + "/" + std::to_string(at.count) + "）";
}

}  // namespace

void BatchProgress::ClassStarting(const ClassPosition& at) {
  pace_.Started(Clock::now());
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
  pace_.ClassEnded(Clock::now());
  if (at.number == at.count) messages_.EndProgress();
}

void BatchProgress::Tick() {
  if (!pace_.Running() || !messages_.ProgressShown() || Clock::now() - drawn_ < std::chrono::seconds(1)) return;
  Draw();
}

void BatchProgress::Draw() {
  drawn_ = Clock::now();
  std::string line = ClassAt(at_) + "已用 " + DurationText(pace_.Taken(drawn_));
  if (const std::optional<std::chrono::seconds> left = pace_.TimeLeft(drawn_, at_.count)) {
    line += "，約剩 " + DurationText(*left);
  }
  messages_.ShowProgress(line);
}

}  // namespace tq::batch
