#include "classes/archives/archive_libarchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <limits>

#include "classes/base/errors.h"
#include "classes/base/full_write.h"
#include "classes/base/stop_request.h"

namespace tw::libarchive_reader {

namespace {

const QString NO_FORMAT = QStringLiteral("it knows no format for the file");

// Members are streamed through a buffer of this size.
constexpr qint64 BUFFER_SIZE = 64 * 1024;

// Game files are small: this holds the members of thousands of archives,
// and keeps a sort with the full catalogue loaded well inside its memory.
constexpr qint64 KEPT_CONTENT_BUDGET = 32 * 1024 * 1024;
std::atomic<qint64> kept_bytes{0};

struct ArchiveFree {
  void operator()(struct archive* handle) const { archive_read_free(handle); }
};
using Handle = std::unique_ptr<struct archive, ArchiveFree>;

[[noreturn]] void failEncrypted(const QString& archive) {
  throw ArchiveError(QStringLiteral("Could not open ") + archive +
                     QStringLiteral(": it is encrypted and needs a password"));
}

// A name that ends in a compression's suffix with no ".tar" before it is a
// lone compressed file, whatever its content looks like: a disk image that
// begins with zero blocks would otherwise pass for an empty tar.
bool namedAsLoneCompressedFile(const QString& archive) {
  static const QStringList suffixes = {
      QStringLiteral("gz"),   QStringLiteral("gzip"), QStringLiteral("bz2"), QStringLiteral("xz"),
      QStringLiteral("lzma"), QStringLiteral("z"),    QStringLiteral("zst"), QStringLiteral("lz")};
  const QFileInfo info(archive);
  if (!suffixes.contains(info.suffix().toLower())) return false;
  return !QFileInfo(info.completeBaseName()).suffix().toLower().startsWith(QLatin1String("tar"));
}

// Formats by name rather than "all": that would also take any text file
// for a listing of files (mtree) and an empty file for an empty archive.
// "raw" reads a lone compressed file as one member, and only serves when a
// compression filter was found.
Handle openWith(const QString& archive, bool raw) {
  Handle handle(archive_read_new());
  if (!handle) throw std::bad_alloc();
  struct archive* a = handle.get();
  archive_read_support_filter_all(a);
  if (raw) {
    archive_read_support_format_raw(a);
  } else {
    archive_read_support_format_7zip(a);
    archive_read_support_format_ar(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_zip(a);
  }
  const QByteArray native = QFile::encodeName(archive);
  if (archive_read_open_filename(a, native.constData(), BUFFER_SIZE) != ARCHIVE_OK) return nullptr;
  if (raw && archive_filter_count(a) < 2) return nullptr;
  return handle;
}

// Goes through an archive's regular members once, in order.
class Reader {
 public:
  explicit Reader(const QString& archive) : archive_(archive) {
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
      throw ArchiveError(QStringLiteral("Could not open ") + archive + QStringLiteral(": ") +
                         file.errorString());
    }
    const bool lone = namedAsLoneCompressedFile(archive);
    handle_ = openWith(archive, lone);
    if (!handle_) handle_ = openWith(archive, !lone);
  }

  // False when libarchive knows no format for the file.
  bool opened() const { return handle_ != nullptr; }
  // False once libarchive could not go on.
  bool failed() const { return failed_; }
  // libarchive's reason once it failed.
  QString error() const {
    return error_.isEmpty() ? QStringLiteral("could not decode it") : error_;
  }

  // Moves to the next regular member; false at the end and on failure. An
  // encrypted member is listed as such, and its neighbours stay readable.
  bool next() {
    for (;;) {
      const int status = archive_read_next_header(handle_.get(), &entry_);
      if (status == ARCHIVE_EOF) return false;
      encrypted_ = status != ARCHIVE_FATAL && archive_entry_is_encrypted(entry_);
      if (status < ARCHIVE_WARN && !encrypted_) return fail();
      if (encrypted_) seen_encrypted_ = true;
      // Links and device files are no content: they are left out whatever
      // they are named, so no member can lead a write elsewhere.
      if (archive_entry_filetype(entry_) != AE_IFREG || archive_entry_hardlink(entry_)) continue;
      const QString name = nameOfEntry();
      key_ = {name, seen_[name]++};
      listed_size_ = archive_entry_size_is_set(entry_) ? archive_entry_size(entry_) : -1;
      return true;
    }
  }

  const MemberKey& key() const { return key_; }
  qint64 listedSize() const { return listed_size_; }
  bool encrypted() const { return encrypted_; }

  // Hands the current member's content to `sink` chunk by chunk, at most
  // `limit` bytes of it (none when it lists more). Failed when libarchive
  // cannot decode it; content of another size than the archive lists fails.
  // Throws StopRequested when a stop is asked for.
  enum class Outcome { Read, Failed, OverLimit };
  template <typename Sink>
  Outcome read(Sink&& sink, qint64 limit = std::numeric_limits<qint64>::max()) {
    if (listed_size_ > limit) return Outcome::OverLimit;
    if (!buffer_) buffer_.reset(new char[BUFFER_SIZE]);
    qint64 total = 0;
    la_ssize_t length = 0;
    while ((length = archive_read_data(handle_.get(), buffer_.get(), BUFFER_SIZE)) > 0) {
      throwIfStopRequested();
      total += length;
      if (listed_size_ >= 0 && total > listed_size_) failSize();
      if (total > limit) return Outcome::OverLimit;
      sink(buffer_.get(), static_cast<qint64>(length));
    }
    if (length < 0) {
      fail();
      return Outcome::Failed;
    }
    if (listed_size_ >= 0 && total != listed_size_) failSize();
    return Outcome::Read;
  }

  // Moves to the member, true when it is there.
  bool find(const MemberKey& wanted) {
    while (next()) {
      if (key_.name == wanted.name && key_.ordinal == wanted.ordinal) return true;
    }
    return false;
  }

 private:
  // Some formats cannot go past an encrypted member: the listing is then
  // another reader's, which can. Encryption met before any member is the
  // archive's own.
  bool fail() {
    if (!seen_encrypted_ && archive_read_has_encrypted_entries(handle_.get()) > 0)
      failEncrypted(archive_);
    failed_ = true;
    if (const char* text = archive_error_string(handle_.get())) error_ = QString::fromUtf8(text);
    return false;
  }

  [[noreturn]] void failSize() const {
    throw ArchiveError(
        QStringLiteral("Could not read ") + key_.name + QStringLiteral(" from ") + archive_ +
        QStringLiteral(": its content is not the %1 bytes the archive lists").arg(listed_size_));
  }

  // A lone compressed file is named by the archive's name without its last
  // extension, as the collection shows it, never by a name its header kept
  // from before a rename.
  QString nameOfEntry() const {
    if (archive_format(handle_.get()) == ARCHIVE_FORMAT_RAW) {
      const QString name = QFileInfo(archive_).completeBaseName();
      return name.isEmpty() ? QStringLiteral("data") : name;
    }
    if (const char* utf8 = archive_entry_pathname_utf8(entry_)) return QString::fromUtf8(utf8);
    if (const char* native = archive_entry_pathname(entry_)) return QFile::decodeName(native);
    return QString();
  }

  QString archive_;
  Handle handle_;
  struct archive_entry* entry_ = nullptr;
  MemberKey key_;
  qint64 listed_size_ = -1;
  QHash<QString, int> seen_;
  std::unique_ptr<char[]> buffer_;
  bool failed_ = false;
  QString error_;
  bool encrypted_ = false;
  bool seen_encrypted_ = false;
};

}  // namespace

std::unique_ptr<KeptContent> KeptContent::reserve(qint64 size) {
  qint64 used = kept_bytes.load();
  do {
    if (size < 0 || used + size > KEPT_CONTENT_BUDGET) return nullptr;
  } while (!kept_bytes.compare_exchange_weak(used, used + size));
  std::unique_ptr<KeptContent> kept(new KeptContent(size));
  kept->data_.reserve(static_cast<int>(size));
  return kept;
}

KeptContent::~KeptContent() {
  kept_bytes -= reserved_;
}

std::optional<std::vector<Member>> list(const QString& archive, qint64 decode_limit,
                                        QString* problem) {
  Reader reader(archive);
  if (!reader.opened()) {
    if (problem) *problem = NO_FORMAT;
    return std::nullopt;
  }
  std::vector<Member> members;
  while (reader.next()) {
    Member member;
    member.key = reader.key();
    if (reader.encrypted()) {
      member.encrypted = true;
      member.hashed = false;
      member.size = std::max<qint64>(reader.listedSize(), 0);
      members.push_back(std::move(member));
      continue;
    }
    if (reader.listedSize() <= decode_limit)
      member.content = KeptContent::reserve(reader.listedSize());
    QCryptographicHash md5(QCryptographicHash::Md5);
    uLong crc = crc32(0, nullptr, 0);
    const Reader::Outcome read = reader.read(
        [&](const char* data, qint64 length) {
          md5.addData(QByteArray::fromRawData(data, static_cast<int>(length)));
          crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
          member.size += length;
          if (member.content) member.content->append(data, length);
        },
        decode_limit);
    if (read == Reader::Outcome::Failed) {
      if (problem) *problem = reader.error();
      return std::nullopt;
    }
    if (read == Reader::Outcome::OverLimit) {
      // Known only to be too large; it is never written, so nothing of it
      // is kept.
      member.hashed = false;
      member.size = std::max(reader.listedSize(), decode_limit + 1);
      member.content.reset();
    } else {
      member.crc = static_cast<quint32>(crc);
      member.md5 = QString::fromLatin1(md5.result().toHex());
    }
    members.push_back(std::move(member));
  }
  if (reader.failed()) {
    if (problem) *problem = reader.error();
    return std::nullopt;
  }
  return members;
}

bool read(const QString& archive, const MemberKey& member,
          const std::function<void(const char* data, qint64 length)>& sink, QString* problem) {
  Reader reader(archive);
  if (!reader.opened()) {
    *problem = NO_FORMAT;
    return false;
  }
  if (!reader.find(member)) {
    *problem = reader.failed() ? reader.error() : QStringLiteral("it finds no such member");
    return false;
  }
  if (reader.read(sink) == Reader::Outcome::Read) return true;
  *problem = reader.error();
  return false;
}

}  // namespace tw::libarchive_reader
