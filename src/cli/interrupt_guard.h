#pragma once

#include <csignal>

// While it lives, Ctrl-C (and SIGTERM) only raise a flag that the command's
// progress calls read, so a long command stops as the window's Cancel does
// and still finishes its work in order; a second signal ends the program.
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
