#pragma once

#include <QString>
#include <cstdio>

// While it lives, standard output leads to another file (standard error, or
// nowhere), so that the diagnostic lines the engine and 7z write there do
// not mix with a command's own output, which print() still writes to the
// real standard output.
class DiagnosticsElsewhere {
 public:
  enum class To { StandardError, Nowhere };
  explicit DiagnosticsElsewhere(To to);
  ~DiagnosticsElsewhere();
  DiagnosticsElsewhere(const DiagnosticsElsewhere&) = delete;
  DiagnosticsElsewhere& operator=(const DiagnosticsElsewhere&) = delete;

  // Writes the line and a line end to the real standard output.
  void print(const QString& line);

 private:
  FILE* output_ = nullptr;  // the real standard output; null when it could not be kept
};
