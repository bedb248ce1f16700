#include "classes/archive_seven_zip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include "classes/errors.h"
#include "classes/program_folders.h"

namespace tw::seven_zip {

namespace {

constexpr qint64 BUFFER_SIZE = 64 * 1024;

// Switches every command shares: UTF-8 output, and names taken literally
// ("*" and "?" are no wildcards, so a delete never takes other members along).
// "--" ends the switches, so a path that begins with "-" or "@" stays a path.
const QStringList& commonSwitches() {
  static const QStringList switches = {QStringLiteral("-sccUTF-8"), QStringLiteral("-spd"),
                                       QStringLiteral("--")};
  return switches;
}

[[noreturn]] void failToStart() {
  throw ArchiveError(QStringLiteral("Could not start the program 7z: ") + missingAdvice());
}

QString programPath() {
  const QString name = QStringLiteral("7z");
  QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty()) program = QStandardPaths::findExecutable(name, {QDir::currentPath()});
  return program;
}

QString findProgram() {
  const QString program = programPath();
  if (program.isEmpty()) failToStart();
  return program;
}

Listing run(const QStringList& arguments) {
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());  // a password prompt ends at once
  process.start(findProgram(), arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) failToStart();
  process.waitForFinished(-1);
  const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return {QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError()), succeeded};
}

// Runs an extraction or deletion and writes the command and its output as
// diagnostics.
bool runLogged(const QStringList& arguments) {
  QTextStream console(stdout);
  console << "7z " << arguments.join(QLatin1Char(' ')) << Qt::endl;
  const Listing result = run(arguments);
  console << result.output << Qt::endl;
  return result.succeeded;
}

// A file 7z wrote, not a link it made that could lead elsewhere.
bool isRegularFile(const QFileInfo& info) {
  return info.isFile() && !info.isSymLink();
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

// 7z writes each member under the last component of its path ("e" drops the
// folders) into the private folder, so nothing else is touched whatever the
// member's path holds.
bool extractAllInto(const QString& archive, const QStringList& members, const QString& folder) {
  return runLogged(
      QStringList{QStringLiteral("e"), QStringLiteral("-o") + folder, QStringLiteral("-y")} +
      commonSwitches() + QStringList{archive} + members);
}

QString stagedFile(const QString& member, const QString& folder) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  const QFileInfo expected(QDir(folder).filePath(member.section(separators, -1)));
  return isRegularFile(expected) ? expected.filePath() : QString();
}

QString extractInto(const QString& archive, const QString& member, const QString& folder) {
  // A file of damaged data may still stand in the folder: it is not the member.
  if (!extractAllInto(archive, {member}, folder)) return QString();
  const QString expected = stagedFile(member, folder);
  if (!expected.isEmpty()) return expected;
  // 7z renames what this platform cannot hold ("a\b" stays whole here, ".."
  // becomes "_"); being alone in the folder, the file is still ours.
  const QFileInfoList found = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                         QDir::Hidden | QDir::System);
  if (found.size() == 1 && isRegularFile(found.first())) return found.first().filePath();
  return QString();
}

Listing list(const QString& archive) {
  return run(QStringList{QStringLiteral("l"), QStringLiteral("-slt")} + commonSwitches() +
             QStringList{archive});
}

namespace {

QString md5Of(const QString& file_path) {
  QFile file(file_path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw ArchiveError(QStringLiteral("Could not read ") + file_path + QStringLiteral(": ") +
                       file.errorString());
  }
  QCryptographicHash hash(QCryptographicHash::Md5);
  QByteArray buffer;
  while (!(buffer = file.read(BUFFER_SIZE)).isEmpty()) hash.addData(buffer);
  if (file.error() != QFileDevice::NoError) {
    throw ArchiveError(QStringLiteral("Could not read ") + file_path + QStringLiteral(": ") +
                       file.errorString());
  }
  return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

QString md5(const QString& archive, const QString& member) {
  const QString root = QDir::current().absoluteFilePath(programFolders().scratch_folder);
  const bool root_made = !QFileInfo::exists(root);
  if (!QDir().mkpath(root)) {
    throw ArchiveError(QStringLiteral("Could not create the folder ") + root);
  }
  // A scratch folder this made goes again, so nothing is left behind.
  const auto remove_root = qScopeGuard([&] {
    if (root_made) QDir().rmdir(root);
  });
  // A folder of its own below the scratch folder, gone afterwards: no stale file of an
  // earlier run can be taken for the member.
  const QTemporaryDir scratch(root + QStringLiteral("/XXXXXX"));
  if (!scratch.isValid()) {
    throw ArchiveError(QStringLiteral("Could not create a folder in ") + root);
  }
  const QString extracted = extractInto(archive, member, scratch.path());
  return extracted.isEmpty() ? QString() : md5Of(extracted);
}

void remove(const QString& archive, const QString& member) {
  runLogged(QStringList{QStringLiteral("d"), QStringLiteral("-y")} + commonSwitches() +
            QStringList{archive, member});
}

}  // namespace tw::seven_zip
