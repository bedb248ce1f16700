#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <functional>
#include <optional>

#include "classes/base/progress_sink.h"

class QCommandLineOption;
class QCommandLineParser;

namespace tw {
class Database;
}

// What the commands that run over a collection share: quiet standard output
// while the engine works, progress on standard error, the catalogue, and how
// they speak.

constexpr int EXIT_UNUSABLE = 2;
constexpr int EXIT_INTERRUPTED = 130;

void printTo(std::FILE* stream, const QString& text);

// Prints "tapewright-cli COMMAND: reason" as one line on standard error,
// whatever line breaks the reason holds, and gives back `status`.
int complain(const char* command, QString reason, int status = EXIT_UNUSABLE);

// The engine writes diagnostic lines to standard output; while this lives
// they go nowhere, so that standard output carries only the command's results.
class DiagnosticsMuted {
 public:
  DiagnosticsMuted();
  ~DiagnosticsMuted();
  DiagnosticsMuted(const DiagnosticsMuted&) = delete;
  DiagnosticsMuted& operator=(const DiagnosticsMuted&) = delete;

 private:
  int saved_ = -1;
};

// Progress on standard error: redrawn in place on a terminal, otherwise a
// plain line at each phase and now and then within it. It is also where an
// interrupt reaches the run, through the cancel action.
class CliProgress : public tw::ProgressSink {
 public:
  explicit CliProgress(bool quiet);

  void setCancel(std::function<void()> cancel) { cancel_ = std::move(cancel); }

  void updateProgressBar(qint64 current, std::optional<qint64> maximum,
                         const QString& label) override;

  // Takes back the line redrawn in place, so that a refusal stands alone.
  void erase();
  // Ends the line redrawn in place, before other output follows.
  void finish();

 private:
  QString line() const;

  bool quiet_;
  bool terminal_;
  bool drawn_ = false;
  std::function<void()> cancel_;
  QString label_;
  qint64 maximum_ = 0;
  qint64 current_ = 0;
  QElapsedTimer phase_timer_;
  QElapsedTimer line_timer_;
};

// The user's own catalogue, else the one shipped with the program (beside a
// portable copy); empty when there is none.
QString defaultCatalogue();

// The catalogue given with `option`, else the default one; empty, with
// `problem` saying why, when there is none.
QString chosenCatalogue(const QCommandLineParser& parser, const QCommandLineOption& option,
                        QString& problem);

// Opens the catalogue into `database` and reads one entry by key at once, so
// that a file that is no catalogue is refused before any progress shows.
// Throws when the file is no usable catalogue.
void openCatalogue(std::optional<tw::Database>& database, const QString& path);
