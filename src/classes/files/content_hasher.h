#pragma once

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "classes/files/hash_cache.h"

namespace tw {

// Computes the MD5 of a list of files on worker threads, a bounded number of
// files ahead of the caller, so that reading and hashing the next files
// overlaps the examination of the current one. The caller takes the digests
// in list order; when no worker has begun the file asked for, the caller
// hashes it itself rather than wait. A file that cannot be read or is
// empty gives an empty digest, and the caller then hashes it the usual way,
// which reports it. A stop request ends the worker and the file it reads.
class ContentHasher {
 public:
  // With no count of workers given, one per core up to DEFAULT_WORKERS.
  explicit ContentHasher(std::vector<QString> paths, std::size_t lookahead = 64,
                         std::size_t workers = 0);
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;
  // Stops the workers; digests not taken are dropped.
  ~ContentHasher();

  // The digest of `path` when it is the next file of the list, or empty when
  // it is not; `examined` as md5Of gives it.
  QString take(const QString& path, std::optional<FileStamp>* examined = nullptr);

  // The MD5 of a file's content in lower-case hexadecimal; empty when the file
  // cannot be read, is empty or is no regular file. Kept in the hash cache.
  // Throws StopRequested when a stop is asked for while it reads.
  // `examined`, when given, becomes the state of the file the digest is that
  // of; it stays empty when the file's times lie within a timestamp step of
  // the reading, since another write in that step would not show in them.
  static QString md5Of(const QString& path, std::optional<FileStamp>* examined = nullptr);
  // The same, always read from the file: the hash cache is neither asked nor
  // filled.
  static QString readMd5(const QString& path);

  // Two readers keep both cores of a small machine busy; more gain little on
  // one disk and cost seeks on a spinning one.
  static constexpr std::size_t DEFAULT_WORKERS = 2;

 private:
  static QString hashFile(const QString& path);
  void work();
  // The workers may go on: half the files ahead or more are free to begin.
  bool hasRoom() const;

  const std::vector<QString> paths_;
  const std::size_t lookahead_;
  std::vector<QString> digests_;
  std::vector<std::optional<FileStamp>> stamps_;
  std::vector<bool> ready_;
  std::size_t claimed_ = 0;  // files begun, by the worker or the caller
  std::size_t taken_ = 0;    // files the caller has taken
  bool stopping_ = false;
  std::size_t workers_waiting_ = 0;
  bool caller_waiting_ = false;
  std::mutex mutex_;
  std::condition_variable worker_may_go_;
  std::condition_variable digest_ready_;
  std::vector<std::thread> workers_;
};

}  // namespace tw
