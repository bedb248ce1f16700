#include "classes/files/file_writing.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

#include "classes/base/errors.h"
#include "classes/base/full_write.h"
#include "classes/base/stop_request.h"
#include "classes/files/content_hasher.h"
#include "classes/files/hash_cache.h"

namespace tw {

namespace {

enum class Renamed { Done, Taken, OtherDevice };

const QString PARTIAL_SUFFIX = QStringLiteral(".tw-partial");
constexpr qint64 COPY_CHUNK_SIZE = 1 << 20;

#ifdef Q_OS_UNIX

QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Flushes a file or a folder (and with it a rename inside it) to the disk.
void syncToDisk(const QString& path) {
  const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (handle < 0)
    throw Error(QStringLiteral("Could not open %1: %2").arg(path, systemError(errno)));
  const int result = ::fsync(handle);
  const int error = errno;
  ::close(handle);
  if (result != 0)
    throw Error(QStringLiteral("Could not flush %1: %2").arg(path, systemError(error)));
}

// Renames unless something lies at `to`, which then stays as it was, and so
// does `from`. The check and the rename are one step where the file system
// allows it, so that a file another process put there a moment earlier is
// never replaced.
Renamed renameNoReplace(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
#ifdef Q_OS_LINUX
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
      0)
    return Renamed::Done;
  if (errno == EEXIST) return Renamed::Taken;
  if (errno == EXDEV) return Renamed::OtherDevice;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    throw Error(QStringLiteral("Could not write %1: %2").arg(to, systemError(errno)));
#endif
  // A new link fails when the name is taken.
  if (::link(source.constData(), target.constData()) == 0) {
    ::unlink(source.constData());
    return Renamed::Done;
  }
  if (errno == EEXIST) return Renamed::Taken;
  if (errno == EXDEV) return Renamed::OtherDevice;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
    throw Error(QStringLiteral("Could not write %1: %2").arg(to, systemError(errno)));
  // File systems without links: a check just before the rename is all there is.
  struct stat status;
  if (::lstat(target.constData(), &status) == 0) return Renamed::Taken;
  if (std::rename(source.constData(), target.constData()) == 0) return Renamed::Done;
  if (errno == EXDEV) return Renamed::OtherDevice;
  throw Error(QStringLiteral("Could not write %1: %2").arg(to, systemError(errno)));
}

// A file handle, closed when it goes.
struct Handle {
  explicit Handle(int handle) : fd(handle) {}
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  int release() {
    const int handle = fd;
    fd = -1;
    return handle;
  }
  int fd;
};

#ifdef Q_OS_LINUX
// Lets the kernel copy the whole content, without passing it through the
// program: a sort copies tens of thousands of files. False, with nothing
// written, where the file systems do not allow it; the caller then copies
// through a buffer.
bool copyInKernel(int input, int output, const QString& source, const QString& partial) {
  bool copied_any = false;
  for (;;) {
    throwIfStopRequested();
    const ssize_t copied = ::copy_file_range(input, nullptr, output, nullptr, COPY_CHUNK_SIZE, 0);
    if (copied == 0) return true;
    if (copied > 0) {
      copied_any = true;
      continue;
    }
    const int error = errno;
    if (error == EINTR) continue;
    if (!copied_any && (error == EXDEV || error == ENOSYS || error == EINVAL ||
                        error == EOPNOTSUPP || error == EBADF || error == ETXTBSY))
      return false;
    throw Error(
        QStringLiteral("Could not copy %1 to %2: %3").arg(source, partial, systemError(error)));
  }
}
#endif

// Copies through a buffer and gives the MD5 of the bytes written.
QString copyHashing(int input, int output, const QString& source, const QString& partial) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  thread_local std::vector<char> buffer(COPY_CHUNK_SIZE);
  for (;;) {
    throwIfStopRequested();
    const ssize_t count = ::read(input, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      throw Error(QStringLiteral("Could not read %1: %2").arg(source, systemError(errno)));
    if (count == 0) break;
    hash.addData(QByteArray::fromRawData(buffer.data(), static_cast<int>(count)));
    for (ssize_t done = 0; done < count;) {
      const ssize_t written = ::write(output, buffer.data() + done, count - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0)
        throw Error(QStringLiteral("Could not write %1: %2").arg(partial, systemError(errno)));
      done += written;
    }
  }
  return QString::fromLatin1(hash.result().toHex());
}

#else

// Without fsync the system's own flushing has to do.
void syncToDisk(const QString&) {}

Renamed renameNoReplace(const QString& from, const QString& to) {
  if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) return Renamed::Taken;
  QFile file(from);
  if (file.rename(to)) return Renamed::Done;
  if (QFileInfo::exists(to)) return Renamed::Taken;
  // Qt copies across devices itself; a refusal is a failure.
  throw Error(QStringLiteral("Could not write %1: %2").arg(to, file.errorString()));
}

