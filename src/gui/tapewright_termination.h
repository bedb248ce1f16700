#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace tw {

// While it lives, SIGTERM, SIGINT and SIGHUP (a logout, a system shutdown, a
// Ctrl-C in the terminal that started the window) no longer end the program
// on the spot: a run in progress stops at once and still writes its report,
// then `requested` tells the window to close. A second signal ends the
// program as before.
class TerminationWatch : public QObject {
  Q_OBJECT

 public:
  explicit TerminationWatch(QObject* parent = nullptr);
  ~TerminationWatch() override;
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 signals:
  void requested();

 private:
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previous_[3] = {};
};

}  // namespace tw
