#include "classes/files/hash_cache.h"

#include <sqlite3.h>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <utility>

#include "classes/base/errors.h"
#include "classes/base/program_folders.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace tw {

namespace {

// Marks a file as this cache, in this layout. The entries' moment of hashing
// came later, in a column that older versions of the program leave alone:
// they go on sharing the file with this one, and what they keep has the
// moment 0, never trusted here.
constexpr int SCHEMA_VERSION = 1;
// Entries kept in memory before they are written in one transaction.
constexpr int BATCH_SIZE = 500;
// Lookups made in one read transaction: one transaction per lookup would
// take and release the file's locks, two system calls, every time.
constexpr int READS_PER_TRANSACTION = 1000;
// How long a writer waits for the locks of other processes.
constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr qint64 PRUNE_INTERVAL_SECONDS = 7 * 24 * 3600;

const char* const LOOKUP_SQL =
    "SELECT device, inode, size, mtime_ns, ctime_ns, md5, hashed_ns FROM digests WHERE path = ? "
    "AND member = ?";
const char* const LISTING_LOOKUP_SQL =
    "SELECT device, inode, size, mtime_ns, ctime_ns, members, hashed_ns FROM listings WHERE path "
    "= ?";
// Marks the encoding of a listing's members.
constexpr quint32 LISTING_ENCODING = 2;

constexpr qint64 NS_PER_SECOND = 1000000000;
constexpr qint64 QUARTER_HOUR_NS = 15 * 60 * NS_PER_SECOND;
// FAT's step, the coarsest there is.
constexpr qint64 DEFAULT_STEP_NS = 2 * NS_PER_SECOND;
// What the kernel stamps files with is its clock as of its last tick (10 ms
// apart at the slowest), which may be behind the clock read for a stamp's
// moment by that much.
constexpr qint64 CLOCK_TICK_NS = 10000000;

// Told by setTimestampStep; 0: judged by the times.
std::atomic<qint64> told_step_ns{0};

// The step of the file system a stamp comes from, as far as its times tell;
// taking a step larger than the real one costs no more than a reading. Each
// time tells its own: one with a fraction of a second comes from a file system
// that keeps finer times, whose step is no larger than the fraction's last
// decimal place that is not zero (exFAT's driver keeps 10 ms); since the
// kernel stamps with its clock as of its last tick, a tick is added. A time in
// whole seconds tells nothing (a step of 1 s, FAT's 2 s, or a time a tool set)
// and takes the coarsest step there is, whatever the other time shows: a FAT
// driver may give a change time finer than the modification time it keeps.
qint64 timestampStep(const FileStamp& stamp) {
  const qint64 told = told_step_ns.load(std::memory_order_relaxed);
  if (told > 0) return told;
  const auto stepOf = [](qint64 ns) {
    const qint64 fraction = ((ns % NS_PER_SECOND) + NS_PER_SECOND) % NS_PER_SECOND;
    if (fraction == 0) return DEFAULT_STEP_NS;
    qint64 granule = 1;
    while (fraction % (granule * 10) == 0) granule *= 10;
    return granule + CLOCK_TICK_NS;
  };
  return std::max(stepOf(stamp.mtime_ns), stepOf(stamp.ctime_ns));
}

// A failure of the cache file. `damaged` when the file is no sound cache,
// rather than busy or out of reach.
struct CacheFailure {
  QString message;
  bool damaged;
};

bool isDamage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_FORMAT;
}

[[noreturn]] void raise(sqlite3* db, int code, const char* what) {
  throw CacheFailure{QString::fromUtf8(what) + QStringLiteral(": ") +
                         QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)),
                     isDamage(code)};
}

}  // namespace

// A prepared statement, finalized when it goes.
class HashCache::Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    const int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    if (code != SQLITE_OK) raise(db, code, sql);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    next_ = 1;
    return *this;
  }
  Statement& bind(qint64 value) {
    sqlite3_bind_int64(statement_, next_++, value);
    return *this;
  }
  Statement& bind(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement_, next_++, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
  }
  // True while a row is ready.
  bool step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    raise(db_, code, sqlite3_sql(statement_));
  }
  qint64 integer(int column) const { return sqlite3_column_int64(statement_, column); }
  Statement& bind(const QByteArray& bytes) {
    sqlite3_bind_blob(statement_, next_++, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
    return *this;
  }
  // The stamp's six fields, path first, as every table stores them.
  Statement& bind(const FileStamp& stamp) {
    return bind(stamp.path)
        .bind(stamp.device)
        .bind(stamp.inode)
        .bind(stamp.size)
        .bind(stamp.mtime_ns)
        .bind(stamp.ctime_ns);
  }
  // The stamp of `path` whose other five fields stand from `column` on.
  FileStamp stamp(const QString& path, int column) const {
    return {path,
            integer(column),
            integer(column + 1),
            integer(column + 2),
            integer(column + 3),
            integer(column + 4)};
  }
  QString text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement_, column));
  }
  QByteArray blob(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return QByteArray(bytes, sqlite3_column_bytes(statement_, column));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int next_ = 1;
};

