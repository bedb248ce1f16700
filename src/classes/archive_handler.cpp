#include "classes/archive_handler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "classes/archive_seven_zip.h"
#include "classes/archive_zip_reader.h"
#include "classes/errors.h"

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
};

Archive::Archive(const QString& filepath)
    : state_(
          std::make_shared<State>(State{filepath, filepath.toLower().endsWith(QLatin1String("zip"))
                                                      ? Variant::ZipArchive
                                                      : Variant::SevenZipArchive})) {}

const QString& Archive::filepath() const {
  return state_->filepath;
}

Archive::Variant Archive::variant() const {
  return state_->variant;
}

void Archive::switchToSevenZip() const {
  state_->variant = Variant::SevenZipArchive;
}

QList<ArchivedFile> Archive::listFiles() const {
  if (variant() == Variant::ZipArchive) {
    if (const auto entries = zip_reader::listEntries(filepath())) {
      QList<ArchivedFile> files;
      files.reserve(entries->size());
      for (const zip_reader::ZipEntry& entry : *entries) {
        ArchivedFile file(*this);
        file.path = entry.name;
        file.size = entry.size;
        file.crc32 = QStringLiteral("%1").arg(entry.crc, 8, 16, QLatin1Char('0'));
        file.index = entry.index;
        file.encrypted = entry.encrypted;
        files.append(file);
      }
      return files;
    }
    switchToSevenZip();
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
    if (reason.isEmpty()) {
      const QString marker = QStringLiteral("Error");
      const int first = text.indexOf(marker) + marker.size();
      const int next = text.indexOf(marker, first);
      reason = text.mid(first, next < 0 ? -1 : next - first).simplified();
      while (reason.startsWith(QLatin1Char(':'))) reason = reason.mid(1).trimmed();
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
  if (parent.variant() == Archive::Variant::ZipArchive) {
    if (const auto md5 = zip_reader::md5(parent.filepath(), zipEntry())) return *md5;
    parent.switchToSevenZip();
  }
  return seven_zip::md5(parent.filepath(), path);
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
      parent.switchToSevenZip();
      staged.clear();
    }
  }
  QString reason;
  if (staged.isEmpty())
    staged = seven_zip::extractInto(parent.filepath(), path, staging.path(), &reason);
  if (staged.isEmpty()) {
    throw ArchiveError(QStringLiteral("Could not extract ") + path + QStringLiteral(" from ") +
                       parent.filepath() + (reason.isEmpty() ? QString() : ": " + reason));
  }
  if (!moveStaged(staged, destination)) {
    throw ArchiveError(QStringLiteral("Could not write ") + destination);
  }
}

void ArchivedFile::remove() const {
  const QString& archive = parent.filepath();
  const bool removed_in_process =
      parent.variant() == Archive::Variant::ZipArchive && zip_reader::remove(archive, zipEntry());
  if (!removed_in_process) {
    parent.switchToSevenZip();
    seven_zip::remove(archive, path);
  }
  // The zip reader deletes an archive it emptied; 7z leaves an empty one.
  if (!QFileInfo::exists(archive) || !parent.listFiles().isEmpty()) return;
  if (!QFile::remove(archive)) {
    throw ArchiveError(QStringLiteral("Could not delete ") + archive);
  }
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
