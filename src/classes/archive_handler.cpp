#include "classes/archive_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <optional>

#include "classes/archive_libarchive.h"
#include "classes/archive_seven_zip.h"
#include "classes/archive_zip_reader.h"
#include "classes/errors.h"
#include "classes/full_write.h"
#include "classes/hash_cache.h"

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

// Moves a staged member to `destination`, replacing a file there.
bool moveStaged(const QString& staged, const QString& destination) {
  if (QFileInfo::exists(destination) && !QFile::remove(destination)) {
    // A read-only file refuses deletion on some systems.
    QFile::setPermissions(destination,
                          QFile::permissions(destination) | QFile::WriteOwner | QFile::WriteUser);
    QFile::remove(destination);
  }
  return QFile::rename(staged, destination);
}

// The members given to one 7z run are kept well below the limits of a
// command line.
constexpr int MAX_BATCH_ARGUMENTS_LENGTH = 32 * 1024;

}  // namespace

struct Archive::State {
  QString filepath;
  Variant variant;
  // Content libarchive decoded while listing, by path and ordinal, until the
  // entry is written.
  std::map<std::pair<QString, int>, std::unique_ptr<libarchive_reader::KeptContent>> kept;
};

Archive::Archive(const QString& filepath)
    : state_(std::make_shared<State>(State{filepath,
                                           filepath.toLower().endsWith(QLatin1String("zip"))
                                               ? Variant::ZipArchive
                                               : Variant::LibArchive,
                                           {}})) {}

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

QList<ArchivedFile> Archive::listFiles() const {
  // An unchanged archive is not opened again: its members, with their
  // digests, come from the hash cache.
  std::optional<QList<ArchivedFile>> read;
  const ArchiveListing listing = HashCache::listing(filepath(), [this, &read] {
    read = readFiles();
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
      listing.reader > static_cast<int>(Variant::SevenZipArchive))
    return readFiles();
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
    files.append(file);
  }
  return files;
}

QList<ArchivedFile> Archive::readFiles() const {
  const auto crcText = [](quint32 crc) {
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
  };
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
        files.append(file);
      }
      return files;
    }
    switchTo(Variant::LibArchive);
  }
  if (variant() == Variant::LibArchive) {
    if (auto members = libarchive_reader::list(filepath())) {
      QList<ArchivedFile> files;
      files.reserve(static_cast<int>(members->size()));
      for (libarchive_reader::Member& member : *members) {
        ArchivedFile file(*this);
        file.path = member.key.name;
        file.ordinal_ = member.key.ordinal;
        file.size = member.size;
        file.crc32 = crcText(member.crc);
        file.md5_ = member.md5;
        if (member.content)
          state_->kept[{member.key.name, member.key.ordinal}] = std::move(member.content);
        files.append(file);
      }
      return files;
    }
    switchTo(Variant::SevenZipArchive);
    if (!seven_zip::available()) {
      throw ArchiveError(QStringLiteral("Could not open ") + filepath() +
                         QStringLiteral(": no reader of this program knows its format or "
                                        "compression method; ") +
                         seven_zip::missingAdvice());
    }
  }
  const seven_zip::Listing listing = seven_zip::list(filepath());
  QList<ArchivedFile> files = parseSevenZipListing(listing.output, listing.error_output);
  // 7z failed without saying so in its listing: an archive is never passed
  // over in silence.
  if (files.isEmpty() && !listing.succeeded) {
    QString reason = seven_zip::failureReason(listing.error_output, filepath());
    if (reason.isEmpty()) reason = QStringLiteral("7z failed to list it");
    throw ArchiveError(QStringLiteral("Could not open ") + filepath() + QStringLiteral(": ") +
                       reason);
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
  for (const QString& block : body.split(QLatin1String("\n\n"))) {
    if (block.trimmed().isEmpty() || isFolder(blockFields(block))) continue;
    const ArchivedFile file(*this, block);
    if (!file.path.isEmpty()) files.append(file);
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
    if (parent.variant() == Archive::Variant::ZipArchive) {
      if (const auto md5 = zip_reader::md5(parent.filepath(), zipEntry())) return *md5;
      parent.switchTo(Archive::Variant::LibArchive);
    }
    if (parent.variant() == Archive::Variant::LibArchive) {
      if (!md5_.isEmpty()) return md5_;
      if (const auto md5 = libarchive_reader::md5(parent.filepath(), {path, ordinal_})) return *md5;
      parent.switchTo(Archive::Variant::SevenZipArchive);
    }
    return seven_zip::md5(parent.filepath(), path);
  });
}

bool ArchivedFile::writeKeptContent(const QString& file) const {
  auto& kept = parent.state_->kept;
  const auto found = kept.find({path, ordinal_});
  if (found == kept.end()) return false;
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
      !writeAll(out, found->second->data()) || !flushAll(out)) {
    const QString reason = out.errorString();
    out.remove();
    throw ArchiveError(QStringLiteral("Could not write ") + file + QStringLiteral(": ") + reason);
  }
  kept.erase(found);
  return true;
}

