#pragma once

#include <QString>
#include <optional>

namespace tw {

// Receives a sort run's progress. The window and the command line each
// implement it; a sink may call the run's `cancel` from inside a call.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // `maximum` 0 announces a phase of unknown length; an absent maximum or an
  // empty label leaves the shown one as it was.
  virtual void updateProgressBar(qint64 current, std::optional<qint64> maximum = std::nullopt,
                                 const QString& label = {}) = 0;
  // The file the run is at; called just before the progress call that
  // reports it.
  virtual void showCurrentFile(const QString& path) { Q_UNUSED(path) }
};

}  // namespace tw
