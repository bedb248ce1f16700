#include "classes/files/content_hasher.h"

#include "classes/files/hash_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <exception>
#include <utility>

#include "classes/base/stop_request.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tw {

namespace {

constexpr int READ_CHUNK_SIZE = 64 * 1024;

// Failures are left to the caller, which hashes the file again the usual way.
QString digestOrNothing(const QString& path, std::optional<FileStamp>* examined) {
  try {
    return ContentHasher::md5Of(path, examined);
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

// What `read` gives of the file at `path`, opened without waiting, when it
// is a regular file; empty otherwise. A FIFO or a device put where a file was
// would block the run or never end.
template <typename Read>
QString readRegularFile(const QString& path, const Read& read) {
  const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (handle < 0) return {};
  try {
    const std::optional<FileStamp> opened = FileStamp::ofHandle(handle, path);
    const QString digest = opened ? read(handle, *opened) : QString();
    ::close(handle);
    return digest;
  } catch (...) {
    ::close(handle);
    throw;
  }
}
#endif

}  // namespace

ContentHasher::ContentHasher(std::vector<QString> paths, std::size_t lookahead, std::size_t workers)
    : paths_(std::move(paths)),
      lookahead_(lookahead == 0 ? 1 : lookahead),
      digests_(paths_.size()),
      stamps_(paths_.size()),
      ready_(paths_.size(), false) {
  if (workers == 0) {
    workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, DEFAULT_WORKERS);
  }
  workers = std::min(workers, std::max<std::size_t>(paths_.size(), 1));
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back(&ContentHasher::work, this);
}

ContentHasher::~ContentHasher() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  worker_may_go_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

QString ContentHasher::take(const QString& path, std::optional<FileStamp>* examined) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ >= paths_.size() || paths_[taken_] != path) return {};
  const std::size_t index = taken_++;
  // Waking a thread is a system call: waiting workers are woken only once
  // there is room for half the files ahead, not for every file taken.
  const bool wake_workers = workers_waiting_ > 0 && hasRoom();
  QString digest;
  if (claimed_ <= index) {
    claimed_ = index + 1;
    lock.unlock();
    if (wake_workers) worker_may_go_.notify_all();
    return digestOrNothing(path, examined);
  }
  caller_waiting_ = true;
  digest_ready_.wait(lock, [&] { return bool(ready_[index]); });
  caller_waiting_ = false;
  digest = std::move(digests_[index]);
  if (examined) *examined = std::move(stamps_[index]);
  lock.unlock();
  if (wake_workers) worker_may_go_.notify_all();
  return digest;
}

bool ContentHasher::hasRoom() const {
  return claimed_ + (lookahead_ + 1) / 2 <= taken_ + lookahead_;
}

QString ContentHasher::md5Of(const QString& path, std::optional<FileStamp>* examined) {
#ifdef Q_OS_UNIX
  // An unchanged file is known by its status alone; it is not even opened.
  const std::optional<FileStamp> now = FileStamp::of(path);
  QString digest = now ? HashCache::keptMd5(*now) : QString();
  if (!digest.isEmpty()) {
    if (examined) *examined = now;
    return digest;
  }
  return readRegularFile(path, [&](int handle, const FileStamp& opened) {
    const qint64 reading_ns = QDateTime::currentMSecsSinceEpoch() * 1000000;
    const QString computed =
        HashCache::computeMd5(handle, opened, [handle] { return hashHandle(handle); });
    // The coarsest file times kept (FAT's) are two seconds apart.
    constexpr qint64 TIMESTAMP_STEP_NS = 2000000000;
    if (examined && !computed.isEmpty() &&
        std::max(opened.mtime_ns, opened.ctime_ns) + TIMESTAMP_STEP_NS <= reading_ns) {
      const std::optional<FileStamp> after = FileStamp::ofHandle(handle, path);
      if (after && after->sameState(opened)) *examined = opened;
    }
    return computed;
  });
#else
  Q_UNUSED(examined);
  return HashCache::md5(path, {}, [&path] { return hashFile(path); });
#endif
}

QString ContentHasher::readMd5(const QString& path) {
#ifdef Q_OS_UNIX
  return readRegularFile(path, [](int handle, const FileStamp&) { return hashHandle(handle); });
#else
  return hashFile(path);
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
        ++workers_waiting_;
        worker_may_go_.wait(lock,
                            [&] { return stopping_ || claimed_ >= paths_.size() || hasRoom(); });
        --workers_waiting_;
      }
      if (stopping_ || claimed_ >= paths_.size() || stopRequested()) return;
      index = claimed_++;
    }
    std::optional<FileStamp> stamp;
    QString digest = digestOrNothing(paths_[index], &stamp);
    bool wake_caller = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      digests_[index] = std::move(digest);
      stamps_[index] = std::move(stamp);
      ready_[index] = true;
      wake_caller = caller_waiting_;
    }
    if (wake_caller) digest_ready_.notify_one();
  }
}

}  // namespace tw
