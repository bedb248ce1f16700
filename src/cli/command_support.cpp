/*
 * Writes messages through printTo, which flushes at once so that they appear in the order they
 * were made. CliProgress polls for an interrupt on each update and remembers in drawn_ whether a
 * redrawn line still stands, which erase() and finish() act on. The catalogue functions first
 * settle a path, then open it.
 */
#include "command_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

#include "classes/base/program_folders.h"
#include "classes/catalogue/database.h"
#include "interrupt_guard.h"

void printTo(std::FILE* stream, const QString& text) {
  std::fputs(text.toUtf8().constData(), stream);
  std::fflush(stream);
}

int complain(const char* command, QString reason, int status) {
  reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
  printTo(stderr,
          QStringLiteral("tapewright-cli %1: %2\n").arg(QLatin1String(command), reason.trimmed()));
  return status;
}

DiagnosticsMuted::DiagnosticsMuted() {
  // Text buffered before this point belongs to the real output and must leave before the
  // descriptor is swapped. If either descriptor cannot be had, standard output stays as it was.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  const int null_device = open("/dev/null", O_WRONLY);
  if (saved_ >= 0 && null_device >= 0) dup2(null_device, STDOUT_FILENO);
  if (null_device >= 0) close(null_device);
}

DiagnosticsMuted::~DiagnosticsMuted() {
  // Pushes buffered diagnostics out to the null device; after the swap back they would land in the
  // real output.
  std::fflush(stdout);
  if (saved_ < 0) return;
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
}

CliProgress::CliProgress(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO) != 0) {}

void CliProgress::updateProgressBar(qint64 current, std::optional<qint64> maximum,
                                    const QString& label) {
  // Stands before the quiet check so that a quiet run can be cancelled too. The action may run
  // more than once, as each later update calls it again.
  if (InterruptGuard::interrupted() && cancel_) cancel_();
  if (quiet_) return;
  const bool new_phase = !label.isEmpty();
  if (new_phase) {
    label_ = label;
    phase_timer_.start();
  }
  // Without a new maximum the last one stays in force, even across a change of phase.
  if (maximum) maximum_ = *maximum;
  current_ = current;
  if (terminal_) {
    printTo(stderr, QStringLiteral("\r") + line() + QStringLiteral("\x1b[K"));
    drawn_ = true;
  } else if (new_phase || !line_timer_.isValid() || line_timer_.elapsed() >= 5000) {
    printTo(stderr, line() + QLatin1Char('\n'));
    line_timer_.start();
  }
}

void CliProgress::erase() {
  if (drawn_) printTo(stderr, QStringLiteral("\r\x1b[K"));
  drawn_ = false;
}

void CliProgress::finish() {
  if (drawn_) printTo(stderr, QStringLiteral("\n"));
  drawn_ = false;
}

QString CliProgress::line() const {
  QString text = label_;
  if (maximum_ <= 0) return text;
  const qint64 shown = std::max<qint64>(current_, 0);
  text += QStringLiteral(" %1 of %2").arg(shown).arg(maximum_);
  const double seconds = phase_timer_.isValid() ? phase_timer_.elapsed() / 1000.0 : 0.0;
  if (shown == 0 || seconds <= 0.0) return text;
  const double rate = shown / seconds;
  // Adding 0.5 rounds to whole seconds: 40 of 700 files in 8 s make 5.0 files/s, so the other 660
  // take 132 s, shown as 2:12.
  const qint64 left = static_cast<qint64>((maximum_ - shown) / rate + 0.5);
  text += QStringLiteral(", %1 files/s, %2:%3 left")
              .arg(rate, 0, 'f', 1)
              .arg(left / 60)
              .arg(left % 60, 2, 10, QLatin1Char('0'));
  return text;
}

QString defaultCatalogue() {
  return tw::programFolders().catalogue;
}

QString chosenCatalogue(const QCommandLineParser& parser, const QCommandLineOption& option,
                        QString& problem) {
  if (parser.isSet(option)) {
    const QString path = parser.value(option);
    if (QFileInfo(path).isFile()) return path;
    problem = QStringLiteral("catalogue %1 does not exist").arg(path);
    return {};
  }
  const QString path = defaultCatalogue();
  if (path.isEmpty()) problem = QStringLiteral("no catalogue found; give one with --catalogue");
  return path;
}

void openCatalogue(std::optional<tw::Database>& database, const QString& path) {
  database.emplace(path);
  database->getGameByWosID(0);
}
