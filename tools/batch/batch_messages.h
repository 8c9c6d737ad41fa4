#pragma once
// What the batch says and where: the report on standard output, every
// other message on standard error, each message starting with the
// program's name. On a terminal, standard error also carries one progress
// line, rewritten in place; a message first clears it and draws it again
// below itself.
#include <string>
#include <string_view>

namespace tq::batch {

inline constexpr std::string_view kMessagePrefix = "tq47150-batch: ";

class BatchMessages {
 public:
  // `progressShown`: standard error is a terminal, where a progress line is
  // drawn; elsewhere (a log file, a pipe) each class gets a line of its own.
  explicit BatchMessages(bool progressShown) : progressShown_(progressShown) {}
  BatchMessages(const BatchMessages&) = delete;
  BatchMessages& operator=(const BatchMessages&) = delete;

  bool ProgressShown() const { return progressShown_; }

  // A message on standard error; only its first line carries the prefix.
  void Tell(std::string_view text);
  // A message on standard output, with the prefix.
  void Say(std::string_view text);
  // Report text on standard output, as it is.
  void Print(std::string_view text);

  // Terminal only: the progress line becomes `text`.
  void ShowProgress(std::string_view text);
  // The progress line is cleared and not drawn again.
  void EndProgress();

 private:
  void ClearProgressLine();

  bool progressShown_;
  std::string progress_;  // the line drawn; empty when none
};

}  // namespace tq::batch
