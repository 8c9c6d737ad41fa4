/*
 * Runs the site check on the given folder and arguments, prints the findings in the order they
 * came, then the summary, and returns the exit status.
 */
#include "batch/site_check_output.h"

#include <unistd.h>

#include <vector>

#include "batch/batch_host.h"
#include "batch/batch_messages.h"
#include "batch/batch_progress.h"
#include "startup/site_check.h"
#include "startup/startup.h"

namespace tq::batch {

int RunSiteCheck(const BatchOptions& options) {
  BatchMessages messages(isatty(STDERR_FILENO) == 1);
  // progress keeps a reference to messages, so messages must be declared first and outlive it.
  BatchProgress progress(messages);
  BatchHost host(false, messages, progress);
  std::vector<const char*> values;
  // The pointers borrow from options.arguments, which must stay unchanged while they are in use.
  for (const std::string& value : options.arguments) values.push_back(value.c_str());
  const std::vector<SiteFinding> findings =
      CheckSite({.folders = {.given = options.appFolder, .executable = ExecutableFolder()},
                 .argumentText = JoinArguments(static_cast<int>(values.size()), values.data(), 0)},
                host);
  for (const SiteFinding& finding : findings) messages.Print(FindingLine(finding) + "\n");
  messages.Say(SiteCheckSummary(findings));
  return SiteHolds(findings) ? 0 : 1;
}

}  // namespace tq::batch
