/*
 * Points the standard output descriptor at the chosen target and keeps a duplicate of the real one
 * in output_; when that fails, output_ stays null and print() uses stdout.
 */
#include "diagnostics_elsewhere.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>

DiagnosticsElsewhere::DiagnosticsElsewhere(To to) {
  std::fflush(stdout);
  const int target = to == To::StandardError ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
  const int output = target < 0 ? -1 : dup(STDOUT_FILENO);
  if (output >= 0 && dup2(target, STDOUT_FILENO) >= 0) {
    output_ = fdopen(output, "w");
  } else if (output >= 0) {
    close(output);
  }
  if (target >= 0) close(target);
}

DiagnosticsElsewhere::~DiagnosticsElsewhere() {
  if (!output_) return;
  // Buffered diagnostics must leave before the descriptor is restored, or they would reach the
  // real output.
  std::fflush(stdout);
  std::fflush(output_);
  dup2(fileno(output_), STDOUT_FILENO);
  std::fclose(output_);
}

void DiagnosticsElsewhere::print(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
              output_ ? output_ : stdout);
}
