#include "classes/archives/archive_unar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <memory>

#include "classes/base/errors.h"
#include "classes/base/stop_request.h"

namespace tw::unar {

namespace {

constexpr qint64 BUFFER_SIZE = 64 * 1024;

// How often a wait for the program looks whether a stop was asked for.
constexpr int STOP_POLL_MILLISECONDS = 50;

QString programPath(const QString& name) {
  QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty() && QCoreApplication::instance())
    program = QStandardPaths::findExecutable(name, {QCoreApplication::applicationDirPath()});
  return program;
}

// Starts the program with the archive by its absolute path, so that a name
// beginning with "-" stays a name; a question (a password) ends it at once.
void start(QProcess& process, const QString& name, const QStringList& arguments) {
  throwIfStopRequested();
  const QString program = programPath(name);
  if (program.isEmpty()) {
    throw ArchiveError(QStringLiteral("Could not start the program ") + name +
                       QStringLiteral(": ") + missingAdvice());
  }
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(program, arguments, QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) {
    throw ArchiveError(QStringLiteral("Could not start the program ") + name +
                       QStringLiteral(": ") + process.errorString());
  }
}

// Reads what the program writes until it ends, handing it to `sink`.
template <typename Sink>
void drain(QProcess& process, Sink&& sink) {
  const std::unique_ptr<char[]> buffer(new char[BUFFER_SIZE]);
  try {
    for (;;) {
      qint64 length = 0;
      while ((length = process.read(buffer.get(), BUFFER_SIZE)) > 0) sink(buffer.get(), length);
      if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0) return;
      if (stopRequested()) throw StopRequested();
      process.waitForReadyRead(STOP_POLL_MILLISECONDS);
    }
  } catch (...) {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(-1);
    }
    throw;
  }
}

bool succeeded(const QProcess& process) {
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The program's own words for a failure, on one line.
QString reasonOf(QProcess& process, const QString& fallback) {
  const QString text = QString::fromUtf8(process.readAllStandardError()).simplified();
  return text.isEmpty() ? fallback : text;
}

bool needsPassword(const QString& reason) {
  return reason.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

// lsar gives a format's own checksum under the format's own key
// ("RARCRC32", "ARJCRC32", ...), as a signed or unsigned 32-bit number.
QString listedCrc(const QJsonObject& entry) {
  for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
    if (!it.key().endsWith(QLatin1String("CRC32")) || !it.value().isDouble()) continue;
    const auto crc = static_cast<quint32>(static_cast<qint64>(it.value().toDouble()) & 0xffffffff);
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
  }
  return QString();
}

}  // namespace

bool available() {
  return !programPath(QStringLiteral("lsar")).isEmpty() &&
         !programPath(QStringLiteral("unar")).isEmpty();
}

QString missingAdvice() {
  return QStringLiteral(
      "this needs the programs lsar and unar, which read old archive formats and methods. "
      "Install them, for example with \"apt-get install unar\".");
}

std::optional<std::vector<Member>> list(const QString& archive, QString* problem) {
  QProcess process;
  // Pure ASCII JSON: names keep every character whatever the locale; no
  // descent into archives held inside.
  start(process, QStringLiteral("lsar"),
        {QStringLiteral("-ja"), QStringLiteral("-nr"), QFileInfo(archive).absoluteFilePath()});
  QByteArray output;
  drain(process, [&output](const char* data, qint64 length) {
    output.append(data, static_cast<int>(length));
  });
  const QJsonObject root = QJsonDocument::fromJson(output).object();
  if (!succeeded(process) || !root.contains(QLatin1String("lsarContents"))) {
    const QString reason = reasonOf(process, QStringLiteral("it knows no format for the file"));
    if (needsPassword(reason)) {
      throw ArchiveError(QStringLiteral("Could not open ") + archive +
                         QStringLiteral(": it is encrypted and needs a password"));
    }
    *problem = reason;
    return std::nullopt;
  }
  std::vector<Member> members;
  for (const QJsonValue& value : root.value(QLatin1String("lsarContents")).toArray()) {
    const QJsonObject entry = value.toObject();
    const auto flag = [&entry](const char* key) {
      return entry.value(QLatin1String(key)).toInt() != 0;
    };
    if (flag("XADIsDirectory") || flag("XADIsLink") || flag("XADIsResourceFork") ||
        flag("XADIsHardLink") || flag("XADIsCharacterDevice") || flag("XADIsBlockDevice") ||
        flag("XADIsFIFO"))
      continue;
    Member member;
    member.index = entry.value(QLatin1String("XADIndex")).toInt(-1);
    member.name = entry.value(QLatin1String("XADFileName")).toString();
    member.size = static_cast<qint64>(entry.value(QLatin1String("XADFileSize")).toDouble(-1));
    member.crc32 = listedCrc(entry);
    member.encrypted = flag("XADIsEncrypted");
    if (member.index < 0 || member.name.isEmpty() || member.size < 0) continue;
    members.push_back(member);
  }
  return members;
}

bool read(const QString& archive, int index,
          const std::function<void(const char* data, qint64 length)>& sink, QString* problem) {
  QProcess process;
  // "-o -" writes the content to standard output and nothing to disk.
  start(process, QStringLiteral("unar"),
        {QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-nr"), QStringLiteral("-i"),
         QFileInfo(archive).absoluteFilePath(), QString::number(index)});
  drain(process, sink);
  if (succeeded(process)) return true;
  const QString reason = reasonOf(process, QStringLiteral("unar failed to extract it"));
  *problem = needsPassword(reason) ? QStringLiteral("needs a password") : reason;
  return false;
}

}  // namespace tw::unar