namespace {

void execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  sqlite3_free(message);
  if (code != SQLITE_OK) raise(db, code, sql);
}

// `length` lower-case hexadecimal digits.
bool isLowerHex(const QString& text, int length) {
  if (text.size() != length) return false;
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
  });
}

bool isDigest(const QString& text) {
  return isLowerHex(text, 32);
}

// A listed CRC-32, or none.
bool isCrc(const QString& text) {
  return text.isEmpty() || isLowerHex(text, 8);
}

QByteArray encodeListing(const ArchiveListing& listing) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_5_15);
  out << LISTING_ENCODING << qint32(listing.reader) << quint32(listing.members.size());
  for (const ListedMember& member : listing.members) {
    out << member.path.toUtf8() << qint32(member.ordinal) << member.index << member.size
        << member.crc32.toLatin1() << member.md5.toLatin1() << member.encrypted;
  }
  return bytes;
}

// What a listing's bytes hold, only when they are whole and every field is
// one a listing can give.
std::optional<ArchiveListing> decodeListing(const QByteArray& bytes) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_5_15);
  quint32 encoding = 0;
  qint32 reader = 0;
  quint32 count = 0;
  in >> encoding >> reader >> count;
  // Every member takes more than a byte: a larger count is no listing.
  if (in.status() != QDataStream::Ok || encoding != LISTING_ENCODING ||
      count > static_cast<quint32>(bytes.size()))
    return std::nullopt;
  ArchiveListing listing;
  listing.reader = reader;
  listing.members.reserve(count);
  for (quint32 i = 0; i < count; ++i) {
    QByteArray path;
    qint32 ordinal = 0;
    ListedMember member;
    QByteArray crc32;
    QByteArray md5;
    in >> path >> ordinal >> member.index >> member.size >> crc32 >> md5 >> member.encrypted;
    if (in.status() != QDataStream::Ok) return std::nullopt;
    member.path = QString::fromUtf8(path);
    member.ordinal = ordinal;
    member.crc32 = QString::fromLatin1(crc32);
    member.md5 = QString::fromLatin1(md5);
    if (member.path.isEmpty() || ordinal < 0 || member.size < 0 || member.index < -1 ||
        !isCrc(member.crc32) || (!member.md5.isEmpty() && !isDigest(member.md5)))
      return std::nullopt;
    listing.members.push_back(std::move(member));
  }
  if (!in.atEnd()) return std::nullopt;
  return listing;
}

QString keyOf(const QString& path, const QString& member) {
  return path + QChar(0) + member;
}

void say(const QString& line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

// The process's cache, opened at first use.
struct Shared {
  std::mutex mutex;
  std::unique_ptr<HashCache> cache;
  bool enabled = true;
  bool tried = false;
};

Shared& shared() {
  static Shared instance;
  return instance;
}

HashCache* sharedCache() {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.enabled) return nullptr;
  if (!state.tried) {
    state.tried = true;
    try {
      state.cache = std::make_unique<HashCache>(HashCache::defaultPath());
    } catch (const Error& error) {
      say(QStringLiteral("No hash cache: ") + error.message());
    }
  }
  return state.cache.get();
}

}  // namespace

#ifdef Q_OS_UNIX
namespace {

// The wall clock, which file times come from.
qint64 wallClockNs() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return qint64(now.tv_sec) * NS_PER_SECOND + now.tv_nsec;
}

