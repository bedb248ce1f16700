/*
 * Routes SIGINT and SIGTERM to a handler that sets a flag and asks the engine to stop, for as long
 * as a guard lives.
 */
#include "interrupt_guard.h"

#include "classes/base/stop_request.h"

namespace {

volatile std::sig_atomic_t interrupt_seen = 0;

extern "C" void onInterrupt(int) {
  interrupt_seen = 1;
  tw::requestStop();
}

}  // namespace

InterruptGuard::InterruptGuard() {
  interrupt_seen = 0;
  tw::clearStopRequest();
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND puts the default action back once the handler is entered, so repeating that
  // signal ends the process.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, &previous_int_);
  sigaction(SIGTERM, &action, &previous_term_);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &previous_int_, nullptr);
  sigaction(SIGTERM, &previous_term_, nullptr);
}

bool InterruptGuard::interrupted() {
  return interrupt_seen != 0;
}
