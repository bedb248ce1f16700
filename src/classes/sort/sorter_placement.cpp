// Where each entry's file ends up in an output that may hold files of earlier
// runs, or of another run writing at the same time: nothing there is ever
// replaced, and a file whose content is there already is not written again.
#include <QDir>
#include <QFileInfo>
#include <exception>
#include <optional>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/files/content_hasher.h"
#include "classes/files/file_writing.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/sort/sorter.h"
#include "settings.h"

namespace tw {

namespace {

// Names tried for one file before the run gives up on it.
constexpr int MAX_NAMES_TRIED = 1000;

QString lastComponent(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
  return path.mid(cut + 1);
}

// A plain file's bytes written must be those its examination identified:
// a file that changed since, or while it was copied, is not put in the
// output under a name given to other content, and its source stays. A file
// the examination found no digest for was named by its name alone.
void checkCopied(const QString& source, const QString& examined_md5, const QString& written_md5) {
  if (!examined_md5.isEmpty() && written_md5 != examined_md5)
    throw SourceChanged(QStringLiteral("Kept ") + source +
                        QStringLiteral(": changed during the run; its content is no longer the one "
                                       "examined, so it was not written"));
}

// Keeps the digest of a file just written under its stamp as it is now, so
// that a later run finds it in place without reading it.
void keepWritten(const QString& path, const QString& md5) {
  if (const std::optional<FileStamp> stamp = FileStamp::of(path))
    HashCache::keepWritten(*stamp, md5);
}

// Copies a plain file to `target` unless something lies there; the digest of
// what was written is kept for later runs.
bool writeCopy(const QString& source, const QString& examined_md5,
               const std::optional<FileStamp>& examined, const QString& target, bool durable) {
  QString written_md5;
  const bool written = writeNewFileThrough(
      target,
      [&](const QString& partial, int handle) {
        written_md5 = copyFileContent(source, partial, false, examined_md5,
                                      examined ? &*examined : nullptr, handle);
        checkCopied(source, examined_md5, written_md5);
      },
      durable, true);
  if (written) keepWritten(target, written_md5);
  return written;
}

}  // namespace

bool Sorter::tosecCompliantNames() const {
  return options_.output_filename_structure == TOSEC_COMPLIANT_FILENAME_STRUCTURE ||
         options_.output_filename_structure == QStringLiteral("{TOSECName}");
}

void Sorter::startRedistribution(const std::vector<GameFile*>& files) {
  claimed_paths_.clear();
  visited_folders_.clear();
  output_folders_.clear();
  new_folders_.clear();
  written_paths_.clear();
  member_md5s_.clear();
  for (const GameFile* game_file : files) claimed_paths_.insert(game_file->getDestPath());
}

QString Sorter::furtherDumpName(GameFile* game_file, int number) {
  const QString planned = game_file->getDestPath();
  const QString folder = planned.left(planned.size() - lastComponent(planned).size());
  if (game_file->dest.isEmpty()) {
    if (number == 0) return planned;
    const QString name = lastComponent(planned);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return folder + stem + QLatin1Char('_') + QString::number(number + 1) + name.mid(stem.size());
  }
  if (number == 0) return folder + lastComponent(game_file->dest);
  // The record's own further-dump naming, undone once the name is read.
  const QString alt_dest = game_file->alt_dest;
  const QString alt_mod_flag = game_file->alt_mod_flag;
  game_file->addAlternateModFlag(number, tosecCompliantNames(), options_.short_filenames);
  const QString name = lastComponent(game_file->alt_dest);
  game_file->alt_dest = alt_dest;
  game_file->alt_mod_flag = alt_mod_flag;
  return folder + name;
}

QString Sorter::sourceMD5(GameFile* game_file) {
  const ArchivedFile* member = game_file->file_in_archive.get();
  if (!member) {
    if (game_file->md5.isEmpty()) game_file->md5 = contentMD5(game_file->src);
    return game_file->md5;
  }
  // A member known by the CRC-32 its archive lists carries the catalogue's
  // MD5; before its sources may go, its own content is read.
  if (!options_.delete_source_files && !game_file->md5.isEmpty()) return game_file->md5;
  return memberMD5(*member);
}

bool Sorter::holdsContent(const QString& path, GameFile* game_file) {
  if (!isPlainFile(path)) return false;
  // One status of the file in the output serves for its size and its digest
  // in the hash cache: a rerun asks this of every file it finds in place.
  const std::optional<FileStamp> held = FileStamp::of(path);
  if (!held) return false;
  qint64 source_size = 0;
  if (game_file->file_in_archive)
    source_size = game_file->file_in_archive->size;
  else if (const FileStamp* examined = examinedStamp(game_file))
    source_size = examined->size;
  else
    source_size = QFileInfo(game_file->src).size();
  if (held->size != source_size) return false;
  if (held->size == 0) return true;
  const QString md5 = sourceMD5(game_file);
  if (md5.isEmpty()) return false;
  // A source deleted as in place rests on the output's content as it is now.
  if (options_.delete_source_files) return md5 == ContentHasher::readMd5(path);
  const QString kept = HashCache::keptMd5(*held);
  return md5 == (kept.isEmpty() ? ContentHasher::md5Of(path) : kept);
}

Sorter::Placement Sorter::placeEntry(GameFile* game_file, const Writer& write) {
  bool planned_free = false;
  if (const std::optional<Placement> placed = findPlaced(game_file, planned_free)) return *placed;
  int number = 0;
  const QString target = freeName(game_file, number, planned_free);
  return writeFrom(game_file, write, target, number);
}

std::optional<Sorter::Placement> Sorter::findPlaced(GameFile* game_file, bool& planned_free) {
  const QString planned = game_file->getDestPath();
  const QString folder = QFileInfo(planned).path();
  if (!visited_folders_.contains(folder)) {
    visited_folders_.insert(folder);
    if (pathIsTaken(folder)) {
      removeStalePartialFiles(folder);
    } else {
      new_folders_.insert(folder);
    }
  }
  const bool in_new_folder = new_folders_.contains(folder);
  // The content may lie under any name the file can take: its own, or one
  // with a further-dump mark that an earlier run gave it.
  planned_free = !isTaken(planned, in_new_folder);
  if (!planned_free) {
    // An output folder inside an input folder can make a source its own
    // destination.
    if (!game_file->file_in_archive && isSameFile(planned, game_file->src))
      return Placement{planned, false};
    if (holdsContent(planned, game_file)) return Placement{planned, false};
    if (!isPlainFile(planned))
      throw Error(planned + QStringLiteral(" is taken by something that is not a file"));
  }
  for (int number = 0; number < MAX_NAMES_TRIED; ++number) {
    const QString name = furtherDumpName(game_file, number);
    if (name == planned) continue;
    if (!isTaken(name, in_new_folder)) {
      if (number > 0) break;
      continue;
    }
    if (holdsContent(name, game_file)) return Placement{name, false};
  }
  return std::nullopt;
}

QString Sorter::freeName(GameFile* game_file, int& number, bool planned_free) {
  const QString planned = game_file->getDestPath();
  const bool in_new_folder = new_folders_.contains(QFileInfo(planned).path());
  for (; number < MAX_NAMES_TRIED; ++number) {
    const QString target = number == 0 ? planned : furtherDumpName(game_file, number);
    if (target != planned && (claimed_paths_.contains(target) ||
                              game_file->bearsDatNameOfOtherContent(lastComponent(target))))
      continue;
    // The planned name was looked at a moment ago.
    if (number == 0 && planned_free) return target;
    if (!isTaken(target, in_new_folder)) return target;
  }
  throw Error(QStringLiteral("No free name for ") + planned);
}

bool Sorter::isTaken(const QString& path, bool in_new_folder) const {
  if (in_new_folder && !written_paths_.contains(path)) return false;
  return pathIsTaken(path);
}

void Sorter::prepareWrite(const QString& target) {
  claimed_paths_.insert(target);
  written_paths_.insert(target);
  const QString folder = QFileInfo(target).path();
  if (output_folders_.contains(folder)) return;
  if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Could not create folder ") + folder);
  output_folders_.insert(folder);
}

Sorter::Placement Sorter::writeFrom(GameFile* game_file, const Writer& write, QString target,
                                    int number) {
  for (;;) {
    prepareWrite(target);
    QString written_md5;
    const bool written = writeNewFileThrough(
        target,
        [&](const QString& partial, int handle) {
          written_md5 = write(partial, handle);
          if (!game_file->file_in_archive) checkCopied(game_file->src, game_file->md5, written_md5);
        },
        options_.delete_source_files, true);
    if (written) {
      keepWritten(target, written_md5);
      return {target, true};
    }
    // Another run took the name a moment ago.
    if (holdsContent(target, game_file)) return {target, false};
    target = freeName(game_file, ++number);
  }
}

const FileStamp* Sorter::examinedStamp(const GameFile* game_file) const {
  const auto found = examined_stamps_.constFind(game_file->src);
  return found == examined_stamps_.constEnd() ? nullptr : &*found;
}

void Sorter::startCopy(GameFile* game_file, WriteQueue& copies, std::deque<PendingCopy>& pending) {
  bool planned_free = false;
  if (const std::optional<Placement> placed = findPlaced(game_file, planned_free)) {
    finishPlacement(game_file, *placed);
    if (options_.include_supplementary_files) copySupplementaryFiles(game_file);
    return;
  }
  int number = 0;
  const QString target = freeName(game_file, number, planned_free);
  prepareWrite(target);
  const FileStamp* examined = examinedStamp(game_file);
  copies.push([source = game_file->src, examined_md5 = game_file->md5,
               stamp = examined ? std::optional<FileStamp>(*examined) : std::nullopt, target,
               durable = options_.delete_source_files] {
    return writeCopy(source, examined_md5, stamp, target, durable);
  });
  pending.push_back({game_file, target, number});
}

void Sorter::finishCopy(const PendingCopy& copy, const WriteQueue::Result& result) {
  if (result.failure) std::rethrow_exception(result.failure);
  GameFile* game_file = copy.game_file;
  Placement placement{copy.target, true};
  if (!result.written) {
    // Another run took the name a moment ago.
    if (holdsContent(copy.target, game_file)) {
      placement.written = false;
    } else {
      int number = copy.number + 1;
      const QString target = freeName(game_file, number);
      placement = writeFrom(
          game_file,
          [&](const QString& partial, int handle) {
            return copyFileContent(game_file->src, partial, false, game_file->md5,
                                   examinedStamp(game_file), handle);
          },
          target, number);
    }
  }
  finishPlacement(game_file, placement);
  if (options_.include_supplementary_files) copySupplementaryFiles(game_file);
}

QString Sorter::memberMD5(const ArchivedFile& member) {
  auto found = member_md5s_.find(&member);
  if (found == member_md5s_.end()) found = member_md5s_.insert(&member, member.getMD5hash());
  return *found;
}

QString Sorter::wholeSourceMD5(const QString& path) {
  // A duplicate alone in its archive stands for the whole archive.
  if (ARCHIVE_EXTENSIONS.contains(QFileInfo(path).suffix().toLower())) {
    const QList<ArchivedFile> members = Archive(path).listFiles();
    return members.size() == 1 ? members.front().getMD5hash() : QString();
  }
  return contentMD5(path);
}

bool Sorter::keepUnprovenSources(GameFile* game_file, const QString& placed) {
  // A plain file placed is its own content, shown when it was hashed; only
  // duplicates and a member named by the catalogue's MD5 need reading.
  if (game_file->alt_src.isEmpty() && game_file->alt_files_in_archives.empty() &&
      (!game_file->file_in_archive || game_file->md5.isEmpty()))
    return true;
  const QString md5 = readContentMD5(placed);
  const auto keep = [this](const QString& source, const QString& reason) {
    errors += QStringLiteral("Error while redistributing ") + source + QStringLiteral(":\n") +
              QStringLiteral("Kept: ") + reason + QStringLiteral("\n\n");
    ++files_skipped;
  };
  // A duplicate not shown to hold the content is not in the output.
  const auto unproven = [this](std::optional<std::size_t> index, const QString& reason) {
    if (index) reclassify(*index, FileOutcome::Failed, QStringLiteral("kept: ") + reason, {});
  };
  QStringList proven;
  for (const QString& path : std::as_const(game_file->alt_src)) {
    if (isSameFile(path, placed) || (!md5.isEmpty() && wholeSourceMD5(path) == md5)) {
      proven << path;
      continue;
    }
    keep(path, QStringLiteral("its content differs from ") + placed);
    unproven(outcomeOfPath(path), QStringLiteral("its content differs from ") + placed);
  }
  game_file->alt_src = proven;
  std::vector<std::shared_ptr<ArchivedFile>> proven_members;
  for (const auto& member : game_file->alt_files_in_archives) {
    if (!md5.isEmpty() && memberMD5(*member) == md5) {
      proven_members.push_back(member);
      continue;
    }
    keep(member->parent.filepath(), member->path + QStringLiteral(" differs from ") + placed);
    unproven(outcomeOfMember(member.get()), QStringLiteral("differs from ") + placed);
  }
  game_file->alt_files_in_archives = proven_members;
  // The entry's own content: a member known by its listed CRC-32 carries the
  // catalogue's MD5, which the file now in the output must bear.
  if (game_file->md5.isEmpty() || game_file->md5 == md5) return true;
  keep(game_file->src,
       (game_file->file_in_archive ? game_file->file_in_archive->path : game_file->src) +
           QStringLiteral(" is not the catalogue's file its CRC-32 names"));
  // It was written all the same: it lies at `placed`.
  if (const std::optional<std::size_t> own = outcomeOf(game_file)) {
    reclassify(*own, FileOutcome::Failed,
               QStringLiteral("kept: not the catalogue's file its CRC-32 names"), placed);
  }
  return false;
}

void Sorter::finishPlacement(GameFile* game_file, const Placement& placement) {
  if (placement.path != game_file->getDestPath()) game_file->alt_dest = placement.path;
  if (GameFile* examined = examined_records_.value(game_file)) examined->alt_dest = placement.path;
  FileOutcome::Kind kind = FileOutcome::UnknownKept;
  if (!placement.written)
    kind = FileOutcome::InPlace;
  else if (game_file->game && game_file->game->zxdb_id != 0)
    kind = FileOutcome::Sorted;
  // The path it lies at now, for the file and for its duplicates; the proof
  // of their content may still turn some to failures.
  record({kind, {}, {}, placement.path, {}, {}}, game_file);
  for (const GameFile* duplicate : duplicates_.value(game_file))
    record({FileOutcome::Duplicate, {}, {}, placement.path, {}, {}}, duplicate);
  const bool own_source_goes =
      !options_.delete_source_files || keepUnprovenSources(game_file, placement.path);
  if (placement.written) ++files_sorted;
  // The cheat files are placed before the sources go: the collector's own
  // are carried from beside them.
  extractPokFile(game_file);
  if (options_.delete_source_files) removeAllSourceFiles(game_file, own_source_goes);
}

}  // namespace tw
