/*
 * Turns the class loop's events into messages: one line redrawn in place where progress is shown,
 * otherwise a plain line as a class starts. ClassStarting stores the position and starts the pace,
 * and Draw, also reached from Tick, works the times out from both. A stop signal is polled, so it
 * is told at the next tick or class end.
 */
#include "batch/batch_progress.h"

#include <signal.h>

#include <cstdio>

#include "batch/batch_signals.h"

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
  TellStopping();
  if (at.number == at.count) messages_.EndProgress();
}

bool BatchProgress::StopRequested() { return StopSignal() != 0; }

void BatchProgress::TellStopping() {
  if (stoppingTold_ || StopSignal() == 0) return;
  stoppingTold_ = true;
  messages_.Tell(std::string(StopSignal() == SIGTERM ? "收到 SIGTERM" : "收到 SIGINT") +
                 "：本班級完成後停止，其後的班級不處理（再送一次即立刻結束，本班級復原）");
}

void BatchProgress::Tick() {
  TellStopping();
  // Draw sets drawn_, so the line ClassStarting draws also counts: after one at 10.0 s, a tick at
  // 10.9 s is skipped.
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