std::optional<FileStamp> stampOf(const struct stat& status, const QString& path, qint64 taken_ns) {
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.taken_ns = taken_ns;
  stamp.path =
      QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  stamp.device = static_cast<qint64>(status.st_dev);
  stamp.inode = static_cast<qint64>(status.st_ino);
  stamp.size = static_cast<qint64>(status.st_size);
  stamp.mtime_ns = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp.ctime_ns = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace
#endif

std::optional<FileStamp> FileStamp::of(const QString& path) {
#ifdef Q_OS_UNIX
  const qint64 taken_ns = wallClockNs();
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
  return stampOf(status, path, taken_ns);
#else
  Q_UNUSED(path);
  return std::nullopt;
#endif
}

std::optional<FileStamp> FileStamp::ofHandle(int handle, const QString& path) {
#ifdef Q_OS_UNIX
  const qint64 taken_ns = wallClockNs();
  struct stat status {};
  if (::fstat(handle, &status) != 0) return std::nullopt;
  return stampOf(status, path, taken_ns);
#else
  Q_UNUSED(handle);
  Q_UNUSED(path);
  return std::nullopt;
#endif
}

bool FileStamp::sameState(const FileStamp& other) const {
  return path == other.path && device == other.device && inode == other.inode &&
         size == other.size && mtime_ns == other.mtime_ns && ctime_ns == other.ctime_ns;
}

bool FileStamp::settled() const {
  const qint64 step = timestampStep(*this);
  const qint64 age = taken_ns - std::max(mtime_ns, ctime_ns);
  // A write after the moment takes a time of a later step than both.
  if (age < step) return false;
  // Times read in another time zone than they were written in (FAT keeps
  // local times, and a mount may take them for another zone's) are off by
  // whole quarter hours: an age within a step of such a shift may be that of
  // a write just made.
  const qint64 shift = age % QUARTER_HOUR_NS;
  return shift >= step && QUARTER_HOUR_NS - shift >= step;
}

HashCache::HashCache(const QString& path) : path_(path) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw DatabaseError(QStringLiteral("Cannot create the folder of ") + path);
  try {
    open();
  } catch (const CacheFailure& failure) {
    if (!failure.damaged) throw DatabaseError(path + QStringLiteral(": ") + failure.message);
    say(QStringLiteral("The hash cache ") + path + QStringLiteral(" is damaged (") +
        failure.message + QStringLiteral("); it is set aside and started afresh."));
    setAside();
    try {
      open();
    } catch (const CacheFailure& again) {
      throw DatabaseError(path + QStringLiteral(": ") + again.message);
    }
  }
}

HashCache::~HashCache() {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    flushLocked();
    if (!broken_ && pruneDue()) pruneLocked();
  } catch (const CacheFailure& failure) {
    say(QStringLiteral("Hash cache: ") + failure.message);
  }
  lookup_.reset();
  listing_lookup_.reset();
  sqlite3_close_v2(db_);
}

QString HashCache::defaultPath() {
  // A portable copy keeps its cache beside itself, as it keeps everything else.
  if (!programFolders().hash_cache.isEmpty()) return programFolders().hash_cache;
  QString folder = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
  // The base directory specification ignores a relative path.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
    folder = QDir::homePath() + QStringLiteral("/.cache");
  return folder + QStringLiteral("/tapewright/hashes.db");
}

QString HashCache::md5(const QString& path, const QString& member,
                       const std::function<QString()>& compute) {
  HashCache* cache = sharedCache();
  const std::optional<FileStamp> before = cache ? FileStamp::of(path) : std::nullopt;
  if (!before) return compute();
  QString digest = cache->find(*before, member);
  if (!digest.isEmpty()) return digest;
  digest = compute();
  // A file that changed while it was read keeps no entry.
  const std::optional<FileStamp> after = FileStamp::of(path);
  if (!digest.isEmpty() && after && after->sameState(*before))
    cache->store(*before, member, digest);
  return digest;
}

QString HashCache::keptMd5(const QString& path) {
  HashCache* cache = sharedCache();
  if (!cache) return {};
  const std::optional<FileStamp> now = FileStamp::of(path);
  return now ? cache->find(*now, {}) : QString();
}

QString HashCache::keptMd5(const FileStamp& stamp) {
  HashCache* cache = sharedCache();
  return cache ? cache->find(stamp, {}) : QString();
}

QString HashCache::computeMd5(int handle, const FileStamp& before,
                              const std::function<QString()>& compute) {
  const QString digest = compute();
  HashCache* cache = sharedCache();
  if (!cache || digest.isEmpty()) return digest;
  // A file that changed while it was read keeps no entry.
  const std::optional<FileStamp> after = FileStamp::ofHandle(handle, before.path);
  if (after && after->sameState(before)) cache->store(before, {}, digest);
  return digest;
}

