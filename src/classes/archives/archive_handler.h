#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "classes/archives/archive_zip_reader.h"
#include "classes/files/staging_folder.h"

namespace tw {

class ArchivedFile;

// Game files are a few megabytes at most: no member is decoded past this
// unless a caller asks for more.
constexpr qint64 DEFAULT_MEMBER_DECODE_LIMIT = qint64(64) * 1024 * 1024;

// An archive on disk, read in process: zips with the zip reader, every other
// kind (and any zip the zip reader cannot handle) with libarchive. What
// libarchive cannot read either goes through the external programs lsar and
// unar, then 7z; deleting a member from an archive other than a zip goes
// through 7z.
//
// An Archive is a handle: copies (including the `parent` of every entry) share
// one state, so a switch of reader made while reading one entry holds for all.
class Archive {
 public:
  // The hash cache keeps these numbers with a listing: they stay as they are.
  enum class Variant { ZipArchive = 0, LibArchive = 1, SevenZipArchive = 2, UnarArchive = 3 };

  // The zip variant when the lower-cased path ends with "zip", else libarchive.
  explicit Archive(const QString& filepath);

  const QString& filepath() const;
  Variant variant() const;

  // Entries in archive order. The zip variant counts folder entries, the
  // others do not; libarchive also leaves out links and device files, and
  // gives every entry's CRC-32 and MD5 from one decoding of the archive, in
  // which no member is decoded past `decode_limit` bytes: a member over it
  // is listed with a size over the limit and no CRC-32. An archive whose
  // reader finds no member lists empty; one that no reader opens throws.
  // The listing of an archive unchanged since an earlier listing, with the
  // reader that made it, comes from the hash cache.
  QList<ArchivedFile> listFiles(qint64 decode_limit = DEFAULT_MEMBER_DECODE_LIMIT) const;
  // The entries as the archive itself lists them now, never from the hash
  // cache: what a deletion rests on.
  QList<ArchivedFile> listFilesAfresh() const { return readFiles(DEFAULT_MEMBER_DECODE_LIMIT); }

  // Reads the technical listing that "7z l -slt" printed; `error_output` only
  // words the failure when the listing reports errors.
  QList<ArchivedFile> parseSevenZipListing(const QString& output,
                                           const QString& error_output = QString()) const;

 private:
  friend class ArchivedFile;
  friend class MemberBatches;
  struct State;
  void switchTo(Variant variant) const;
  // The entries as the archive itself lists them now.
  QList<ArchivedFile> readFiles(qint64 decode_limit) const;
  // The listing as listFiles() gives it, with the reader in use kept.
  QList<ArchivedFile> currentListing() const;
  std::shared_ptr<State> state_;
};

// One member of an archive.
class ArchivedFile {
 public:
  // An entry from one block of 7z's technical listing (the "Key = value" lines
  // of one member). Fails on an empty block.
  ArchivedFile(const Archive& parent, const QString& listing_block);

  QString path;   // as the archive stores it; "/" or "\" may separate folders
  QString crc32;  // eight lower-case hexadecimal digits; empty when unknown
  qint64 size = 0;
  // The place in a zip's central directory, or lsar's number for the member,
  // which tells apart two members of one name; -1 when libarchive or 7z
  // listed it.
  qint64 index = -1;
  bool encrypted = false;  // its content cannot be read without a password
  Archive parent;

  // MD5 of the content as 32 lower-case hexadecimal digits; empty when no
  // reader delivers the content the listing gives (size, CRC-32). Entries
  // libarchive listed have it already.
  QString getMD5hash() const;
  // Writes the content straight into `file`, the caller's own name for it
  // (a file there is replaced, a missing folder made). What is written is
  // checked against the listing as it goes: its size, and its CRC-32 or,
  // where none is listed, its MD5. A reader that delivers other content
  // gives way to the next (zip reader, libarchive, unar, 7z, each member on
  // its own); when none delivers it, nothing stays at `file` and ArchiveError
  // says what each reader tried made of it. Gives the MD5 of what it wrote.
  QString extractTo(const QString& file) const;
  // Deletes the member from its archive, and the archive file when it was
  // the only entry.
  void remove() const;
  // As remove() for members of one archive, listed afresh first: each must
  // still be there. The archive file goes whole when they are every entry it
  // lists now, never because a reader counts no entry in it (a damaged
  // archive may hold members no reader lists); else it is rewritten once. A
  // member 7z would have to delete by a name that a member staying also
  // bears stays too, and is reported.
  static void removeAll(const std::vector<const ArchivedFile*>& members);

  // The last component of `path`; "_" when that is empty, "." or "..".
  QString getFileName() const;
  // The folders of `path` without empty, ".", ".." and drive components, so
  // that they can be joined below a target folder without leaving it.
  QStringList getSafeFolders() const;

 private:
  friend class Archive;
  friend class MemberBatches;
  explicit ArchivedFile(const Archive& parent);
  zip_reader::ZipEntry zipEntry() const;

  using Sink = std::function<void(const char* data, qint64 length)>;
  struct Delivery {
    bool delivered = false;
    QString problem;  // why not, when not: each reader tried with its reason
    QString md5;      // when asked for
  };
  // Hands the content to `consume` through the first reader whose bytes
  // match the listing; `restart` runs before each reader's attempt.
  Delivery deliver(bool with_md5, const std::function<void()>& restart, const Sink& consume) const;
  // 7z's side of deliver: the member among those of its name, by place.
  bool readWith7z(const Sink& sink, QString* problem) const;

  int ordinal_ = 0;  // earlier entries of the same path
  // The reader whose listing gave the entry, which says what `index` is.
  Archive::Variant listed_by_ = Archive::Variant::SevenZipArchive;
  QString md5_;
};

// The archive members a run writes, taken from archives that 7z reads with one
// 7z run per archive instead of one per member: the first write of a member
// of an archive with two or more members to write decodes all of them into
// one scratch folder (each checked against the listing, members of one name
// told apart by their place), and later writes move theirs from there. The
// folder goes after the archive's last write, and at the latest with this
// object.
class MemberBatches {
 public:
  // `members` in the order they will be written.
  explicit MemberBatches(const std::vector<const ArchivedFile*>& members);
  MemberBatches(const MemberBatches&) = delete;
  MemberBatches& operator=(const MemberBatches&) = delete;
  ~MemberBatches();

  // As ArchivedFile::extractTo, which writes any member the batch did not
  // deliver as listed. The scratch folder goes inside `scratch_parent`
  // (default: the folder of `file`), on the file system of `file`.
  QString extractTo(const ArchivedFile& member, const QString& file,
                    const QString& scratch_parent = QString());

 private:
  struct Batch;
  // The member's checked file in the scratch folder; empty when there is none.
  QString staged(Batch& batch, const ArchivedFile& member, const QString& scratch_parent);
  std::map<QString, std::unique_ptr<Batch>> batches_;  // by archive path
};

// Members whose content is safe in the output, deleted once the run has
// written everything: each archive is rewritten once however many of its
// members go, and a run that stops before leaves every archive whole.
class MemberRemovals {
 public:
  using Members = std::vector<std::shared_ptr<ArchivedFile>>;
  // Asked just before an archive is rewritten or deleted; false keeps it
  // whole.
  using Check = std::function<bool(const QString& archive, const Members& members)>;
  void add(const std::shared_ptr<ArchivedFile>& member);
  // Deletes them archive by archive, each archive that `may_go` allows, and
  // forgets them; one failure stops only its own archive. Gives the
  // failures, one message each.
  QStringList apply(const Check& may_go);

 private:
  std::map<QString, Members> by_archive_;
};

}  // namespace tw
