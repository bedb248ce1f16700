#pragma once

#include <csignal>

// While it lives, Ctrl-C (and SIGTERM) only raise a flag and ask the engine
// to stop: the step in progress ends at once (a 7z child with it), and the
// command still finishes its work in order, writing its report; a second
// signal ends the program.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  static bool interrupted();

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};
