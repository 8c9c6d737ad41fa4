#include "batch/batch_messages.h"

#include <cstdio>

namespace tq::batch {
namespace {

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Back to the start of the line, and the rest of it erased.
constexpr std::string_view kClearLine = "\r\033[K";

}  // namespace

void BatchMessages::ClearProgressLine() {
  if (!progress_.empty()) Write(stderr, kClearLine);
}

void BatchMessages::Tell(std::string_view text) {
  ClearProgressLine();
  Write(stderr, std::string(kMessagePrefix) + std::string(text) + "\n");
  if (!progress_.empty()) Write(stderr, progress_);
}

void BatchMessages::Say(std::string_view text) { Print(std::string(kMessagePrefix) + std::string(text) + "\n"); }

void BatchMessages::Print(std::string_view text) {
  // Standard output and error may share the terminal: the report starts on
  // a line of its own.
  EndProgress();
  Write(stdout, text);
}

void BatchMessages::ShowProgress(std::string_view text) {
  if (!progressShown_) return;
  ClearProgressLine();
  progress_ = std::string(kMessagePrefix) + std::string(text);
  Write(stderr, progress_);
}

void BatchMessages::EndProgress() {
  ClearProgressLine();
  progress_.clear();
}

}  // namespace tq::batch
