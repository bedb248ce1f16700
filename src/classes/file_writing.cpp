/*
 * Puts content under a destination name by writing it to a partial file beside the destination and
 * renaming that over it. writeFileAtomically runs this sequence around a callback that fills the
 * partial file, and copyFileContent can serve as that callback. moveFileReplacing tries a plain
 * rename first and falls back on the two together, deleting the source last. Failures are thrown
 * as Error, and the partial file is removed on the way out.
 */
#include "classes/file_writing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include "classes/errors.h"
#include "classes/stop_request.h"

namespace tw {

namespace {

const QString PARTIAL_SUFFIX = QStringLiteral(".tw-partial");
constexpr qint64 COPY_CHUNK_SIZE = 1 << 20;

#ifdef Q_OS_UNIX

QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes a file or a folder (and with it a rename inside it) to the disk.
void syncToDisk(const QString& path) {
  // Read access is enough for fsync, and a folder cannot be opened for writing.
  const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (handle < 0)
    throw Error(QStringLiteral("Could not open %1: %2").arg(path, systemError(errno)));
  const int result = ::fsync(handle);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(handle);
  if (result != 0)
    throw Error(QStringLiteral("Could not flush %1: %2").arg(path, systemError(error)));
}

// Renames in one step, replacing a file at `to`.
bool renameReplacing(const QString& from, const QString& to, QString& reason) {
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
    return true;
  reason = systemError(errno);
  return false;
}

#ifdef Q_OS_LINUX
// Lets the kernel copy the whole content, without passing it through the
// program: a sort copies tens of thousands of files. False, with nothing
// written, where the file systems do not allow it; the caller then copies
// through a buffer.
bool copyInKernel(int input, int output, const QString& source, const QString& partial) {
  bool copied_any = false;
  for (;;) {
    throwIfStopRequested();
    // Null offsets make the call use and advance the positions of both handles, so each round
    // continues where the last one ended. It may copy less than asked: 2.5 MiB takes at least
    // three rounds, and a further one returning 0 marks the end.
    const ssize_t copied = ::copy_file_range(input, nullptr, output, nullptr, COPY_CHUNK_SIZE, 0);
    if (copied == 0) return true;
    if (copied > 0) {
      copied_any = true;
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    // Falling back is possible only before the first byte is copied, while both handles still
    // stand at the start. After that the caller's loop would begin in mid-file, so the same errors
    // are thrown.
    if (!copied_any && (error == EXDEV || error == ENOSYS || error == EINVAL ||
                        error == EOPNOTSUPP || error == EBADF || error == ETXTBSY))
      return false;
    throw Error(
        QStringLiteral("Could not copy %1 to %2: %3").arg(source, partial, systemError(error)));
  }
}
#endif

#else

// Without fsync the system's own flushing has to do.
void syncToDisk(const QString&) {}

// Replaces in two steps; the complete file is under its old name until the
// second step has succeeded.
bool renameReplacing(const QString& from, const QString& to, QString& reason) {
  if (QFileInfo(to).isFile() && !QFile::remove(to)) {
    reason = QStringLiteral("the file in place cannot be replaced");
    return false;
  }
  QFile file(from);
  if (file.rename(to)) return true;
  reason = file.errorString();
  return false;
}

#endif

}  // namespace

// Device and inode number on Unix, so hard links and symbolic links to one file compare equal.
// Empty when the file does not exist.
QString fileIdentity(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat status;
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return {};
  return QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);
#else
  return QFileInfo(path).canonicalFilePath();
#endif
}

// Two missing files both have an empty identity and do not count as the same.
bool isSameFile(const QString& a, const QString& b) {
  const QString identity = fileIdentity(a);
  return !identity.isEmpty() && identity == fileIdentity(b);
}

// "games/a.tap" gives "games/.a.tap.tw-partial". Staying in the destination's folder keeps the
// final rename within one folder, and the fixed name lets a later run find and remove a leftover.
QString partialPathFor(const QString& destination) {
  const QFileInfo info(destination);
  return QDir(info.path()).filePath(QLatin1Char('.') + info.fileName() + PARTIAL_SUFFIX);
}

void writeFileAtomically(const QString& destination,
                         const std::function<void(const QString& partial)>& write, bool durable,
                         bool folder_exists) {
  const QString folder = QFileInfo(destination).path();
  if (!folder_exists && !QDir().mkpath(folder))
    throw Error(QStringLiteral("Could not create folder ") + folder);
  const QString partial = partialPathFor(destination);
  // What an interrupted run left behind.
  QFile::remove(partial);
  try {
    write(partial);
    // Content must reach the disk before the rename does, or a power cut could leave the
    // destination name on incomplete data. The folder is flushed after the rename, when the new
    // file is already in place.
    if (durable) syncToDisk(partial);
    QString reason;
    if (!renameReplacing(partial, destination, reason)) {
      // A write-protected file can refuse replacement on some systems, so it is made writable for
      // one second try, whose reason is the one reported.
      if (QFileInfo(destination).isFile()) {
        QFile::setPermissions(
            destination, QFile::permissions(destination) | QFile::WriteOwner | QFile::WriteUser);
      }
      if (!renameReplacing(partial, destination, reason))
        throw Error(QStringLiteral("Could not write %1: %2").arg(destination, reason));
    }
  } catch (...) {
    QFile::remove(partial);
    throw;
  }
  if (durable) syncToDisk(folder);
}

void copyFileContent(const QString& source, const QString& partial, bool keep_permissions) {
  QFile input(source);
  if (!input.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Could not read %1: %2").arg(source, input.errorString()));
  QFile output(partial);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw Error(QStringLiteral("Could not write %1: %2").arg(partial, output.errorString()));
#ifdef Q_OS_LINUX
  if (copyInKernel(input.handle(), output.handle(), source, partial)) {
    output.close();
    if (keep_permissions) QFile::setPermissions(partial, QFile::permissions(source));
    return;
  }
#endif
  while (!input.atEnd()) {
    throwIfStopRequested();
    const QByteArray chunk = input.read(COPY_CHUNK_SIZE);
    // A failed read returns an empty chunk just as the end of a file can, so only the error state
    // tells them apart.
    if (input.error() != QFileDevice::NoError)
      throw Error(QStringLiteral("Could not read %1: %2").arg(source, input.errorString()));
    if (output.write(chunk) != chunk.size())
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, output.errorString()));
  }
  // Written data may still sit in QFile's buffer, so a full disk can show up only here; close()
  // returns no result.
  if (!output.flush())
    throw Error(QStringLiteral("Could not write %1: %2").arg(partial, output.errorString()));
  output.close();
  if (keep_permissions) QFile::setPermissions(partial, QFile::permissions(source));
}

void moveFileReplacing(const QString& source, const QString& destination) {
  // Copying a file over itself and then deleting the source would delete the only copy.
  if (isSameFile(source, destination)) return;
  QString reason;
  if (renameReplacing(source, destination, reason)) return;
  // Another file system, or a destination that refuses a plain rename.
  writeFileAtomically(
      destination, [&](const QString& partial) { copyFileContent(source, partial, true); }, true);
  // Reached only once the copy is flushed and in place; if the removal fails, both files remain.
  QFile file(source);
  if (!file.remove())
    throw Error(QStringLiteral("Could not delete %1: %2").arg(source, file.errorString()));
}

}  // namespace tw
