#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;

namespace tw {

// What tells one state of a file from another: writing to the file, touching
// it or putting another file in its place changes at least one of these.
struct FileStamp {
  QString path;  // absolute
  qint64 device = 0;
  qint64 inode = 0;
  qint64 size = 0;
  qint64 mtime_ns = 0;
  qint64 ctime_ns = 0;
  // The wall clock just before the state was read; no part of the state. A
  // digest made of the file after the stamp was taken holds every write made
  // before this moment. 0 when unknown.
  qint64 taken_ns = 0;

  // The stamp of the file at `path` as it is now; nothing when there is no
  // regular file there, or no way to stamp it.
  static std::optional<FileStamp> of(const QString& path);
  // The stamp of the file open as `handle`, which `path` names.
  static std::optional<FileStamp> ofHandle(int handle, const QString& path);
  bool sameState(const FileStamp& other) const;
  // No write made after the stamp was taken can leave the file with this
  // state: its times are older than that moment by a whole step of the file
  // system's clock (HashCache::setTimestampStep), so a later write gives a
  // later time, and by no whole number of quarter hours give or take a step
  // (times read in another time zone). What was read of the file after the
  // stamp was taken holds while the state lasts only when it is settled.
  bool settled() const;
};

// One member of an archive as its listing gave it.
struct ListedMember {
  QString path;
  int ordinal = 0;    // earlier members of the same path
  qint64 index = -1;  // place in a zip's central directory; -1 when none
  qint64 size = 0;
  QString crc32;  // eight lower-case hexadecimal digits; empty when unknown
  QString md5;    // empty when the listing did not give it
  bool encrypted = false;
};

// The members of an archive, and which of the archive's readers listed them
// (a number the archive code gives its readers).
struct ArchiveListing {
  int reader = 0;
  std::vector<ListedMember> members;
};

// The MD5 digests of examined files and archive members, and the member lists
// of archives, kept between runs in a SQLite file of the user's cache folder,
// so that unchanged files are not read again and unchanged archives not
// opened. An entry is used only while its file has the stamp it had when it
// was read, only when it reads back whole, and only when that stamp's times
// were older than the moment of reading by at least one step of the file
// system's clock: a write within the same step may leave the stamp as it was
// (FAT keeps times in 2 s, exFAT and small ext4 inodes in 1 s). The file of
// such an entry is read again and the entry kept anew, to be trusted from
// then on. Several processes may use one cache file at once: it is in WAL
// mode, waits for the others' locks and writes in transactions. A file that
// is not a sound cache is set aside and a new one started; a cache that
// fails while in use is not used further.
// Entries of files that are gone or changed are pruned once a week. Safe to
// use from several threads.
class HashCache {
 public:
  // Opens the cache at `path`, creating it and its folder when missing.
  // Throws DatabaseError when no cache can be had there.
  explicit HashCache(const QString& path);
  ~HashCache();  // writes what is pending; prunes when due
  HashCache(const HashCache&) = delete;
  HashCache& operator=(const HashCache&) = delete;