#endif

// Creates the partial file of a write of `destination` under a name nobody
// else holds: a process of another machine, or one that ended, may have left
// the same name in a shared folder. Gives the file open for writing (where
// there are no such handles, -1, the file closed again).
int openPartialFile(const QString& destination, QString& partial) {
  for (;;) {
    partial = partialPathFor(destination);
#ifdef Q_OS_UNIX
    const int handle = ::open(QFile::encodeName(partial).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle >= 0) return handle;
    if (errno != EEXIST)
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, systemError(errno)));
#else
    QFile file(partial);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return -1;
    if (!file.exists())
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, file.errorString()));
#endif
  }
}

}  // namespace

QString fileIdentity(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat status;
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return {};
  return QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);
#else
  return QFileInfo(path).canonicalFilePath();
#endif
}

bool pathIsTaken(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat status;
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
#else
  return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
#endif
}

bool isPlainFile(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat status;
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
#else
  const QFileInfo info(path);
  return info.isFile() && !info.isSymLink();
#endif
}

QString contentMD5(const QString& path) {
  const QString md5 = ContentHasher::md5Of(path);
  if (md5.isEmpty() && isPlainFile(path) && QFileInfo(path).size() == 0)
    return QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
  return md5;
}

QString readContentMD5(const QString& path) {
  const QString md5 = ContentHasher::readMd5(path);
  if (md5.isEmpty() && isPlainFile(path) && QFileInfo(path).size() == 0)
    return QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
  return md5;
}

bool sameContent(const QString& a, const QString& b) {
  if (!isPlainFile(a) || !isPlainFile(b)) return false;
  const qint64 size = QFileInfo(a).size();
  if (QFileInfo(b).size() != size) return false;
  if (size == 0) return true;
  const QString md5 = ContentHasher::md5Of(a);
  return !md5.isEmpty() && md5 == ContentHasher::md5Of(b);
}

bool isSameFile(const QString& a, const QString& b) {
  const QString identity = fileIdentity(a);
  return !identity.isEmpty() && identity == fileIdentity(b);
}

QString partialPathFor(const QString& destination) {
  // Two writes to one destination, on two threads or in two runs, each get a
  // name of their own; the rename without replace decides which one wins.
  static std::atomic<quint64> writes{0};
  const QFileInfo info(destination);
  const QString writer = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                         QString::number(writes.fetch_add(1));
  QString name = info.fileName();
  // A name the system takes must leave room for the partial name's marks: a
  // long one gives way to its start and a hash of the whole.
  constexpr int NAME_BYTES = 255;
  const int marks = 2 + writer.size() + PARTIAL_SUFFIX.size();
  if (QFile::encodeName(name).size() + marks > NAME_BYTES) {
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
    QString start = name;
    while (!start.isEmpty() &&
           QFile::encodeName(start).size() + 1 + hash.size() + marks > NAME_BYTES)
      start.chop(start.size() > 1 && start.at(start.size() - 1).isLowSurrogate() ? 2 : 1);
    name = start + QLatin1Char('~') + hash;
  }
  return QDir(info.path())
      .filePath(QLatin1Char('.') + name + QLatin1Char('.') + writer + PARTIAL_SUFFIX);
}

QString createPartialFile(const QString& destination) {
  QString partial;
#ifdef Q_OS_UNIX
  ::close(openPartialFile(destination, partial));
#else
  openPartialFile(destination, partial);
#endif
  return partial;
}

