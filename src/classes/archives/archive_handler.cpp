#include "classes/archives/archive_handler.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

#include "classes/archives/archive_libarchive.h"
#include "classes/archives/archive_seven_zip.h"
#include "classes/archives/archive_unar.h"
#include "classes/archives/archive_zip_reader.h"
#include "classes/base/errors.h"
#include "classes/base/full_write.h"
#include "classes/files/content_hasher.h"
#include "classes/files/hash_cache.h"

namespace tw {

namespace {

// The "Key = value" lines of one block of 7z's technical listing. Keys never
// hold " = ", so a line splits at its first one and a value (a member named
// "a = b.tap") keeps the rest.
QMap<QString, QString> blockFields(const QString& block) {
  const QString separator = QStringLiteral(" = ");
  QMap<QString, QString> fields;
  for (const QString& line : block.split(QLatin1Char('\n'))) {
    const int at = line.indexOf(separator);
    if (at >= 0) fields.insert(line.left(at), line.mid(at + separator.size()));
  }
  return fields;
}

// Some formats (7z among them) mark folders only in their attributes: the
// Windows letters before the blank hold "D", or the Unix mode after it
// starts with "d".
bool isFolder(const QMap<QString, QString>& fields) {
  if (fields.value(QStringLiteral("Folder")) == QLatin1String("+")) return true;
  const QString attributes = fields.value(QStringLiteral("Attributes"));
  return attributes.section(QLatin1Char(' '), 0, 0).contains(QLatin1Char('D')) ||
         attributes.section(QLatin1Char(' '), 1, 1).startsWith(QLatin1Char('d'));
}

QStringList pathComponents(const QString& path) {
  static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
  return path.split(separators);
}

QString crcText(quint32 crc) {
  return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

// Thrown on the way when a reader delivers more than the listing gives; ends
// that reader's attempt.
struct Mismatch {
  QString problem;
};

// A member's bytes as one reader delivers them, held against the listing:
// never more than the listed size, and at the end that size and the listed
// CRC-32, or the MD5 examined where no CRC-32 is listed.
class CheckedContent {
 public:
  CheckedContent(qint64 size, const QString& crc, const QString& md5, bool with_md5)
      : size_(size),
        crc_(crc),
        md5_(md5),
        with_md5_(with_md5 || (crc.isEmpty() && !md5.isEmpty())) {}

  void restart() {
    bytes_ = 0;
    running_crc_ = crc32(0, nullptr, 0);
    hash_.reset();
  }

  void add(const char* data, qint64 length) {
    if (length > size_ - bytes_) {
      throw Mismatch{
          QStringLiteral("its content is larger than the %1 bytes its archive lists").arg(size_)};
    }
    bytes_ += length;
    running_crc_ =
        crc32(running_crc_, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
    if (with_md5_) hash_.addData(QByteArray::fromRawData(data, static_cast<int>(length)));
  }

  qint64 bytes() const { return bytes_; }

  // Why the bytes are not the member listed; empty when they are.
  QString problem() const {
    if (bytes_ != size_) {
      return QStringLiteral("its content is %1 bytes, not the %2 its archive lists")
          .arg(bytes_)
          .arg(size_);
    }
    if (!crc_.isEmpty() && crcText(static_cast<quint32>(running_crc_)) != crc_)
      return QStringLiteral("its content fails the CRC-32 its archive lists");
    if (crc_.isEmpty() && !md5_.isEmpty() && md5() != md5_)
      return QStringLiteral("its content is not the one examined");
    return QString();
  }

  QString md5() const { return QString::fromLatin1(hash_.result().toHex()); }

 private:
  qint64 size_;
  QString crc_;
  QString md5_;
  bool with_md5_;
  qint64 bytes_ = 0;
  uLong running_crc_ = crc32(0, nullptr, 0);
  QCryptographicHash hash_{QCryptographicHash::Md5};
};

// The file a member is written into, under the caller's name for it, gone
// again unless the write is finished.
class MemberOutput {
 public:
  explicit MemberOutput(const QString& path) : file_(path) {
    if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return;
    // Only when the plain creation fails: what a cut write left there, or a
    // missing folder.
    if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
      QFile::remove(path);
    } else {
      QDir().mkpath(QFileInfo(path).absolutePath());
    }
    if (!file_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail();
  }
  MemberOutput(const MemberOutput&) = delete;
  MemberOutput& operator=(const MemberOutput&) = delete;
  ~MemberOutput() {
    if (!finished_ && file_.isOpen()) file_.remove();
  }

  void restart() {
    if (file_.pos() == 0) return;
    if (!file_.seek(0) || !file_.resize(0)) fail();
  }
  void write(const char* data, qint64 length) {
    if (!writeAll(file_, data, length)) fail();
  }
  void finish() {
    if (!flushAll(file_)) fail();
    file_.close();
    finished_ = true;
  }

 private:
  [[noreturn]] void fail() {
    throw Error(QStringLiteral("Could not write ") + file_.fileName() + QStringLiteral(": ") +
                file_.errorString());
  }
  QFile file_;
  bool finished_ = false;
};

// The members given to one 7z run are kept well below the limits of a
// command line.
constexpr int MAX_BATCH_ARGUMENTS_LENGTH = 32 * 1024;

// One member among those 7z gives for a batch's names, in archive order.
struct Piece {
  std::pair<QString, int> key;  // path, place among those of the path
  qint64 size;
  QString crc;
  bool wanted;  // one of the members to write
};

// Runs 7z once for the members of `names` and cuts what it gives into
// `pieces` (the listing's members of those names, among others). Each
// wanted piece whose bytes are the member listed becomes a file in
// `folder`, named by its place, and is entered in `files`; a piece without
// a listed CRC-32 only when 7z reports no error.
void decodeInto(const QString& archive, const QStringList& names, const std::vector<Piece>& pieces,
                const QString& folder, std::map<std::pair<QString, int>, QString>& files) {
  const QSet<QString> in_run(names.cbegin(), names.cend());
  std::size_t at = 0;
  qint64 position = 0;  // within the piece under way
  std::unique_ptr<MemberOutput> output;
  std::unique_ptr<CheckedContent> checked;
  std::vector<std::pair<QString, int>> unchecked;
  const auto begin = [&] {
    while (at < pieces.size() && !in_run.contains(pieces[at].key.first)) ++at;
    if (at == pieces.size()) return;
    position = 0;
    checked = std::make_unique<CheckedContent>(pieces[at].size, pieces[at].crc, QString(), false);
    if (pieces[at].wanted)
      output = std::make_unique<MemberOutput>(QDir(folder).filePath(QString::number(at)));
  };
  const auto finish = [&] {
    if (output && checked->problem().isEmpty()) {
      output->finish();
      files[pieces[at].key] = QDir(folder).filePath(QString::number(at));
      if (pieces[at].crc.isEmpty()) unchecked.push_back(pieces[at].key);
    }
    output.reset();
    ++at;
    begin();
  };
  const auto finishWhole = [&] {
    while (at < pieces.size() && position == pieces[at].size) finish();
  };
  begin();
  const seven_zip::Streamed streamed =
      seven_zip::stream(archive, names, [&](const char* data, qint64 length) {
        while (length > 0) {
          finishWhole();
          // More than the listing gives: the rest is nobody's.
          if (at == pieces.size()) return false;
          const qint64 taken = std::min(length, pieces[at].size - position);
          checked->add(data, taken);
          if (output) output->write(data, taken);
          position += taken;
          data += taken;
          length -= taken;
        }
        return true;
      });
  // The last member, and members of no bytes, end with the stream.
  if (streamed.succeeded) finishWhole();
  if (streamed.succeeded) return;
  for (const auto& key : unchecked) {
    QFile::remove(files[key]);
    files.erase(key);
  }
}

}  // namespace

struct Archive::State {
  QString filepath;
  Variant variant;
  // Content libarchive decoded while listing, by path and ordinal, until the
  // entry is written.
  std::map<std::pair<QString, int>, std::unique_ptr<libarchive_reader::KeptContent>> kept;
  // The listing came from the hash cache, or its content went: one more
  // decoding of the whole archive keeps it again, rather than one per member.
  bool kept_again = false;
};

Archive::Archive(const QString& filepath)
    : state_(std::make_shared<State>(State{filepath,
                                           filepath.toLower().endsWith(QLatin1String("zip"))
                                               ? Variant::ZipArchive
                                               : Variant::LibArchive,
                                           {},
                                           false})) {}

const QString& Archive::filepath() const {
  return state_->filepath;
}

Archive::Variant Archive::variant() const {
  return state_->variant;
}

void Archive::switchTo(Variant variant) const {
  state_->variant = variant;
  if (variant == Variant::SevenZipArchive) state_->kept.clear();
}

QList<ArchivedFile> Archive::listFiles(qint64 decode_limit) const {
  // An unchanged archive is not opened again: its members, with their
  // digests, come from the hash cache.
  std::optional<QList<ArchivedFile>> read;
  const ArchiveListing listing = HashCache::listing(filepath(), [this, &read, decode_limit] {
    read = readFiles(decode_limit);
    ArchiveListing made;
    made.reader = static_cast<int>(variant());
    made.members.reserve(static_cast<std::size_t>(read->size()));
    for (const ArchivedFile& file : std::as_const(*read))
      made.members.push_back(
          {file.path, file.ordinal_, file.index, file.size, file.crc32, file.md5_, file.encrypted});
    return made;
  });
  if (read) return *read;
  if (listing.reader < static_cast<int>(Variant::ZipArchive) ||
      listing.reader > static_cast<int>(Variant::UnarArchive))
    return readFiles(decode_limit);
  switchTo(static_cast<Variant>(listing.reader));
  QList<ArchivedFile> files;
  files.reserve(static_cast<int>(listing.members.size()));
  for (const ListedMember& member : listing.members) {
    ArchivedFile file(*this);
    file.path = member.path;
    file.ordinal_ = member.ordinal;
    file.index = member.index;
    file.size = member.size;
    file.crc32 = member.crc32;
    file.md5_ = member.md5;
    file.encrypted = member.encrypted;
    file.listed_by_ = static_cast<Variant>(listing.reader);
    files.append(file);
  }
  return files;
}

QList<ArchivedFile> Archive::currentListing() const {
  const Variant in_use = variant();
  QList<ArchivedFile> files = listFiles();
  state_->variant = in_use;
  return files;
}

QList<ArchivedFile> Archive::readFiles(qint64 decode_limit) const {
  if (variant() == Variant::ZipArchive) {
    if (const auto entries = zip_reader::listEntries(filepath())) {
      QList<ArchivedFile> files;
      files.reserve(entries->size());
      QHash<QString, int> seen;
      for (const zip_reader::ZipEntry& entry : *entries) {
        ArchivedFile file(*this);
        file.path = entry.name;
        file.size = entry.size;
        file.crc32 = crcText(entry.crc);
        file.index = entry.index;
        file.ordinal_ = seen[entry.name]++;
        file.encrypted = entry.encrypted;
        file.listed_by_ = Variant::ZipArchive;
        files.append(file);
      }
      return files;
    }
    switchTo(Variant::LibArchive);
  }
  // Each reader that could not list it, with its reason.
  QStringList tried;
  if (variant() == Variant::LibArchive) {
    QString problem;
    if (auto members = libarchive_reader::list(filepath(), decode_limit, &problem)) {
      QList<ArchivedFile> files;
      files.reserve(static_cast<int>(members->size()));
      for (libarchive_reader::Member& member : *members) {
        ArchivedFile file(*this);
        file.path = member.key.name;
        file.ordinal_ = member.key.ordinal;
        file.size = member.size;
        if (member.hashed) file.crc32 = crcText(member.crc);
        file.md5_ = member.md5;
        file.encrypted = member.encrypted;
        file.listed_by_ = Variant::LibArchive;
        if (member.content)
          state_->kept[{member.key.name, member.key.ordinal}] = std::move(member.content);
        files.append(file);
      }
      return files;
    }
    tried << QStringLiteral("libarchive: ") + problem;
    switchTo(Variant::UnarArchive);
  }
  if (variant() == Variant::UnarArchive) {
    QString problem = unar::missingAdvice();
    if (unar::available()) {
      if (const auto members = unar::list(filepath(), &problem)) {
        QList<ArchivedFile> files;
        files.reserve(static_cast<int>(members->size()));
        QHash<QString, int> seen;
        for (const unar::Member& member : *members) {
          ArchivedFile file(*this);
          file.path = member.name;
          file.ordinal_ = seen[member.name]++;
          file.index = member.index;
          file.size = member.size;
          file.crc32 = member.crc32;
          file.encrypted = member.encrypted;
          file.listed_by_ = Variant::UnarArchive;
          files.append(file);
        }
        return files;
      }
    }
    tried << QStringLiteral("unar: ") + problem;
    switchTo(Variant::SevenZipArchive);
    if (!seven_zip::available()) {
      throw ArchiveError(QStringLiteral("Could not open ") + filepath() + QStringLiteral(": ") +
                         tried.join(QStringLiteral("; ")) + QStringLiteral("; 7z: ") +
                         seven_zip::missingAdvice());
    }
  }
  const seven_zip::Listing listing = seven_zip::list(filepath());
  QList<ArchivedFile> files;
  try {
    files = parseSevenZipListing(listing.output, listing.error_output);
    // 7z failed without saying so in its listing: an archive is never passed
    // over in silence.
    if (files.isEmpty() && !listing.succeeded) {
      QString reason = seven_zip::failureReason(listing.error_output, filepath());
      if (reason.isEmpty()) reason = QStringLiteral("7z failed to list it");
      throw ArchiveError(QStringLiteral("Could not open ") + filepath() + QStringLiteral(": ") +
                         reason);
    }
  } catch (const ArchiveError& failure) {
    if (tried.isEmpty()) throw;
    // 7z's reason first: it is the last and widest reader.
    throw ArchiveError(failure.message() + QStringLiteral(" (also tried: ") +
                       tried.join(QStringLiteral("; ")) + QLatin1Char(')'));
  }
  return files;
}

QList<ArchivedFile> Archive::parseSevenZipListing(const QString& output,
                                                  const QString& error_output) const {
  QString text = output;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // Only 7z's own summary line counts, not a member whose name holds the word.
  static const QRegularExpression errors_line(QStringLiteral("^Errors:"),
                                              QRegularExpression::MultilineOption);
  if (text.contains(errors_line)) {
    // 7z writes the reason to its error output; the listing only counts errors.
    QString reason = seven_zip::failureReason(error_output, filepath());
    // Else the listing names them: on an "Error:" line, or one a line under
    // "ERRORS:" in the archive's block, up to its next "Name = value" field.
    // The "Errors: 1" count names nothing.
    if (reason.isEmpty()) {
      QStringList named;
      bool under_heading = false;
      for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String("ERRORS:")) {
          under_heading = true;
        } else if (under_heading && !trimmed.isEmpty() && !trimmed.contains(QLatin1String(" = "))) {
          named << trimmed;
        } else {
          under_heading = false;
          if (trimmed.startsWith(QLatin1String("Error:")))
            named << trimmed.mid(int(qstrlen("Error:"))).trimmed();
        }
      }
      reason = named.isEmpty() ? QStringLiteral("7z found it damaged")
                               : named.join(QStringLiteral(": "));
    }
    throw ArchiveError(QStringLiteral("Could not open ") + filepath() + QStringLiteral(": ") +
                       reason);
  }
  // The members follow the line of ten dashes that ends the archive's own
  // block; a member's name may hold the same dashes, but never as a line of
  // its own ahead of that one.
  static const QRegularExpression rule_line(QStringLiteral("^----------$"),
                                            QRegularExpression::MultilineOption);
  const QRegularExpressionMatch rule = rule_line.match(text);
  const QString body = rule.hasMatch() ? text.mid(rule.capturedEnd()) : text;
  QList<ArchivedFile> files;
  QHash<QString, int> seen;
  for (const QString& block : body.split(QLatin1String("\n\n"))) {
    if (block.trimmed().isEmpty() || isFolder(blockFields(block))) continue;
    ArchivedFile file(*this, block);
    if (file.path.isEmpty()) continue;
    file.ordinal_ = seen[file.path]++;
    files.append(file);
  }
  return files;
}

ArchivedFile::ArchivedFile(const Archive& parent_archive) : parent(parent_archive) {}

ArchivedFile::ArchivedFile(const Archive& parent_archive, const QString& listing_block)
    : parent(parent_archive) {
  if (listing_block.trimmed().isEmpty()) {
    throw ArchiveError(QStringLiteral("Could not initialize ArchiveFile with no data."));
  }
  const QMap<QString, QString> fields = blockFields(listing_block);
  path = fields.value(QStringLiteral("Path"));
  crc32 = fields.value(QStringLiteral("CRC")).toLower();
  size = fields.value(QStringLiteral("Size")).toLongLong();
  encrypted = fields.value(QStringLiteral("Encrypted")) == QLatin1String("+");
}

QString ArchivedFile::getMD5hash() const {
  if (parent.variant() == Archive::Variant::LibArchive && !md5_.isEmpty()) return md5_;
  // Two members of one name are told apart by their place (zip) or by how
  // many of that name come before them.
  QString member = index < 0 ? path : QString::number(index) + QLatin1Char(':') + path;
  if (ordinal_ > 0) member += QLatin1Char('#') + QString::number(ordinal_);
  return HashCache::md5(parent.filepath(), member, [this] {
    if (!md5_.isEmpty()) return md5_;
    const Delivery delivery = deliver(
        true, [] {}, [](const char*, qint64) {});
    return delivery.delivered ? delivery.md5 : QString();
  });
}

ArchivedFile::Delivery ArchivedFile::deliver(bool with_md5, const std::function<void()>& restart,
                                             const Sink& consume) const {
  // No reader here has its password; what one would make of it is no content.
  if (encrypted) return {false, QStringLiteral("it is encrypted and needs a password"), QString()};
  enum class Reader { Zip, Kept, LibArchive, Unar, SevenZip };
  // The reader that serves the archive first, then every other one that can
  // address the member: one member's damage never keeps its neighbours from
  // the reader that reads them. Where unar listed the archive, libarchive
  // still reads in process what it can (the plain members beside an
  // encrypted one).
  static constexpr Reader zip_first[] = {Reader::Zip, Reader::LibArchive, Reader::Unar,
                                         Reader::SevenZip, Reader::Kept};
  static constexpr Reader kept_first[] = {Reader::Kept, Reader::LibArchive, Reader::Zip,
                                          Reader::Unar, Reader::SevenZip};
  static constexpr Reader unar_first[] = {Reader::LibArchive, Reader::Unar, Reader::SevenZip,
                                          Reader::Zip, Reader::Kept};
  static constexpr Reader seven_zip_first[] = {Reader::SevenZip, Reader::Zip, Reader::Kept,
                                               Reader::LibArchive, Reader::Unar};
  const Archive::Variant variant = parent.variant();
  const Reader* readers = variant == Archive::Variant::ZipArchive    ? zip_first
                          : variant == Archive::Variant::LibArchive  ? kept_first
                          : variant == Archive::Variant::UnarArchive ? unar_first
                                                                     : seven_zip_first;
  // Only the reader that listed a member knows it by that number.
  const bool zip_listed = index >= 0 && listed_by_ == Archive::Variant::ZipArchive;
  const bool unar_listed = index >= 0 && listed_by_ == Archive::Variant::UnarArchive;
  auto& kept = parent.state_->kept;
  auto found_kept = kept.find({path, ordinal_});
  if (found_kept == kept.end() && parent.variant() == Archive::Variant::LibArchive &&
      !parent.state_->kept_again) {
    parent.state_->kept_again = true;
    try {
      if (auto members = libarchive_reader::list(parent.filepath(), DEFAULT_MEMBER_DECODE_LIMIT)) {
        for (libarchive_reader::Member& member : *members) {
          if (member.content)
            kept.try_emplace({member.key.name, member.key.ordinal}, std::move(member.content));
        }
      }
    } catch (const ArchiveError&) {
      // The member's own reading below says what is wrong.
    }
    found_kept = kept.find({path, ordinal_});
  }
  CheckedContent checked(size, crc32, md5_, with_md5);
  const Sink sink = [&](const char* data, qint64 length) {
    checked.add(data, length);
    consume(data, length);
  };
  const QString& archive = parent.filepath();
  const auto name_of = [](Reader reader) {
    switch (reader) {
      case Reader::Zip:
        return QStringLiteral("zip reader");
      case Reader::Kept:
      case Reader::LibArchive:
        return QStringLiteral("libarchive");
      case Reader::Unar:
        return QStringLiteral("unar");
      case Reader::SevenZip:
        break;
    }
    return QStringLiteral("7z");
  };
  // Each reader tried with what it made of the member, in the order tried.
  QStringList problems;
  for (std::size_t at = 0; at < std::size(zip_first); ++at) {
    const Reader reader = readers[at];
    if (reader == Reader::Zip && !zip_listed) continue;
    if (reader == Reader::Unar && !unar_listed) continue;
    if (reader == Reader::Kept && found_kept == kept.end()) continue;
    if (reader == Reader::Unar && !unar::available()) {
      problems << QStringLiteral("unar: ") + unar::missingAdvice();
      continue;
    }
    if (reader == Reader::SevenZip && !seven_zip::available()) {
      problems << QStringLiteral("7z: ") + seven_zip::missingAdvice();
      continue;
    }
    restart();
    checked.restart();
    bool read = false;
    QString problem;
    try {
      switch (reader) {
        case Reader::Zip: {
          const zip_reader::ReadResult result = zip_reader::read(archive, zipEntry(), sink);
          read = result == zip_reader::ReadResult::Read;
          if (result == zip_reader::ReadResult::Damaged)
            problem = QStringLiteral("its data is damaged");
          // A method the zip reader lacks holds for the whole archive.
          if (result == zip_reader::ReadResult::Unknown &&
              parent.variant() == Archive::Variant::ZipArchive)
            parent.switchTo(Archive::Variant::LibArchive);
          break;
        }
        case Reader::Kept:
          sink(found_kept->second->data().constData(), found_kept->second->data().size());
          read = true;
          break;
        case Reader::LibArchive:
          read = libarchive_reader::read(archive, {path, ordinal_}, sink, &problem);
          if (!read && parent.variant() == Archive::Variant::LibArchive)
            parent.switchTo(Archive::Variant::SevenZipArchive);
          break;
        case Reader::Unar:
          read = unar::read(archive, static_cast<int>(index), sink, &problem);
          break;
        case Reader::SevenZip:
          read = readWith7z(sink, &problem);
          break;
      }
    } catch (const Mismatch& mismatch) {
      problem = mismatch.problem;
    } catch (const ArchiveError& failure) {
      problem = failure.message();
    }
    if (read) problem = checked.problem();
    if (read && problem.isEmpty()) {
      // Content kept from the listing is written once.
      if (reader == Reader::Kept) kept.erase(found_kept);
      return {true, QString(), with_md5 ? checked.md5() : QString()};
    }
    const QString entry = name_of(reader) + QStringLiteral(": ") +
                          (problem.isEmpty() ? QStringLiteral("could not decode it") : problem);
    if (!problems.contains(entry)) problems << entry;
  }
  // 7z listed it because neither libarchive nor unar could: unar was not there.
  if (listed_by_ == Archive::Variant::SevenZipArchive && !unar::available())
    problems << QStringLiteral("unar: ") + unar::missingAdvice();
  return {false, problems.join(QStringLiteral("; ")), QString()};
}

bool ArchivedFile::readWith7z(const Sink& sink, QString* problem) const {
  // 7z gives every member of the name in turn; this one begins after the
  // ones of its name before it.
  qint64 skip = 0;
  bool later_of_name = false;
  const auto placeAmongNamesakes = [&] {
    skip = 0;
    for (const ArchivedFile& other : parent.currentListing()) {
      if (other.path != path) continue;
      if (other.ordinal_ < ordinal_) skip += other.size;
      if (other.ordinal_ > ordinal_) later_of_name = true;
    }
  };
  if (ordinal_ > 0) placeAmongNamesakes();
  bool placed = ordinal_ > 0;
  qint64 position = 0;
  const qint64 end = skip + size;
  const seven_zip::Streamed streamed =
      seven_zip::stream(parent.filepath(), {path}, [&](const char* data, qint64 length) {
        while (length > 0) {
          if (position < skip) {
            const qint64 passed = std::min(length, skip - position);
            position += passed;
            data += passed;
            length -= passed;
            continue;
          }
          if (position >= end) {
            if (!placed) {
              placed = true;
              placeAmongNamesakes();
            }
            // The bytes of the next member of the name: this one is whole.
            if (later_of_name) return false;
          }
          // Past the end without a namesake the check refuses them.
          const qint64 taken = position < end ? std::min(length, end - position) : length;
          sink(data, taken);
          position += taken;
          data += taken;
          length -= taken;
        }
        return true;
      });
  if (streamed.ended_early || streamed.succeeded) return true;
  *problem =
      streamed.reason.isEmpty() ? QStringLiteral("7z failed to extract it") : streamed.reason;
  return false;
}

QString ArchivedFile::extractTo(const QString& file) const {
  MemberOutput output(file);
  const Delivery delivery = deliver(
      true, [&] { output.restart(); },
      [&](const char* data, qint64 length) { output.write(data, length); });
  if (!delivery.delivered) {
    throw ArchiveError(QStringLiteral("Could not extract ") + path + QStringLiteral(" from ") +
                       parent.filepath() +
                       (delivery.problem.isEmpty() ? QString() : ": " + delivery.problem));
  }
  output.finish();
  return delivery.md5;
}

void ArchivedFile::remove() const {
  removeAll({this});
}

void ArchivedFile::removeAll(const std::vector<const ArchivedFile*>& members) {
  if (members.empty()) return;
  const Archive& parent = members.front()->parent;
  const QString& archive = parent.filepath();
  // Two members alike in name, size and CRC-32 are alike in every way that
  // matters; an earlier one of the name going changes a member's ordinal.
  const auto same = [](const ArchivedFile& a, const ArchivedFile& b) {
    return a.path == b.path && a.size == b.size && a.crc32 == b.crc32;
  };
  // Listed by the reader that listed the members.
  const Archive now(archive);
  now.switchTo(parent.variant());
  const QList<ArchivedFile> present = now.listFilesAfresh();
  std::vector<bool> matched(static_cast<std::size_t>(present.size()), false);
  for (const ArchivedFile* member : members) {
    int found = -1;
    for (int i = 0; i < present.size() && found < 0; ++i) {
      if (!matched[static_cast<std::size_t>(i)] && same(present.at(i), *member)) found = i;
    }
    if (found < 0)
      throw ArchiveError(QStringLiteral("Kept ") + archive + QStringLiteral(": ") + member->path +
                         QStringLiteral(" is not in it as it was examined"));
    matched[static_cast<std::size_t>(found)] = true;
  }
  const bool every_entry_goes = !present.isEmpty() && std::all_of(matched.cbegin(), matched.cend(),
                                                                  [](bool goes) { return goes; });
  if (every_entry_goes) {
    if (!QFile::remove(archive)) throw ArchiveError(QStringLiteral("Could not delete ") + archive);
    return;
  }
  if (parent.variant() == Archive::Variant::ZipArchive) {
    std::vector<zip_reader::ZipEntry> entries;
    entries.reserve(members.size());
    for (const ArchivedFile* member : members) entries.push_back(member->zipEntry());
    if (zip_reader::remove(archive, entries)) return;
    parent.switchTo(Archive::Variant::LibArchive);
  }
  if (!seven_zip::available()) {
    throw ArchiveError(QStringLiteral("Could not delete ") + members.front()->path +
                       QStringLiteral(" from ") + archive + QStringLiteral(": ") +
                       seven_zip::missingAdvice());
  }
  // 7z deletes by name, every member of that name at once.
  QMap<QString, int> going;
  for (const ArchivedFile* member : members) ++going[member->path];
  QMap<QString, int> listed;
  for (const ArchivedFile& file : present) ++listed[file.path];
  QStringList kept;
  QStringList names;
  for (auto it = going.cbegin(); it != going.cend(); ++it)
    (listed.value(it.key()) > it.value() ? kept : names) << it.key();
  if (!names.isEmpty()) seven_zip::remove(archive, names);
  if (!kept.isEmpty()) {
    throw ArchiveError(QStringLiteral("Kept ") + kept.join(QStringLiteral(", ")) +
                       QStringLiteral(" in ") + archive +
                       QStringLiteral(": another member of the same name stays, and 7z would "
                                      "delete it too"));
  }
}

void MemberRemovals::add(const std::shared_ptr<ArchivedFile>& member) {
  auto& members = by_archive_[member->parent.filepath()];
  if (std::find(members.cbegin(), members.cend(), member) == members.cend())
    members.push_back(member);
}

QStringList MemberRemovals::apply(const Check& may_go) {
  QStringList failures;
  for (const auto& [archive, members] : by_archive_) {
    std::vector<const ArchivedFile*> batch;
    batch.reserve(members.size());
    for (const auto& member : members) batch.push_back(member.get());
    try {
      if (may_go(archive, members)) ArchivedFile::removeAll(batch);
    } catch (const std::exception& failure) {
      failures << messageOf(failure);
    }
  }
  by_archive_.clear();
  return failures;
}

zip_reader::ZipEntry ArchivedFile::zipEntry() const {
  return {path, size, crc32.toUInt(nullptr, 16), index};
}

QString ArchivedFile::getFileName() const {
  const QString name = pathComponents(path).last();
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
    return QStringLiteral("_");
  }
  return name;
}

