#include "classes/archives/archive_seven_zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>
#include <memory>

#include "classes/base/errors.h"
#include "classes/base/program_folders.h"
#include "classes/base/stop_request.h"

namespace tw::seven_zip {

namespace {

constexpr qint64 BUFFER_SIZE = 64 * 1024;

// How often a wait for 7z looks whether a stop was asked for.
constexpr int STOP_POLL_MILLISECONDS = 50;

// Switches every command shares: UTF-8 output, and names taken literally
// ("*" and "?" are no wildcards, so a delete never takes other members along).
// "--" ends the switches, so a path that begins with "-" or "@" stays a path.
const QStringList& commonSwitches() {
  static const QStringList switches = {QStringLiteral("-sccUTF-8"), QStringLiteral("-spd"),
                                       QStringLiteral("--")};
  return switches;
}

// An empty password for reading: an encrypted archive fails with 7z's own
// reason instead of a prompt. (Updating takes it for a new password.)
const QString NO_PASSWORD = QStringLiteral("-p");

[[noreturn]] void failToStart() {
  throw ArchiveError(QStringLiteral("Could not start the program 7z: ") + missingAdvice());
}

// Never the working folder: a program would be run from wherever the user
// happens to stand. A portable copy may carry its own 7z beside itself.
QString programPath() {
  const QString name = QStringLiteral("7z");
  QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty() && programFolders().portable && QCoreApplication::instance())
    program = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
  return program;
}

QString findProgram() {
  const QString program = programPath();
  if (program.isEmpty()) failToStart();
  return program;
}

// A `stoppable` run ends the program at once when a stop is asked for, and
// throws StopRequested; a deletion is not stoppable, since 7z rewrites the
// archive.
Listing run(const QStringList& arguments, bool stoppable = true) {
  if (stoppable) throwIfStopRequested();
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());  // a question ends at once
  process.start(findProgram(), arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) failToStart();
  while (process.state() != QProcess::NotRunning &&
         !process.waitForFinished(STOP_POLL_MILLISECONDS)) {
    if (stoppable && stopRequested()) {
      process.kill();
      process.waitForFinished(-1);
      throw StopRequested();
    }
  }
  const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return {QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError()), succeeded};
}

// Runs an extraction or deletion and writes the command and its output as
// diagnostics.
Listing runLogged(const QStringList& arguments, bool stoppable = true) {
  QTextStream console(stdout);
  console << "7z " << arguments.join(QLatin1Char(' ')) << Qt::endl;
  const Listing result = run(arguments, stoppable);
  console << result.output << result.error_output << Qt::endl;
  return result;
}

}  // namespace

bool available() {
  return !programPath().isEmpty();
}

QString missingAdvice() {
  return QStringLiteral(
      "this needs the program 7z (7-Zip), which reads the archives this program's own readers "
      "cannot and deletes members from archives other than zip. Install it, for example with "
      "\"apt-get install p7zip-full\".");
}

QString failureReason(const QString& error_output, const QString& archive,
                      const QStringList& members) {
  static const QStringList headings = {QStringLiteral("ERRORS:"), QStringLiteral("WARNINGS:")};
  static const QStringList prefixes = {QStringLiteral("Open ERROR:"), QStringLiteral("ERROR:"),
                                       QStringLiteral("WARNING:")};
  // What only names the archive or a member, as in "ERROR: a.7z : a.7z" or
  // "CRC Failed : a.tap".
  QStringList names = members;
  names << archive;
  QStringList reasons;
  for (QString line : error_output.split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (headings.contains(line)) continue;
    for (const QString& prefix : prefixes) {
      if (line.startsWith(prefix)) line = line.mid(prefix.size()).trimmed();
    }
    for (const QString& name : std::as_const(names)) {
      if (line.endsWith(QStringLiteral(" : ") + name)) line.chop(name.size() + 3);
    }
    if (line.isEmpty() || names.contains(line) || reasons.contains(line)) continue;
    if (line.contains(QLatin1String("Wrong password")) ||
        line.contains(QLatin1String("encrypted"), Qt::CaseInsensitive))
      return QStringLiteral("needs a password");
    reasons << line;
  }
  return reasons.join(QStringLiteral(": "));
}

Listing list(const QString& archive) {
  return run(QStringList{QStringLiteral("l"), QStringLiteral("-slt"), NO_PASSWORD} +
             commonSwitches() + QStringList{archive});
}

Streamed stream(const QString& archive, const QStringList& members,
                const std::function<bool(const char* data, qint64 length)>& sink) {
  throwIfStopRequested();
  const QStringList arguments =
      QStringList{QStringLiteral("e"), QStringLiteral("-so"), QStringLiteral("-y"), NO_PASSWORD} +
      commonSwitches() + QStringList{archive} + members;
  QTextStream(stdout) << "7z " << arguments.join(QLatin1Char(' ')) << Qt::endl;
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(findProgram(), arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) failToStart();
  Streamed result;
  const std::unique_ptr<char[]> buffer(new char[BUFFER_SIZE]);
  const auto end = [&process] {
    process.kill();
    process.waitForFinished(-1);
  };
  // Whatever the sink throws ends 7z first.
  try {
    for (;;) {
      qint64 length = 0;
      while ((length = process.read(buffer.get(), BUFFER_SIZE)) > 0) {
        if (!sink(buffer.get(), length)) {
          end();
          result.ended_early = true;
          return result;
        }
      }
      if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0) break;
      if (stopRequested()) {
        end();
        throw StopRequested();
      }
      process.waitForReadyRead(STOP_POLL_MILLISECONDS);
    }
  } catch (...) {
    if (process.state() != QProcess::NotRunning) end();
    throw;
  }
  result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  const QString error_output = QString::fromUtf8(process.readAllStandardError());
  if (!result.succeeded) result.reason = failureReason(error_output, archive, members);
  return result;
}

void remove(const QString& archive, const QStringList& members) {
  // Some hundreds a run, so that no command line grows past what the system
  // takes.
  constexpr int NAMES_PER_RUN = 500;
  for (int first = 0; first < members.size(); first += NAMES_PER_RUN) {
    const QStringList names = members.mid(first, NAMES_PER_RUN);
    const Listing result = runLogged(QStringList{QStringLiteral("d"), QStringLiteral("-y")} +
                                         commonSwitches() + QStringList{archive} + names,
                                     false);
    if (!result.succeeded) {
      QString reason = failureReason(result.error_output, archive, names);
      if (reason.isEmpty()) reason = QStringLiteral("7z failed");
      throw ArchiveError(QStringLiteral("Could not delete members from ") + archive +
                         QStringLiteral(": ") + reason);
    }
  }
}

}  // namespace tw::seven_zip