  // The program's own cache when it keeps one (a portable copy does), else
  // "hashes.db" in "$XDG_CACHE_HOME/tapewright", else in "~/.cache/tapewright".
  static QString defaultPath();
  // The MD5 of `member` of the file at `path` (of the file itself when
  // `member` is empty), from the process's cache while the file is
  // unchanged, else made by `compute` and kept when not empty. Without a
  // cache (turned off, or it cannot be opened) simply `compute`.
  static QString md5(const QString& path, const QString& member,
                     const std::function<QString()>& compute);
  // The digest kept for the whole file at `path` as it stands, found without
  // opening the file; empty when none is kept or there is no cache.
  static QString keptMd5(const QString& path);
  // The digest kept for the whole file in the state `stamp`; empty when none
  // is kept or there is no cache.
  static QString keptMd5(const FileStamp& stamp);
  // The MD5 of the whole file open as `handle`, whose stamp was `before`
  // when it was opened, made by `compute` and kept when the file did not
  // change while it was read. The cache is not looked up: keptMd5 does that.
  static QString computeMd5(int handle, const FileStamp& before,
                            const std::function<QString()>& compute);
  // Keeps `md5`, the digest of the bytes this process wrote to a private
  // partial file, under `stamp`, taken just after the file was renamed into
  // place: a later run finds it in place without reading it. The entry waits
  // for the end of the run (finishRun), and is kept only when the file still
  // bears that stamp then; it is trusted once the file's times are a
  // timestamp step older than that moment.
  static void keepWritten(const FileStamp& stamp, const QString& md5);
  // The listing of the archive at `path` from the process's cache while the
  // archive is unchanged, else made by `compute` and kept. Without a cache
  // simply `compute`. What `compute` throws passes through, and nothing is
  // kept.
  static ArchiveListing listing(const QString& path,
                                const std::function<ArchiveListing()>& compute);
  // Keeps the digests of the files written that still bear the stamp they
  // had when written, writes what the process's cache holds pending and ends
  // its reading, so that a process that stays (the window) holds no snapshot
  // between runs.
  static void finishRun();
  // Turns the process's cache on or off for what follows (on by default; it
  // opens at first use).
  static void setEnabled(bool enabled);
  // The step in which every file system keeps file times, for every cache of
  // the process from now on; 0 (the default) judges each file by its times.
  static void setTimestampStep(qint64 step_ns);

  // The digest kept for this state of the file, or empty; empty too while
  // the entry is not trusted yet.
  QString find(const FileStamp& stamp, const QString& member);
  // Keeps a digest made of the file after `stamp` was taken, so that the
  // stamp's moment is the entry's moment of hashing; written in batches, and
  // at the latest when the cache goes.
  void store(const FileStamp& stamp, const QString& member, const QString& md5);
  // The listing kept for this state of the archive, or nothing; nothing too
  // while the entry is not trusted yet.
  std::optional<ArchiveListing> findListing(const FileStamp& stamp);
  // Keeps a listing made after `stamp` was taken; written with the digests.
  void storeListing(const FileStamp& stamp, const ArchiveListing& listing);
  // Keeps a digest of a file this process wrote, in the state `stamp`, for
  // confirmWritten to keep.
  void noteWritten(const FileStamp& stamp, const QString& md5);
  // Keeps each digest noted as written whose file bears its stamp still,
  // with this moment as its moment of hashing.
  void confirmWritten();
  // Writes the entries kept since the last write and ends the reading.
  void flush();
  // Removes the digests and listings whose file is gone or changed; returns
  // how many.
  int prune();
  // Digest entries in the file (pending ones not counted).
  int size();
  // Archive listings in the file (pending ones not counted).
  int listingCount();

 private:
  class Statement;
  struct Entry {
    FileStamp stamp;
    QString member;
    QString md5;
  };
  struct ListingEntry {
    FileStamp stamp;
    QByteArray members;  // encoded
  };

  void open();
  // Moves a damaged file and its journal out of the way.
  void setAside();
  // Lookups share a read transaction, renewed after a number of them and
  // ended before every write.
  void beginRead();
  void endRead();
  // Stops using the cache for the rest of the process after a failure.
  void giveUp(const QString& what);
  void flushLocked();
  // Writes what is pending once a batch is full.
  void flushWhenFull();
  // flushLocked(), a failure of which ends the cache's use.
  void flushOrGiveUp();
  bool pruneDue();
  int pruneLocked();
  int countRows(const char* sql);

  QString path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> lookup_;
  std::unique_ptr<Statement> listing_lookup_;
  QHash<QString, Entry> pending_;                  // by path and member
  QHash<QString, ListingEntry> pending_listings_;  // by path
  std::vector<Entry> written_;                     // noted, not confirmed yet
  int reads_ = 0;  // lookups in the open read transaction; 0: none open
  bool broken_ = false;
  std::mutex mutex_;
};

}  // namespace tw
