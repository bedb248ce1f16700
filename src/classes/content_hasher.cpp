#include "classes/content_hasher.h"

#include "classes/hash_cache.h"

#include <QCryptographicHash>
#include <QFile>
#include <exception>
#include <utility>

#include "classes/stop_request.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tw {

namespace {

constexpr int READ_CHUNK_SIZE = 64 * 1024;

// Failures are left to the caller, which hashes the file again the usual way.
QString digestOrNothing(const QString& path) {
  try {
    return ContentHasher::md5Of(path);
  } catch (const std::exception&) {
    return {};
  }
}

#ifdef Q_OS_UNIX
QString hashHandle(int handle) {
  // Plain reads into one buffer: a file object would ask for the file's
  // status three times more, and this runs for every file of a sort.
  QCryptographicHash hash(QCryptographicHash::Md5);
  qint64 total = 0;
  char buffer[READ_CHUNK_SIZE];
  for (;;) {
    throwIfStopRequested();
    const ssize_t count = ::read(handle, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {};
    if (count == 0) break;
    hash.addData(QByteArray::fromRawData(buffer, static_cast<int>(count)));
    total += count;
  }
  if (total == 0) return {};
  return QString::fromLatin1(hash.result().toHex());
}
#endif

}  // namespace

ContentHasher::ContentHasher(std::vector<QString> paths, std::size_t lookahead)
    : paths_(std::move(paths)),
      lookahead_(lookahead == 0 ? 1 : lookahead),
      digests_(paths_.size()),
      ready_(paths_.size(), false),
      worker_(&ContentHasher::work, this) {}

ContentHasher::~ContentHasher() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  worker_may_go_.notify_one();
  worker_.join();
}

QString ContentHasher::take(const QString& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ >= paths_.size() || paths_[taken_] != path) return {};
  const std::size_t index = taken_++;
  // Waking a thread is a system call: a waiting worker is woken only once
  // there is room for half the files ahead, not for every file taken.
  const bool wake_worker = worker_waiting_ && hasRoom();
  QString digest;
  if (claimed_ <= index) {
    claimed_ = index + 1;
    lock.unlock();
    if (wake_worker) worker_may_go_.notify_one();
    return digestOrNothing(path);
  }
  caller_waiting_ = true;
  digest_ready_.wait(lock, [&] { return bool(ready_[index]); });
  caller_waiting_ = false;
  digest = std::move(digests_[index]);
  lock.unlock();
  if (wake_worker) worker_may_go_.notify_one();
  return digest;
}

bool ContentHasher::hasRoom() const {
  return claimed_ + (lookahead_ + 1) / 2 <= taken_ + lookahead_;
}

QString ContentHasher::md5Of(const QString& path) {
#ifdef Q_OS_UNIX
  // One open serves the cache's stamps and the reading. Opened without
  // waiting, and only a regular file is read: a FIFO or a device put where a
  // file was would block the run or never end.
  const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return {};
  struct stat status;
  if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(handle);
    return {};
  }
  try {
    const QString digest = HashCache::md5(handle, path, [handle] { return hashHandle(handle); });
    ::close(handle);
    return digest;
  } catch (...) {
    ::close(handle);
    throw;
  }
#else
  return HashCache::md5(path, {}, [&path] { return hashFile(path); });
#endif
}

#ifndef Q_OS_UNIX
QString ContentHasher::hashFile(const QString& path) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  qint64 total = 0;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  while (!file.atEnd()) {
    throwIfStopRequested();
    const QByteArray chunk = file.read(READ_CHUNK_SIZE);
    if (file.error() != QFileDevice::NoError) return {};
    hash.addData(chunk);
    total += chunk.size();
  }
  if (total == 0) return {};
  return QString::fromLatin1(hash.result().toHex());
}
#endif

void ContentHasher::work() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!stopping_ && claimed_ < paths_.size() && claimed_ >= taken_ + lookahead_) {
        worker_waiting_ = true;
        worker_may_go_.wait(lock,
                            [&] { return stopping_ || claimed_ >= paths_.size() || hasRoom(); });
        worker_waiting_ = false;
      }
      if (stopping_ || claimed_ >= paths_.size() || stopRequested()) return;
      index = claimed_++;
    }
    QString digest = digestOrNothing(paths_[index]);
    bool wake_caller = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      digests_[index] = std::move(digest);
      ready_[index] = true;
      wake_caller = caller_waiting_;
    }
    if (wake_caller) digest_ready_.notify_one();
  }
}

}  // namespace tw
