#include "batch/batch_signals.h"

#include <signal.h>

namespace tq::batch {
namespace {

volatile sig_atomic_t caught = 0;

void NoteSignal(int signal) { caught = signal; }

}  // namespace

void StopOnSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  // Calls into the database carry on; the second signal takes the default
  // way out.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return caught; }

}  // namespace tq::batch
