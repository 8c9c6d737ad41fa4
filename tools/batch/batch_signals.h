#pragma once
// The batch stopped by an operator or a scheduler: SIGINT (Ctrl-C) or
// SIGTERM asks the class loop to stop once the class at work is done; the
// handler then steps aside, so that a second signal ends the program at
// once (the class at work is rolled back with its connection).
namespace tq::batch {

// From now on SIGINT and SIGTERM ask the run to stop.
void StopOnSignals();

// The signal that asked the run to stop; 0 while none has.
int StopSignal();

}  // namespace tq::batch
