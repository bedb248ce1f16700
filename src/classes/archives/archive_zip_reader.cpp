#include "classes/archives/archive_zip_reader.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <list>
#include <memory>
#include <mutex>

#include "classes/base/errors.h"
#include "classes/base/full_write.h"
#include "classes/base/stop_request.h"
#include "classes/files/hash_cache.h"

namespace tw::zip_reader {

namespace {

// Members are streamed through a buffer of this size: a small zip may hold a
// member of gigabytes.
constexpr zip_uint64_t BUFFER_SIZE = 64 * 1024;

// Archives kept open at once: enough for the members of a run's archives
// written in turn, few enough for any limit on open files.
constexpr std::size_t OPEN_ARCHIVES = 4;

struct ZipDiscarder {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Codes by which libzip says that 7z may do better: a damaged or foreign file,
// or a compression method libzip lacks.
bool is7zCase(int code) {
  return code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_MULTIDISK ||
         code == ZIP_ER_COMPNOTSUPP || code == ZIP_ER_CRC || code == ZIP_ER_COMPRESSED_DATA;
}

// Must run right after the failing call: system errors take errno.
QString describe(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

// Null when the file is no zip libzip can read.
ZipHandle open(const QString& archive, int flags) {
  int code = ZIP_ER_OK;
  const QByteArray native = QFile::encodeName(archive);
  zip_t* zip = zip_open(native.constData(), flags, &code);
  if (zip) return ZipHandle(zip);
  const QString reason = describe(code);
  // libzip says "No such file" of an existing file whose directory lists
  // sizes it cannot follow: a damaged archive for the other readers to try.
  if (is7zCase(code) || (code == ZIP_ER_NOENT && QFileInfo::exists(archive))) return nullptr;
  throw ArchiveError(QStringLiteral("Could not open ") + archive + QStringLiteral(": ") + reason);
}

struct OpenArchive {
  QString path;
  tw::FileStamp stamp;  // taken before it was opened
  ZipHandle zip;
};

// The archives open for reading, the most recently used first. One lock
// covers every read, since a libzip handle serves one caller at a time.
std::mutex open_archives_lock;
std::list<OpenArchive> open_archives;

// The archive open for reading; null when it is no zip libzip can read.
zip_t* openForReading(const QString& archive) {
  const std::optional<tw::FileStamp> stamp = tw::FileStamp::of(archive);
  for (auto it = open_archives.begin(); it != open_archives.end(); ++it) {
    if (it->path != archive) continue;
    // The handle holds the directory read when it opened: it serves while
    // the file keeps that state, and only when no rewrite could have kept it.
    if (stamp && stamp->sameState(it->stamp) && it->stamp.settled()) {
      open_archives.splice(open_archives.begin(), open_archives, it);
      return open_archives.front().zip.get();
    }
    open_archives.erase(it);
    break;
  }
  ZipHandle zip = open(archive, ZIP_RDONLY);
  if (!zip) return nullptr;
  open_archives.push_front({archive, stamp.value_or(tw::FileStamp{}), std::move(zip)});
  if (open_archives.size() > OPEN_ARCHIVES) open_archives.pop_back();
  return open_archives.front().zip.get();
}

void forget(const QString& archive) {
  open_archives.remove_if([&](const OpenArchive& open) { return open.path == archive; });
}

bool sameEntry(zip_t* zip, zip_uint64_t index, const ZipEntry& member) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  return zip_stat_index(zip, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_NAME) &&
         QString::fromUtf8(stat.name) == member.name &&
         static_cast<qint64>(stat.size) == member.size && stat.crc == member.crc;
}

// The member's place now: where it was listed, or, when the archive has
// changed since, the first member of the same name, size and CRC-32 (two of
// them are alike in every way that matters). Negative when there is none.
zip_int64_t locate(zip_t* zip, const ZipEntry& member) {
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  if (member.index >= 0 && member.index < count &&
      sameEntry(zip, static_cast<zip_uint64_t>(member.index), member))
    return member.index;
  for (zip_int64_t index = 0; index < count; ++index) {
    if (sameEntry(zip, static_cast<zip_uint64_t>(index), member)) return index;
  }
  return -1;
}

// Codes of damage in one member, as against a file or method this reader
// cannot handle at all.
bool isDamage(int code) {
  return code == ZIP_ER_CRC || code == ZIP_ER_COMPRESSED_DATA || code == ZIP_ER_INCONS;
}

}  // namespace

std::optional<QList<ZipEntry>> listEntries(const QString& archive) {
  const std::lock_guard<std::mutex> lock(open_archives_lock);
  zip_t* zip = openForReading(archive);
  if (!zip) return std::nullopt;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  QList<ZipEntry> entries;
  entries.reserve(static_cast<int>(count));
  for (zip_int64_t index = 0; index < count; ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
      throw ArchiveError(QStringLiteral("Could not open ") + archive + QStringLiteral(": ") +
                         QString::fromUtf8(zip_strerror(zip)));
    }
    ZipEntry entry;
    if (stat.valid & ZIP_STAT_NAME) entry.name = QString::fromUtf8(stat.name);
    if (stat.valid & ZIP_STAT_SIZE) entry.size = static_cast<qint64>(stat.size);
    if (stat.valid & ZIP_STAT_CRC) entry.crc = stat.crc;
    entry.index = index;
    if (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
      entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
    entries.append(entry);
  }
  return entries;
}

ReadResult read(const QString& archive, const ZipEntry& member,
                const std::function<void(const char* data, qint64 length)>& sink) {
  const std::lock_guard<std::mutex> lock(open_archives_lock);
  zip_t* zip = openForReading(archive);
  if (!zip) return ReadResult::Unknown;
  const zip_int64_t index = locate(zip, member);
  if (index < 0) {
    throw ArchiveError(QStringLiteral("Could not find ") + member.name + QStringLiteral(" in ") +
                       archive);
  }
  const ZipFileHandle file(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
  const auto fail = [&](int code) {
    if (isDamage(code)) return ReadResult::Damaged;
    if (is7zCase(code)) return ReadResult::Unknown;
    throw ArchiveError(QStringLiteral("Could not read ") + member.name + QStringLiteral(" from ") +
                       archive + QStringLiteral(": ") + describe(code));
  };
  if (!file) return fail(zip_error_code_zip(zip_get_error(zip)));
  const std::unique_ptr<char[]> buffer(new char[BUFFER_SIZE]);
  for (;;) {
    throwIfStopRequested();
    const zip_int64_t length = zip_fread(file.get(), buffer.get(), BUFFER_SIZE);
    if (length < 0) return fail(zip_error_code_zip(zip_file_get_error(file.get())));
    if (length == 0) return ReadResult::Read;
    sink(buffer.get(), length);
  }
}

bool remove(const QString& archive, const std::vector<ZipEntry>& members) {
  const std::lock_guard<std::mutex> lock(open_archives_lock);
  // The archive is rewritten: what stays open of it would be stale.
  forget(archive);
  ZipHandle zip = open(archive, 0);
  if (!zip) return false;
  // Places do not change until the archive is closed, so all are found first.
  for (const ZipEntry& member : members) {
    const zip_int64_t index = locate(zip.get(), member);
    if (index < 0 || zip_delete(zip.get(), static_cast<zip_uint64_t>(index)) != 0) {
      throw ArchiveError(QStringLiteral("Could not delete ") + member.name +
                         QStringLiteral(" from ") + archive);
    }
  }
  // libzip writes the new archive under a temporary name and renames it into
  // place, and deletes the archive file itself when no entry is left.
  if (zip_close(zip.get()) != 0) {
    throw ArchiveError(QStringLiteral("Could not delete members from ") + archive +
                       QStringLiteral(": ") + QString::fromUtf8(zip_strerror(zip.get())));
  }
  zip.release();
  QTextStream(stdout) << "Deleted " << members.size() << " members from " << archive << Qt::endl;
  return true;
}

}  // namespace tw::zip_reader