void HashCache::keepWritten(const FileStamp& stamp, const QString& md5) {
  HashCache* cache = sharedCache();
  // An empty file has no digest kept: md5Of gives none for it.
  if (!cache || md5.isEmpty() || md5 == QLatin1String("d41d8cd98f00b204e9800998ecf8427e")) return;
  cache->noteWritten(stamp, md5);
}

void HashCache::finishRun() {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.cache) return;
  state.cache->confirmWritten();
  state.cache->flush();
}

void HashCache::noteWritten(const FileStamp& stamp, const QString& md5) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!broken_) written_.push_back(Entry{stamp, {}, md5});
}

void HashCache::confirmWritten() {
  std::vector<Entry> written;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    written.swap(written_);
  }
  // The digest is that of the bytes written under a private name, and the
  // file has kept its stamp since it took its name: a file changed afterwards
  // bears another stamp, unless it changed within the clock tick of the
  // rename itself. No source is deleted on the strength of such an entry:
  // before a deletion the output is read again.
  for (const Entry& entry : written) {
    const std::optional<FileStamp> now = FileStamp::of(entry.stamp.path);
    if (now && now->sameState(entry.stamp)) store(*now, {}, entry.md5);
  }
}

ArchiveListing HashCache::listing(const QString& path,
                                  const std::function<ArchiveListing()>& compute) {
  HashCache* cache = sharedCache();
  const std::optional<FileStamp> before = cache ? FileStamp::of(path) : std::nullopt;
  if (!before) return compute();
  if (std::optional<ArchiveListing> kept = cache->findListing(*before)) return std::move(*kept);
  ArchiveListing listing = compute();
  // An archive that changed while it was read keeps no entry.
  const std::optional<FileStamp> after = FileStamp::of(path);
  if (after && after->sameState(*before)) cache->storeListing(*before, listing);
  return listing;
}

void HashCache::setTimestampStep(qint64 step_ns) {
  told_step_ns.store(std::max<qint64>(step_ns, 0), std::memory_order_relaxed);
}

void HashCache::setEnabled(bool enabled) {
  Shared& state = shared();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.enabled = enabled;
  if (!enabled) {
    state.cache.reset();
    state.tried = false;
  }
}

QString HashCache::find(const FileStamp& stamp, const QString& member) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return {};
  const auto pending = pending_.constFind(keyOf(stamp.path, member));
  if (pending != pending_.constEnd()) {
    const FileStamp& kept = pending->stamp;
    return kept.sameState(stamp) && kept.settled() ? pending->md5 : QString();
  }
  try {
    beginRead();
    Statement& lookup = lookup_->reset().bind(stamp.path).bind(member);
    if (!lookup.step()) return {};
    FileStamp kept = lookup.stamp(stamp.path, 0);
    const QString md5 = lookup.text(5);
    kept.taken_ns = lookup.integer(6);  // the moment of hashing
    lookup.reset();
    return kept.sameState(stamp) && kept.settled() && isDigest(md5) ? md5 : QString();
  } catch (const CacheFailure& failure) {
    giveUp(failure.message);
    return {};
  }
}

std::optional<ArchiveListing> HashCache::findListing(const FileStamp& stamp) {
  QByteArray members;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return std::nullopt;
    const auto pending = pending_listings_.constFind(stamp.path);
    if (pending != pending_listings_.constEnd()) {
      const FileStamp& kept = pending->stamp;
      if (!kept.sameState(stamp) || !kept.settled()) return std::nullopt;
      members = pending->members;
    } else {
      try {
        beginRead();
        Statement& lookup = listing_lookup_->reset().bind(stamp.path);
        if (!lookup.step()) return std::nullopt;
        FileStamp kept = lookup.stamp(stamp.path, 0);
        members = lookup.blob(5);
        kept.taken_ns = lookup.integer(6);  // the moment of listing
        lookup.reset();
        if (!kept.sameState(stamp) || !kept.settled()) return std::nullopt;
      } catch (const CacheFailure& failure) {
        giveUp(failure.message);
        return std::nullopt;
      }
    }
  }
  return decodeListing(members);
}

void HashCache::storeListing(const FileStamp& stamp, const ArchiveListing& listing) {
  const QByteArray members = encodeListing(listing);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return;
  pending_listings_.insert(stamp.path, ListingEntry{stamp, members});
  flushWhenFull();
}

void HashCache::store(const FileStamp& stamp, const QString& member, const QString& md5) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return;
  pending_.insert(keyOf(stamp.path, member), Entry{stamp, member, md5});
  flushWhenFull();
}

