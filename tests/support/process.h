#pragma once

// Runs the programs under test as a collector would: a real process in a
// folder of its own.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace fixture {

struct Outcome {
  int code = -1;  // -1: the program did not end normally in time
  QString out;
  QString err;
};

inline Outcome runProgram(
    const QString& program, const QStringList& args, const QString& folder,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    int timeout_ms = 120000) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessEnvironment(environment);
  process.start(program, args);
  Outcome outcome;
  if (!process.waitForFinished(timeout_ms) || process.exitStatus() != QProcess::NormalExit) {
    outcome.err = program + QStringLiteral(": ") + process.errorString();
    return outcome;
  }
  outcome.code = process.exitCode();
  outcome.out = QString::fromUtf8(process.readAllStandardOutput());
  outcome.err = QString::fromUtf8(process.readAllStandardError());
  return outcome;
}

}  // namespace fixture
