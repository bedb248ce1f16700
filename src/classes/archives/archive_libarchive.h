#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The in-process side of Archive for every format libarchive reads (7z, RAR,
// tar and its compressed forms, lone gzip, bzip2 and xz files, cab, lha,
// iso9660, cpio, ...). An answer of "absent" (or false) means libarchive
// cannot read the archive or decode the member: an unknown format, a method
// it lacks, damaged data. The caller then turns to unar and 7z. Archives
// whose listing itself is encrypted, and members whose content disagrees
// with the size the archive lists, fail at once: no other reader could do
// better. An encrypted member is listed, marked, with no digests.
namespace tw::libarchive_reader {

// A member is named by its path and by how many earlier members bear the
// same path, which stays true when another member is deleted.
struct MemberKey {
  QString name;
  int ordinal = 0;
};

// Content held in memory from the listing until the member is written. All
// of it together stays within one budget for the whole process, so that a
// collection of many archives cannot fill the memory; what does not fit is
// decoded again when it is written.
class KeptContent {
 public:
  // Null when the budget has no room left for `size` bytes.
  static std::unique_ptr<KeptContent> reserve(qint64 size);
  KeptContent(const KeptContent&) = delete;
  KeptContent& operator=(const KeptContent&) = delete;
  ~KeptContent();
  void append(const char* data, qint64 length) { data_.append(data, static_cast<int>(length)); }
  const QByteArray& data() const { return data_; }

 private:
  explicit KeptContent(qint64 reserved) : reserved_(reserved) {}
  qint64 reserved_;
  QByteArray data_;
};

struct Member {
  MemberKey key;
  qint64 size = 0;
  // False for a member over the decoding limit (its size is the listed one,
  // or the bytes decoded before the limit stopped it) and for an encrypted
  // one: it has no digests.
  bool hashed = true;
  bool encrypted = false;
  quint32 crc = 0;
  QString md5;
  std::unique_ptr<KeptContent> content;  // null when not kept
};

// Every regular member in archive order with its size, CRC-32 and MD5, all
// from one decoding of the archive; no member is decoded past
// `decode_limit` bytes. Folders, links, device files and other non-regular
// members are left out. When absent, `problem` (if given) says why.
std::optional<std::vector<Member>> list(const QString& archive, qint64 decode_limit,
                                        QString* problem = nullptr);
// Hands the member's content to `sink` chunk by chunk; false, with the
// reason in `problem`, when libarchive cannot decode it or it is not there.
// What `sink` throws passes through.
bool read(const QString& archive, const MemberKey& member,
          const std::function<void(const char* data, qint64 length)>& sink, QString* problem);

}  // namespace tw::libarchive_reader
