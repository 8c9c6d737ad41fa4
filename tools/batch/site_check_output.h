#pragma once
// tq47150-batch --check: the site's check instead of a run, its findings
// one a line on standard output and the summary last.
#include "batch/batch_options.h"

namespace tq::batch {

// The exit status: 0 when no finding fails, 1 otherwise.
int RunSiteCheck(const BatchOptions& options);

}  // namespace tq::batch
