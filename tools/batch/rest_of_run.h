#pragma once
// After a stop: the command line that runs the classes the batch did not
// reach, so that an operator (or the job that called it) can take the run
// up again as it was asked, with the same month and options.
#include <string>
#include <vector>

namespace tq::batch {

// `arguments` as the batch was called, its own name first; every class
// option (--all, --class C, --class=C) gives way to one --class for each
// class of `notRun`, where the first of them stood. Values a shell would
// split or read are quoted.
std::string RestOfRunCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& notRun);

}  // namespace tq::batch
