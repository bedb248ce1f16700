#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QVector>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define fixture_dup _dup
#define fixture_dup2 _dup2
#define fixture_close _close
#else
#include <unistd.h>
#define fixture_dup dup
#define fixture_dup2 dup2
#define fixture_close close
#endif

// Small helpers for the record tests: real files and real zip archives in a
// temporary folder.
namespace fixtures {

// Writes `content` to `path`, creating the folders on the way.
inline bool writeFile(const QString& path, const QByteArray& content) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  return file.write(content) == content.size();
}

// Builds the zip archive `zip_path` holding the members in the given order,
// with the `zip` program. Returns false when that fails.
inline bool makeZip(const QString& zip_path, const QVector<QPair<QString, QByteArray>>& members) {
  QTemporaryDir staging;
  if (!staging.isValid()) return false;
  QStringList names;
  for (const auto& member : members) {
    if (!writeFile(staging.filePath(member.first), member.second)) return false;
    names << member.first;
  }
  if (!QDir().mkpath(QFileInfo(zip_path).absolutePath())) return false;
  QProcess zip;
  zip.setWorkingDirectory(staging.path());
  zip.start(QStringLiteral("zip"),
            QStringList{QStringLiteral("-q"), QFileInfo(zip_path).absoluteFilePath()} + names);
  return zip.waitForFinished() && zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

// Makes the working folder `path` for the lifetime of the object; the records
// find the local mirror folder "ftp" and collected cheat files relative to it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const QString& path) : previous_(QDir::currentPath()) {
    QDir::setCurrent(path);
  }
  ~WorkingFolder() { QDir::setCurrent(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  QString previous_;
};

// Collects what the code under test writes to standard output (its
// diagnostic lines) while the object lives.
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    if (!file_.open()) return;
    saved_ = fixture_dup(fileno(stdout));
    fixture_dup2(file_.handle(), fileno(stdout));
  }
  ~StdoutCapture() { restore(); }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Everything written so far; stops the capture.
  QString text() {
    restore();
    file_.seek(0);
    return QString::fromLocal8Bit(file_.readAll());
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    fixture_dup2(saved_, fileno(stdout));
    fixture_close(saved_);
    saved_ = -1;
  }

  QTemporaryFile file_;
  int saved_ = -1;
};

}  // namespace fixtures