QStringList ArchivedFile::getSafeFolders() const {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:$"));
  QStringList folders = pathComponents(path);
  folders.removeLast();
  folders.erase(std::remove_if(folders.begin(), folders.end(),
                               [](const QString& folder) {
                                 return folder.isEmpty() || folder == QLatin1String(".") ||
                                        folder == QLatin1String("..") || folder.contains(drive);
                               }),
                folders.end());
  return folders;
}

struct MemberBatches::Batch {
  // The members to write, by path and place among those of the path.
  std::map<std::pair<QString, int>, int> remaining_writes;
  QStringList paths;  // the names given to 7z
  bool extracted = false;
  std::unique_ptr<StagingFolder> scratch;
  // The checked file of each member the run decoded, until it is written.
  std::map<std::pair<QString, int>, QString> files;
  int remaining = 0;  // writes of the archive's members still to come
};

MemberBatches::MemberBatches(const std::vector<const ArchivedFile*>& members) {
  std::map<QString, std::vector<const ArchivedFile*>> by_archive;
  for (const ArchivedFile* member : members) {
    if (member->parent.variant() == Archive::Variant::SevenZipArchive)
      by_archive[member->parent.filepath()].push_back(member);
  }
  for (const auto& [archive, written] : by_archive) {
    auto batch = std::make_unique<Batch>();
    batch->remaining = static_cast<int>(written.size());
    QSet<QString> seen;
    for (const ArchivedFile* member : written) {
      ++batch->remaining_writes[{member->path, member->ordinal_}];
      if (seen.contains(member->path)) continue;
      seen.insert(member->path);
      batch->paths << member->path;
    }
    if (batch->remaining_writes.size() >= 2) batches_.emplace(archive, std::move(batch));
  }
}