void HashCache::flushWhenFull() {
  if (pending_.size() + pending_listings_.size() < BATCH_SIZE) return;
  flushOrGiveUp();
}

void HashCache::flush() {
  const std::lock_guard<std::mutex> lock(mutex_);
  flushOrGiveUp();
}

void HashCache::flushOrGiveUp() {
  try {
    flushLocked();
  } catch (const CacheFailure& failure) {
    giveUp(failure.message);
  }
}

int HashCache::prune() {
  const std::lock_guard<std::mutex> lock(mutex_);
  try {
    flushLocked();
    return pruneLocked();
  } catch (const CacheFailure& failure) {
    giveUp(failure.message);
    return 0;
  }
}

int HashCache::size() {
  return countRows("SELECT COUNT(*) FROM digests");
}

int HashCache::listingCount() {
  return countRows("SELECT COUNT(*) FROM listings");
}

int HashCache::countRows(const char* sql) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (broken_) return 0;
  try {
    endRead();
    Statement count(db_, sql);
    return count.step() ? static_cast<int>(count.integer(0)) : 0;
  } catch (const CacheFailure& failure) {
    giveUp(failure.message);
    return 0;
  }
}

void HashCache::open() {
  const QByteArray name = QFile::encodeName(path_);
  const int code =
      sqlite3_open_v2(name.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code != SQLITE_OK) {
    const CacheFailure failure{QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)),
                               isDamage(code)};
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw failure;
  }
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    {
      // What a damaged file holds is never trusted: it must pass the check
      // and be this cache, or be empty.
      Statement check(db_, "PRAGMA quick_check");
      if (!check.step() || check.text(0) != QLatin1String("ok"))
        throw CacheFailure{QStringLiteral("the integrity check failed"), true};
      Statement version(db_, "PRAGMA user_version");
      const qint64 layout = version.step() ? version.integer(0) : -1;
      if (layout != SCHEMA_VERSION) {
        Statement tables(db_, "SELECT COUNT(*) FROM sqlite_master");
        if (layout != 0 || !tables.step() || tables.integer(0) != 0)
          throw CacheFailure{QStringLiteral("not a hash cache of this version"), true};
      }
    }  // the statements end their read before the journal mode changes
    // Readers and one writer of several processes work side by side.
    execute(db_, "PRAGMA journal_mode = WAL");
    execute(db_, "PRAGMA synchronous = NORMAL");
    execute(db_, "BEGIN IMMEDIATE");
    execute(db_,
            "CREATE TABLE IF NOT EXISTS digests (path TEXT NOT NULL, member TEXT NOT NULL, "
            "device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, "
            "mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, md5 TEXT NOT NULL, "
            "hashed_ns INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (path, member)) WITHOUT ROWID");
    // A cache of this version made before listings were kept gains their table.
    execute(db_,
            "CREATE TABLE IF NOT EXISTS listings (path TEXT PRIMARY KEY NOT NULL, "
            "device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, "
            "mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, members BLOB NOT NULL, "
            "hashed_ns INTEGER NOT NULL DEFAULT 0)");
    // One made before entries kept their moment gains the column, and its
    // entries are read again before they are trusted.
    const std::pair<const char*, const char*> moments[] = {
        {"digests", "ALTER TABLE digests ADD COLUMN hashed_ns INTEGER NOT NULL DEFAULT 0"},
        {"listings", "ALTER TABLE listings ADD COLUMN hashed_ns INTEGER NOT NULL DEFAULT 0"}};
    for (const auto& [table, add_column] : moments) {
      Statement column(db_, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = 'hashed_ns'");
      column.bind(QString::fromLatin1(table));
      const bool has_moment = column.step() && column.integer(0) > 0;
      column.reset();
      if (!has_moment) execute(db_, add_column);
    }
    execute(db_, "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER)");
    {
      // A new cache holds nothing gone: its first pruning is a week away.
      Statement mark(db_, "INSERT OR IGNORE INTO meta (key, value) VALUES ('pruned', ?)");
      mark.bind(QDateTime::currentSecsSinceEpoch()).step();
    }
    execute(db_, "PRAGMA user_version = 1");
    execute(db_, "COMMIT");
    lookup_ = std::make_unique<Statement>(db_, LOOKUP_SQL);
    listing_lookup_ = std::make_unique<Statement>(db_, LISTING_LOOKUP_SQL);
  } catch (const CacheFailure&) {
    lookup_.reset();
    listing_lookup_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

void HashCache::setAside() {
  QString aside = path_ + QStringLiteral(".damaged");
  for (int number = 2; QFileInfo::exists(aside); ++number)
    aside = path_ + QStringLiteral(".damaged-") + QString::number(number);
  QFile::rename(path_, aside);
  // Its journal belongs to it; left behind it would be read into the new file.
  for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    if (QFileInfo::exists(path_ + suffix)) QFile::rename(path_ + suffix, aside + suffix);
  }
}

