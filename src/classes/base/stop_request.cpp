/*
 * Carries a stop request through one atomic flag to the code that polls it, which can leave by
 * exception.
 */
#include "classes/base/stop_request.h"

#include <atomic>

namespace tw {

namespace {

// Relaxed access is enough, since the flag publishes no other data.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");

}  // namespace

void requestStop() {
  stop_requested.store(true, std::memory_order_relaxed);
}

// Checking leaves the flag set, so every later check throws until this runs.
void clearStopRequest() {
  stop_requested.store(false, std::memory_order_relaxed);
}

bool stopRequested() {
  return stop_requested.load(std::memory_order_relaxed);
}

void throwIfStopRequested() {
  if (stopRequested()) throw StopRequested();
}

}  // namespace tw