MemberBatches::~MemberBatches() = default;

QString MemberBatches::extractTo(const ArchivedFile& member, const QString& file,
                                 const QString& scratch_parent) {
  const auto found = batches_.find(member.parent.filepath());
  if (found == batches_.end()) return member.extractTo(file);
  Batch& batch = *found->second;
  const QString staged_file = staged(
      batch, member, scratch_parent.isEmpty() ? QFileInfo(file).absolutePath() : scratch_parent);
  // A rename replaces what a cut write left under the caller's name.
  const auto move = [&] {
    return std::rename(QFile::encodeName(staged_file).constData(),
                       QFile::encodeName(file).constData()) == 0;
  };
  const bool moved = !staged_file.isEmpty() &&
                     (move() || (QDir().mkpath(QFileInfo(file).absolutePath()) && move()));
  if (moved) batch.files.erase({member.path, member.ordinal_});
  if (--batch.remaining == 0) batches_.erase(found);
  // The batch checked its pieces by CRC-32; their digests are read here.
  return moved ? ContentHasher::readMd5(file) : member.extractTo(file);
}

QString MemberBatches::staged(Batch& batch, const ArchivedFile& member,
                              const QString& scratch_parent) {
  if (!batch.extracted) {
    batch.extracted = true;
    // On the destinations' file system, so that every move is a rename.
    if (!QDir().mkpath(scratch_parent)) return QString();
    auto scratch = std::make_unique<StagingFolder>(scratch_parent);
    if (!scratch->isValid()) return QString();
    batch.scratch = std::move(scratch);
    // 7z gives the members of the names in archive order, one after the
    // other: the listing tells whose each byte is.
    const QSet<QString> names(batch.paths.cbegin(), batch.paths.cend());
    std::vector<Piece> pieces;
    for (const ArchivedFile& file : member.parent.currentListing()) {
      if (!names.contains(file.path)) continue;
      const std::pair<QString, int> key{file.path, file.ordinal_};
      pieces.push_back({key, file.size, file.crc32, batch.remaining_writes.count(key) > 0});
    }
    for (int first = 0; first < batch.paths.size();) {
      QStringList chunk;
      int length = 0;
      while (first < batch.paths.size() &&
             (chunk.isEmpty() ||
              length + batch.paths.at(first).size() <= MAX_BATCH_ARGUMENTS_LENGTH)) {
        chunk << batch.paths.at(first);
        length += batch.paths.at(first).size() + 1;
        ++first;
      }
      decodeInto(member.parent.filepath(), chunk, pieces, batch.scratch->path(), batch.files);
    }
  }
  const auto found = batch.files.find({member.path, member.ordinal_});
  return found == batch.files.end() ? QString() : found->second;
}

}  // namespace tw
