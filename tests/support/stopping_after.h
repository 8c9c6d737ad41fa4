#pragma once
// A clerk who presses 停止 once a given number of classes have ended, and
// looks at the record while the first class is done and the rest are not.
#include <functional>
#include <utility>

#include "feerun/class_loop.h"

namespace tq::test {

class StoppingAfter : public ClassLoopObserver {
 public:
  StoppingAfter(int classes, std::function<void()> atFirst) : classes_(classes), atFirst_(std::move(atFirst)) {}
  void ClassEnded(const ClassPosition& at, const ClassRunOutcome&) override {
    ended_ = at.number;
    if (at.number == 1) atFirst_();
  }
  bool StopRequested() override { return ended_ >= classes_; }

 private:
  int classes_;
  std::function<void()> atFirst_;
  int ended_ = 0;
};

}  // namespace tq::test
