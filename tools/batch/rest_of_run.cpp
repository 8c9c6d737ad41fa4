/*
 * Rebuilds a stopped run's command line in one pass over its arguments. Class options give way to
 * the classes left over, report paths get a new name, and other words are copied in order. After a
 * "--" everything is copied unchanged. Quoting comes last, so the pass compares and edits the raw
 * words.
 */
#include "batch/rest_of_run.h"

#include <string_view>

namespace tq::batch {
namespace {

// As a POSIX shell reads it back: plain when every character is safe,
// otherwise in single quotes, a quote inside written '\''.
std::string ShellWord(const std::string& word) {
  // An empty word needs its quotes: written plain, it would vanish and shift the arguments after
  // it.
  bool plain = !word.empty();
  for (const unsigned char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_-./=:,@%+").find(static_cast<char>(c)) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The rest's report beside the stopped run's, not over it: "run.json" →
// "run-rest.json".
std::string RestReportPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "out.d/run" becomes "out.d/run-rest", not
  // "out-rest.d/run".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return hasExtension ? path.substr(0, dot) + "-rest" + path.substr(dot) : path + "-rest";
}

}  // namespace

std::string RestOfRunCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& notRun) {
  std::vector<std::string> words;
  bool classesPlaced = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    const bool classOption =
        !optionsEnded && i > 0 && (arg == "--all" || arg == "--class" || arg.rfind("--class=", 0) == 0);
    if (!classOption) {
      optionsEnded = optionsEnded || (i > 0 && arg == "--");
      words.push_back(arg);
      if (!optionsEnded && i > 0 && arg == "--report" && i + 1 < arguments.size()) {
        // Advancing i here consumes the path, so it is never examined as an option itself.
        words.push_back(RestReportPath(arguments[++i]));
      } else if (!optionsEnded && i > 0 && arg.rfind("--report=", 0) == 0) {
        words.back() = "--report=" + RestReportPath(arg.substr(std::string_view("--report=").size()));
      }
      continue;
    }
    if (arg == "--class") ++i;  // its value goes with it
    // Later class options are dropped: "--class A --undo --class B" with only B left becomes
    // "--class B --undo".
    if (classesPlaced) continue;
    classesPlaced = true;
    for (const std::string& classNo : notRun) words.insert(words.end(), {"--class", classNo});
  }
  std::string command;
  for (const std::string& word : words) command += (command.empty() ? "" : " ") + ShellWord(word);
  return command;
}

}  // namespace tq::batch
