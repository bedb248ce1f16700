/*
 * Turns a termination signal into a stop request and a Qt signal. The handler calls requestStop()
 * and writes one byte to a pipe; the notifier then wakes the event loop, which drains the pipe and
 * emits requested(). The pipe is shared by the whole process, so no two TerminationWatch objects
 * may live at once.
 */
#include "tapewright_termination.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "classes/base/stop_request.h"

namespace tw {

namespace {

const int WATCHED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may only write to a pipe; the event loop reads the other end.
int signal_pipe[2] = {-1, -1};

extern "C" void onTermination(int) {
  requestStop();
  // write() may change errno under the code that the signal interrupted.
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit requested();
  });
  struct sigaction action {};
  action.sa_handler = onTermination;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND restores the default action of the signal just delivered, so the same signal sent
  // again ends the program.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(WATCHED_SIGNALS[i], &action, &previous_[i]);
}

TerminationWatch::~TerminationWatch() {
  if (!notifier_) return;
  for (int i = 0; i < 3; ++i) sigaction(WATCHED_SIGNALS[i], &previous_[i], nullptr);
  delete notifier_;
  ::close(signal_pipe[0]);
  ::close(signal_pipe[1]);
  signal_pipe[0] = signal_pipe[1] = -1;
}

}  // namespace tw