void HashCache::beginRead() {
  // A snapshot held long would keep other processes' writes from being
  // folded into the file.
  if (reads_ >= READS_PER_TRANSACTION) endRead();
  if (reads_ == 0) execute(db_, "BEGIN");
  ++reads_;
}

void HashCache::endRead() {
  if (reads_ == 0) return;
  reads_ = 0;
  execute(db_, "COMMIT");
}

void HashCache::giveUp(const QString& what) {
  say(QStringLiteral("The hash cache is not used further: ") + what);
  if (reads_ != 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  reads_ = 0;
  broken_ = true;
  pending_.clear();
  pending_listings_.clear();
}

void HashCache::flushLocked() {
  if (broken_) return;
  endRead();
  if (pending_.isEmpty() && pending_listings_.isEmpty()) return;
  execute(db_, "BEGIN IMMEDIATE");
  try {
    Statement insert(db_,
                     "INSERT OR REPLACE INTO digests (path, device, inode, size, mtime_ns, "
                     "ctime_ns, member, md5, hashed_ns) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Entry& entry : pending_) {
      insert.reset()
          .bind(entry.stamp)
          .bind(entry.member)
          .bind(entry.md5)
          .bind(entry.stamp.taken_ns)
          .step();
    }
    Statement insert_listing(db_,
                             "INSERT OR REPLACE INTO listings (path, device, inode, size, "
                             "mtime_ns, ctime_ns, members, hashed_ns) VALUES (?, ?, ?, ?, ?, ?, "
                             "?, ?)");
    for (const ListingEntry& entry : pending_listings_)
      insert_listing.reset()
          .bind(entry.stamp)
          .bind(entry.members)
          .bind(entry.stamp.taken_ns)
          .step();
    execute(db_, "COMMIT");
  } catch (const CacheFailure&) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  pending_.clear();
  pending_listings_.clear();
}

bool HashCache::pruneDue() {
  Statement last(db_, "SELECT value FROM meta WHERE key = 'pruned'");
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  return !last.step() || now - last.integer(0) >= PRUNE_INTERVAL_SECONDS;
}

int HashCache::pruneLocked() {
  if (broken_) return 0;
  // The stamps a query gives whose file is gone or changed.
  const auto staleIn = [this](const char* sql) {
    std::vector<FileStamp> stale;
    Statement files(db_, sql);
    while (files.step()) {
      const FileStamp kept = files.stamp(files.text(0), 1);
      const std::optional<FileStamp> now = FileStamp::of(kept.path);
      if (!now || !now->sameState(kept)) stale.push_back(kept);
    }
    return stale;
  };
  const std::vector<FileStamp> stale_digests =
      staleIn("SELECT DISTINCT path, device, inode, size, mtime_ns, ctime_ns FROM digests");
  const std::vector<FileStamp> stale_listings =
      staleIn("SELECT path, device, inode, size, mtime_ns, ctime_ns FROM listings");
  execute(db_, "BEGIN IMMEDIATE");
  int removed = 0;
  try {
    const auto remove = [this, &removed](const char* sql, const std::vector<FileStamp>& stale) {
      Statement statement(db_, sql);
      for (const FileStamp& stamp : stale) {
        statement.reset().bind(stamp).step();
        removed += sqlite3_changes(db_);
      }
    };
    remove(
        "DELETE FROM digests WHERE path = ? AND device = ? AND inode = ? AND size = ? AND "
        "mtime_ns = ? AND ctime_ns = ?",
        stale_digests);
    remove(
        "DELETE FROM listings WHERE path = ? AND device = ? AND inode = ? AND size = ? AND "
        "mtime_ns = ? AND ctime_ns = ?",
        stale_listings);
    Statement mark(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('pruned', ?)");
    mark.reset().bind(QDateTime::currentSecsSinceEpoch()).step();
    execute(db_, "COMMIT");
  } catch (const CacheFailure&) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return removed;
}

}  // namespace tw
