#pragma once
// --version of every program: its name and the project's version.
#include <string_view>

namespace tq {

// The project's version, e.g. "0.1".
std::string_view ProgramVersion();

// True when the command line is the single option --version; the
// program's name and version have then been printed on standard output.
bool AnswerVersionQuery(int argc, const char* const* argv, std::string_view program);

}  // namespace tq