void removeStalePartialFiles(const QString& folder) {
  const QDir dir(folder);
  const QStringList partials =
      dir.entryList({QLatin1Char('*') + PARTIAL_SUFFIX}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : partials) {
    const QString stem = name.chopped(PARTIAL_SUFFIX.size());
    // The writer's process id, then the number of the write in that process.
    const QString writer = stem.section(QLatin1Char('.'), -1).section(QLatin1Char('-'), 0, 0);
    bool numbered = false;
    const qint64 pid = writer.toLongLong(&numbered);
#ifdef Q_OS_UNIX
    // A run still writing keeps its own; only a run that ended leaves one.
    if (numbered && pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
      continue;
#else
    if (numbered && pid > 0) continue;
#endif
    QFile::remove(dir.filePath(name));
  }
}

bool writeNewFile(const QString& destination,
                  const std::function<void(const QString& partial)>& write, bool durable,
                  bool folder_exists) {
  return writeNewFileThrough(
      destination, [&](const QString& partial, int) { write(partial); }, durable, folder_exists);
}

bool writeNewFileThrough(const QString& destination,
                         const std::function<void(const QString& partial, int handle)>& write,
                         bool durable, bool folder_exists) {
  const QString folder = QFileInfo(destination).path();
  if (!folder_exists && !QDir().mkpath(folder))
    throw Error(QStringLiteral("Could not create folder ") + folder);
  QString partial;
  int handle = openPartialFile(destination, partial);
  try {
    write(partial, handle);
#ifdef Q_OS_UNIX
    const int closed = ::close(handle);
    handle = -1;
    if (closed != 0)
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, systemError(errno)));
#endif
    // By name: a writer may have put another file in the partial's place.
    if (durable) syncToDisk(partial);
    const Renamed renamed = renameNoReplace(partial, destination);
    if (renamed == Renamed::OtherDevice)
      throw Error(QStringLiteral("Could not write %1: not on the device of its partial file")
                      .arg(destination));
    if (renamed == Renamed::Taken) {
      QFile::remove(partial);
      return false;
    }
  } catch (...) {
#ifdef Q_OS_UNIX
    if (handle >= 0) ::close(handle);
#endif
    QFile::remove(partial);
    throw;
  }
  if (durable) syncToDisk(folder);
  return true;
}

QString copyFileContent(const QString& source, const QString& partial, bool keep_permissions,
                        const QString& examined_md5, const FileStamp* examined, int output_handle) {
  QString md5;
#ifdef Q_OS_UNIX
  // Plain handles: a file object asks for the file's status on every open,
  // and this runs for every file a sort writes.
  {
    const Handle input(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (input.fd < 0)
      throw Error(QStringLiteral("Could not read %1: %2").arg(source, systemError(errno)));
    Handle output(output_handle >= 0 ? -1
                                     : ::open(QFile::encodeName(partial).constData(),
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    const int out = output_handle >= 0 ? output_handle : output.fd;
    if (out < 0)
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, systemError(errno)));
    // Hashing every byte again would cost a third of a sort. A source still
    // in the state its digest was read in, that keeps that state through
    // the copy, has that content: the kernel copies it. Any other source is
    // hashed on its way.
    const std::optional<FileStamp> before = FileStamp::ofHandle(input.fd, source);
    bool in_kernel = false;
#ifdef Q_OS_LINUX
    in_kernel = before && examined && !examined_md5.isEmpty() && before->sameState(*examined) &&
                copyInKernel(input.fd, out, source, partial);
#endif
    if (!in_kernel) md5 = copyHashing(input.fd, out, source, partial);
    if (output.fd >= 0 && ::close(output.release()) != 0)
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, systemError(errno)));
    if (in_kernel) {
      const std::optional<FileStamp> after = FileStamp::ofHandle(input.fd, source);
      md5 = after && after->sameState(*before) ? examined_md5 : ContentHasher::readMd5(partial);
    }
  }
#else
  Q_UNUSED(examined_md5);
  Q_UNUSED(examined);
  Q_UNUSED(output_handle);
  QCryptographicHash hash(QCryptographicHash::Md5);
  QFile input(source);
  if (!input.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Could not read %1: %2").arg(source, input.errorString()));
  QFile output(partial);
  if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw Error(QStringLiteral("Could not write %1: %2").arg(partial, output.errorString()));
  while (!input.atEnd()) {
    throwIfStopRequested();
    const QByteArray chunk = input.read(COPY_CHUNK_SIZE);
    if (input.error() != QFileDevice::NoError)
      throw Error(QStringLiteral("Could not read %1: %2").arg(source, input.errorString()));
    hash.addData(chunk);
    if (!writeAll(output, chunk))
      throw Error(QStringLiteral("Could not write %1: %2").arg(partial, output.errorString()));
  }
  if (!flushAll(output))
    throw Error(QStringLiteral("Could not write %1: %2").arg(partial, output.errorString()));
  output.close();
  md5 = QString::fromLatin1(hash.result().toHex());
#endif
  if (keep_permissions) QFile::setPermissions(partial, QFile::permissions(source));
  return md5;
}

bool moveFileNoReplace(const QString& source, const QString& destination) {
  switch (renameNoReplace(source, destination)) {
    case Renamed::Done:
      return true;
    case Renamed::Taken:
      return false;
    case Renamed::OtherDevice:
      break;
  }
  // Another file system: a complete copy first, then the source goes.
  if (!writeNewFile(
          destination, [&](const QString& partial) { copyFileContent(source, partial, true); },
          true))
    return false;
  QFile file(source);
  if (!file.remove())
    throw Error(QStringLiteral("Could not delete %1: %2").arg(source, file.errorString()));
  return true;
}

}  // namespace tw