void ArchivedFile::extractTo(const QString& destination, const QString& staging_parent) const {
  const QString folder = QFileInfo(destination).absolutePath();
  if (!QDir().mkpath(folder)) {
    throw ArchiveError(QStringLiteral("Could not create the folder ") + folder);
  }
  // The member is staged in a private folder: a file of its own name already
  // in the destination's folder is never overwritten, a failed read leaves
  // the destination as it was, and the final move is a rename.
  const QString parent_folder = staging_parent.isEmpty() ? folder : staging_parent;
  const StagingFolder staging(parent_folder);
  if (!staging.isValid()) {
    throw ArchiveError(QStringLiteral("Could not create a folder in ") + parent_folder);
  }
  QString staged;
  if (parent.variant() == Archive::Variant::ZipArchive) {
    staged = staging.filePath(QStringLiteral("member"));
    if (!zip_reader::extract(parent.filepath(), zipEntry(), staged)) {
      parent.switchTo(Archive::Variant::LibArchive);
      staged.clear();
    }
  }
  if (staged.isEmpty() && parent.variant() == Archive::Variant::LibArchive) {
    staged = staging.filePath(QStringLiteral("member"));
    if (!writeKeptContent(staged) &&
        !libarchive_reader::extract(parent.filepath(), {path, ordinal_}, staged)) {
      parent.switchTo(Archive::Variant::SevenZipArchive);
      staged.clear();
    }
  }
  QString reason;
  if (staged.isEmpty()) {
    if (!seven_zip::available()) {
      throw ArchiveError(QStringLiteral("Could not extract ") + path + QStringLiteral(" from ") +
                         parent.filepath() + QStringLiteral(": ") + seven_zip::missingAdvice());
    }
    staged = seven_zip::extractInto(parent.filepath(), path, staging.path(), &reason);
  }
  if (staged.isEmpty()) {
    throw ArchiveError(QStringLiteral("Could not extract ") + path + QStringLiteral(" from ") +
                       parent.filepath() + (reason.isEmpty() ? QString() : ": " + reason));
  }
  if (!moveStaged(staged, destination)) {
    throw ArchiveError(QStringLiteral("Could not write ") + destination);
  }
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
  QStringList members;     // extracted together, in the order written
  QSet<QString> in_batch;  // the same
  int remaining = 0;       // writes of the archive's members still to come
  bool extracted = false;
  std::unique_ptr<StagingFolder> staging;
};

MemberBatches::MemberBatches(const std::vector<const ArchivedFile*>& members) {
  std::map<QString, std::vector<const ArchivedFile*>> by_archive;
  for (const ArchivedFile* member : members) {
    if (member->parent.variant() == Archive::Variant::SevenZipArchive)
      by_archive[member->parent.filepath()].push_back(member);
  }
  for (const auto& [archive, written] : by_archive) {
    // "7z e" puts every member under its last path component: members that
    // would meet under one name (in any letter case), or that 7z renames,
    // stay out and are extracted alone.
    QStringList paths;
    QSet<QString> seen;
    QHash<QString, int> name_uses;
    for (const ArchivedFile* member : written) {
      if (seen.contains(member->path)) continue;
      seen.insert(member->path);
      paths << member->path;
      ++name_uses[pathComponents(member->path).last().toLower()];
    }
    auto batch = std::make_unique<Batch>();
    batch->remaining = static_cast<int>(written.size());
    for (const QString& path : std::as_const(paths)) {
      const QString name = pathComponents(path).last();
      if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
          name_uses.value(name.toLower()) > 1)
        continue;
      batch->members << path;
      batch->in_batch.insert(path);
    }
    if (batch->members.size() >= 2) batches_.emplace(archive, std::move(batch));
  }
}

MemberBatches::~MemberBatches() = default;

void MemberBatches::extractTo(const ArchivedFile& member, const QString& destination,
                              const QString& staging_parent) {
  const auto found = batches_.find(member.parent.filepath());
  if (found == batches_.end()) return member.extractTo(destination, staging_parent);
  Batch& batch = *found->second;
  const QString folder = QFileInfo(destination).absolutePath();
  if (!QDir().mkpath(folder)) {
    throw ArchiveError(QStringLiteral("Could not create the folder ") + folder);
  }
  const QString file = staged(batch, member, staging_parent.isEmpty() ? folder : staging_parent);
  const bool moved = !file.isEmpty() && moveStaged(file, destination);
  if (--batch.remaining == 0) batches_.erase(found);
  if (!moved) member.extractTo(destination, staging_parent);
}

QString MemberBatches::staged(Batch& batch, const ArchivedFile& member,
                              const QString& staging_parent) {
  if (!batch.in_batch.contains(member.path)) return QString();
  if (!batch.extracted) {
    batch.extracted = true;
    // On the destinations' file system, so that every move is a rename.
    auto staging = std::make_unique<StagingFolder>(staging_parent);
    if (!staging->isValid()) return QString();
    batch.staging = std::move(staging);
    QStringList chunk;
    int length = 0;
    bool succeeded = true;
    for (const QString& path : std::as_const(batch.members)) {
      if (!chunk.isEmpty() && length + path.size() > MAX_BATCH_ARGUMENTS_LENGTH) {
        succeeded &=
            seven_zip::extractAllInto(member.parent.filepath(), chunk, batch.staging->path());
        chunk.clear();
        length = 0;
      }
      chunk << path;
      length += path.size() + 1;
    }
    succeeded &= seven_zip::extractAllInto(member.parent.filepath(), chunk, batch.staging->path());
    // 7z does not say which member failed: each is then extracted alone, and
    // only the damaged one fails.
    if (!succeeded) batch.staging.reset();
  }
  if (!batch.staging) return QString();
  const QString file = seven_zip::stagedFile(member.path, batch.staging->path());
  if (file.isEmpty() || QFileInfo(file).size() != member.size) return QString();
  return file;
}

}  // namespace tw
