/*
 * Expands a leading tilde and tests folders, answering with a sentence fit to show the user. The
 * input test only looks, whereas the output test creates a file and removes it again.
 */
#include "functions/folder_checks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace tw {

QString expandHome(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  // Only the tilde is cut, so "~/games" keeps its slash after the home path. A form such as
  // "~name/games" is not expanded.
  if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
    return QDir::homePath() + path.mid(1);
  return path;
}

QString inputFolderProblem(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return QStringLiteral("The input folder %1 does not exist.").arg(path);
  if (!info.isDir()) return QStringLiteral("The input path %1 is not a folder.").arg(path);
  if (!QDir(path).isReadable())
    return QStringLiteral("The input folder %1 cannot be read.").arg(path);
  return {};
}

QString outputFolderProblem(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // The folder itself, or the nearest folder above it that exists: the run
  // creates the rest there.
  QString existing = absolute;
  // With only /data present, /data/a/b climbs through /data/a and stops at /data.
  while (!QFileInfo::exists(existing)) {
    const QString parent = QFileInfo(existing).path();
    // A root is its own parent; without this stop a missing root would loop forever.
    if (parent == existing) break;
    existing = parent;
  }
  if (!QFileInfo(existing).isDir()) {
    return existing == absolute
               ? QStringLiteral("The output path %1 is a file, not a folder.").arg(path)
               : QStringLiteral("The output folder %1 cannot be created: %2 is not a folder.")
                     .arg(path, QDir::toNativeSeparators(existing));
  }
  QFile probe(QDir(existing).filePath(QStringLiteral(".tapewright-write-test-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces)));
  // NewOnly fails if the name is taken, so together with the random name no existing file is
  // overwritten.
  if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    const QString reason = probe.errorString();
    return existing == absolute
               ? QStringLiteral("The output folder %1 cannot be written: %2").arg(path, reason)
               : QStringLiteral("The output folder %1 cannot be created in %2: %3")
                     .arg(path, QDir::toNativeSeparators(existing), reason);
  }
  probe.close();
  probe.remove();
  return {};
}

}  // namespace tw
