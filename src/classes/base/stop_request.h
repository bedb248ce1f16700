#pragma once

#include "classes/base/errors.h"

namespace tw {

// A stop the user asked for with a signal (Ctrl-C, SIGTERM), seen by every
// long step of a run: reading and hashing files, reading archives and the 7z
// program, which is ended. One flag serves the whole process, because a
// signal handler can reach nothing else.

// Safe to call from a signal handler.
void requestStop();
void clearStopRequest();
bool stopRequested();
// Throws StopRequested when a stop was asked for.
void throwIfStopRequested();

// What a step that was stopped throws: no failure of the input, the run just
// ends early.
class StopRequested : public Error {
 public:
  StopRequested() : Error(QStringLiteral("The run was stopped")) {}
  QString kind() const override { return QStringLiteral("StopRequested"); }
};

}  // namespace tw
