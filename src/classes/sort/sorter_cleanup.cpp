// Around each written file: deleting its sources, carrying its supplementary
// files along, placing its cheat file; and afterwards removing the input
// folders this emptied.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/files/file_writing.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/sort/sorter.h"
#include "settings.h"

namespace tw {

namespace {

const QString POKES_FOLDER = QStringLiteral("POKES");
const QString POK_EXTENSION = QStringLiteral(".pok");
// Numbered names tried for one carried file before the run gives up on it.
constexpr int MAX_NUMBERED_NAMES = 1000;

// Letter case in file names, as the platform compares it.
Qt::CaseSensitivity fileNameCase() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return Qt::CaseInsensitive;
#else
  return Qt::CaseSensitive;
#endif
}

// The coarsest step of file times on the file systems collections live on
// (FAT's two seconds): a file changed within it may keep its times.
constexpr qint64 TIMESTAMP_STEP_NS = 2'000'000'000;

// The MD5 of the file's content as it is now, read past the hash cache.
QString freshMD5(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file)) return {};
  return QString::fromLatin1(hash.result().toHex());
}

// What tells one listing of an archive from another.
QByteArray listingDigest(const QList<ArchivedFile>& listing) {
  QCryptographicHash hash(QCryptographicHash::Md5);
  for (const ArchivedFile& entry : listing) {
    hash.addData((entry.path + QLatin1Char('\n') + QString::number(entry.size) + QLatin1Char('\n') +
                  entry.crc32 + QLatin1Char('\n'))
                     .toUtf8());
  }
  return hash.result();
}

}  // namespace

void Sorter::noteCheatFiles(const QString& folder, const QFileInfoList& files) {
  for (const QFileInfo& file : files) {
    if (file.fileName().endsWith(POK_EXTENSION)) return;
  }
  if (pathIsTaken(folder + QLatin1Char('/') + POKES_FOLDER)) return;
  folders_without_cheats_.insert(folder);
}

QStringList Sorter::ownCheatFiles(const QString& source) const {
  if (folders_without_cheats_.contains(source.left(source.lastIndexOf(QLatin1Char('/')))))
    return {};
  const QFileInfo info(source);
  const QString name = info.completeBaseName() + POK_EXTENSION;
  QStringList found;
  for (const QString& path :
       {info.dir().filePath(name), info.dir().filePath(POKES_FOLDER + QLatin1Char('/') + name)}) {
    if (isPlainFile(path)) found << path;
  }
  return found;
}

namespace {

// The extension of a name from its last dot on, dot included.
QString extensionWithDot(const QString& name) {
  return name.mid(name.lastIndexOf(QLatin1Char('.')));
}

}  // namespace

void Sorter::noteExamined(const QString& path, const QList<ArchivedFile>* listing) {
  // Only a run that deletes its sources needs them.
  if (!options_.delete_source_files) return;
  const std::optional<FileStamp> stamp = FileStamp::of(path);
  if (!stamp) {
    source_states_.remove(path);
    return;
  }
  SourceState state;
  state.stamp = *stamp;
  state.recent =
      std::max(stamp->mtime_ns, stamp->ctime_ns) + TIMESTAMP_STEP_NS >= examination_start_ns_;
  state.archive = listing != nullptr;
  if (listing) state.listing = listingDigest(*listing);
  source_states_.insert(path, state);
}

bool Sorter::unchangedSinceExamined(const QString& path,
                                    const std::function<QString()>& placed_md5) {
  const auto found = source_states_.constFind(path);
  if (found == source_states_.constEnd()) return false;
  const std::optional<FileStamp> now = FileStamp::of(path);
  if (!now || !now->sameState(found->stamp)) return false;
  // Older than a step before the examination: no change since can have kept
  // its times.
  if (!found->recent) return true;
  // Read again, past the hash cache, whose entry may be as recent.
  if (found->archive) {
    try {
      return listingDigest(Archive(path).listFilesAfresh()) == found->listing;
    } catch (const std::exception&) {
      // No longer readable: not as examined.
      return false;
    }
  }
  const QString md5 = placed_md5();
  if (md5.isEmpty() || freshMD5(path) != md5) return false;
  const std::optional<FileStamp> after = FileStamp::of(path);
  return after && after->sameState(found->stamp);
}

void Sorter::keepChanged(const QString& source, std::optional<std::size_t> index) {
  errors += QStringLiteral("Kept ") + source + QStringLiteral(": changed during the run\n\n");
  ++files_skipped;
  if (index) {
    reclassify(*index, FileOutcome::Changed, QStringLiteral("changed during the run"),
               outcomes[*index].destination);
  }
}

void Sorter::removeAllSourceFiles(GameFile* game_file, bool with_own) {
  const QString destination = game_file->getDestPath();
  const bool shares_archive = game_file->file_in_archive && !game_file->file_is_alone_in_archive;
  // The content the output holds now: what the examination read, or, when it
  // read nothing, what was written.
  QString placed;
  const auto placed_md5 = [&] {
    if (placed.isEmpty())
      placed = game_file->md5.isEmpty() ? freshMD5(destination) : game_file->md5;
    return placed;
  };
  const auto remove = [&](const QString& path) {
    // A source may be the very file just written (an output folder inside an
    // input folder); it and its cheat files stay.
    if (isSameFile(path, destination)) return;
    if (!unchangedSinceExamined(path, placed_md5)) {
      keepChanged(path, outcomeOfPath(path));
      return;
    }
    removeFile(path);
    markDeleted(outcomeOfPath(path));
    // The collector's own cheat files go with it, once they are beside the
    // sorted file.
    for (const QString& pok : ownCheatFiles(path)) carryFile(pok, cheatFilePath(game_file), true);
  };
  if (!shares_archive && with_own) remove(game_file->src);
  for (const QString& path : std::as_const(game_file->alt_src)) remove(path);
  if (shares_archive && with_own) member_removals_->add(game_file->file_in_archive);
  for (const auto& member : game_file->alt_files_in_archives) member_removals_->add(member);
}

void Sorter::removeSourceMembers() {
  std::vector<std::pair<QString, MemberRemovals::Members>> allowed;
  const auto may_go = [&](const QString& archive, const MemberRemovals::Members& members) {
    if (unchangedSinceExamined(archive, [] { return QString(); })) {
      emptied_folders_.insert(QFileInfo(archive).path());
      allowed.emplace_back(archive, members);
      return true;
    }
    for (const auto& member : members)
      keepChanged(archive + QLatin1Char('#') + member->path, outcomeOfMember(member.get()));
    return false;
  };
  for (const QString& failure : member_removals_->apply(may_go)) {
    errors +=
        QStringLiteral("Error while deleting sorted members:\n") + failure + QStringLiteral("\n\n");
    ++files_skipped;
  }
  // What the archives hold now tells which members went.
  for (const auto& [archive, members] : allowed) {
    QSet<QString> left;
    if (pathIsTaken(archive)) {
      try {
        for (const ArchivedFile& entry : Archive(archive).listFilesAfresh())
          left.insert(entry.path);
      } catch (const std::exception&) {
        continue;
      }
    }
    for (const auto& member : members) {
      if (!left.contains(member->path)) markDeleted(outcomeOfMember(member.get()));
    }
  }
}

void Sorter::removeFile(const QString& path) {
  std::printf("src=%s\n", qUtf8Printable(path));
  std::fflush(stdout);
  emptied_folders_.insert(QFileInfo(path).path());
  QFile file(path);
  if (file.remove()) return;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink())
    throw Error(QStringLiteral("Could not delete %1: no such file").arg(path));
  // A read-only file is made writable and deleted once more.
  QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner | QFile::WriteUser);
  if (!file.remove())
    throw Error(QStringLiteral("Could not delete %1: %2").arg(path, file.errorString()));
}

void Sorter::removeEmptyDirs() {
  QStringList roots;
  for (const QString& location : options_.input_locations) {
    const QString root = QDir::cleanPath(location);
    roots << (root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
  }
  const auto inInput = [&roots](const QString& folder) {
    return std::any_of(roots.cbegin(), roots.cend(),
                       [&](const QString& root) { return folder.startsWith(root); });
  };
  QStringList folders;
  for (const QString& folder : std::as_const(emptied_folders_)) folders << QDir::cleanPath(folder);
  // Deepest first, so that a parent is looked at once its subfolders went.
  std::sort(folders.begin(), folders.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (QString folder : std::as_const(folders)) {
    // A folder that still holds something stays, and so do its parents.
    while (inInput(folder) && QDir().rmdir(folder)) folder = QFileInfo(folder).path();
  }
  emptied_folders_.clear();
}

void Sorter::copySupplementaryFiles(GameFile* game_file) {
  const QFileInfo source(game_file->src);
  const QString source_folder = source.path();
  const QString prefix = source.completeBaseName() + QLatin1Char('.');
  const QFileInfo destination(game_file->getDestPath());
  const QString destination_folder = destination.path();
  const QString destination_stem = destination.completeBaseName();
  const QDir::Filters files_only = QDir::Files | QDir::Hidden | QDir::System;
  // What follows the game's name stays, so that Game.txt and Game.manual.txt
  // both arrive; `extension` is the case the name's last part is given.
  const auto nameAfter = [&](const QString& name, const QString& extension) -> QString {
    const QString rest = name.mid(prefix.size() - 1);
    return destination_stem + rest.left(rest.size() - extension.size()) + extension;
  };

  // Files in the subfolders beside the source, such as screens/ or docs/,
  // keep their subfolder; their extension is lower-cased.
  const QFileInfoList subfolders =
      QDir(source_folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& subfolder : subfolders) {
    if (subfolder.fileName().startsWith(QLatin1Char('.')) || subfolder.isSymLink()) continue;
    for (const QFileInfo& file : QDir(subfolder.filePath()).entryInfoList(files_only)) {
      if (!file.isFile() || !file.fileName().startsWith(prefix, fileNameCase())) continue;
      const QString extension = extensionWithDot(file.fileName()).toLower();
      if (DISALLOWED_SUPPLEMENTARY_FILES.contains(extension.mid(1))) continue;
      carryFile(file.filePath(),
                QDir(destination_folder)
                    .filePath(subfolder.fileName() + QLatin1Char('/') +
                              nameAfter(file.fileName(), extension)),
                options_.delete_source_files);
    }
  }

  // Files beside the source keep the case of their extension. Only regular
  // files are carried: a FIFO or a device would never give an end.
  for (const QFileInfo& file : QDir(source_folder).entryInfoList(files_only)) {
    if (!file.isFile() || !file.fileName().startsWith(prefix, fileNameCase())) continue;
    const QString extension = extensionWithDot(file.fileName());
    if (DISALLOWED_SUPPLEMENTARY_FILES.contains(extension.mid(1).toLower())) continue;
    carryFile(file.filePath(),
              QDir(destination_folder).filePath(nameAfter(file.fileName(), extension)),
              options_.delete_source_files);
  }
}

void Sorter::carryFile(const QString& from, const QString& target, bool move) {
  if (isSameFile(from, target)) return;
  const QFileInfo info(target);
  const QString name = info.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString folder = target.left(target.size() - name.size());
  // A run killed while it wrote here left its partial file.
  if (!carry_folders_.contains(folder)) {
    carry_folders_.insert(folder);
    removeStalePartialFiles(folder);
  }
  for (int number = 1; number <= MAX_NUMBERED_NAMES; ++number) {
    const QString path = number == 1 ? target
                                     : folder + stem + QLatin1Char('_') + QString::number(number) +
                                           name.mid(stem.size());
    if (!pathIsTaken(path)) {
      if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Could not create folder ") + folder);
      written_paths_.insert(path);
      const bool placed =
          move ? moveFileNoReplace(from, path) : writeNewFile(path, [&](const QString& partial) {
            copyFileContent(from, partial, true);
          });
      if (placed) {
        if (move) emptied_folders_.insert(QFileInfo(from).path());
        return;
      }
    }
    // The same content there already: the source may go.
    if (sameContent(from, path)) {
      if (move) removeFile(from);
      return;
    }
  }
  throw Error(QStringLiteral("No free name for ") + target);
}

QString Sorter::cheatFilePath(const GameFile* game_file) const {
  const QFileInfo destination(game_file->getDestPath());
  QString folder = destination.path();
  if (options_.place_pok_files_in_pokes_subfolders) folder = QDir(folder).filePath(POKES_FOLDER);
  return QDir(folder).filePath(destination.completeBaseName() + POK_EXTENSION);
}

void Sorter::extractPokFile(GameFile* game_file) {
  const QString pok_path = cheatFilePath(game_file);
  const Game* game = game_file->game;
  if (game && !game->cheats.empty()) {
    // Written beside its place first, then placed as any carried file: a
    // different cheat file there, the collector's own, stays.
    const QString folder = QFileInfo(pok_path).path();
    if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Could not create folder ") + folder);
    const QString partial = createPartialFile(pok_path);
    try {
      game->exportPokFile(partial);
      carryFile(partial, pok_path, true);
    } catch (...) {
      QFile::remove(partial);
      throw;
    }
  }
  // The collector's own come along; where the catalogue wrote one, an own
  // file of other content takes a numbered name.
  const bool shares_archive = game_file->file_in_archive && !game_file->file_is_alone_in_archive;
  QStringList sources = game_file->alt_src;
  if (!shares_archive) sources.prepend(game_file->src);
  for (const QString& source : std::as_const(sources)) {
    for (const QString& pok : ownCheatFiles(source)) carryFile(pok, pok_path, false);
  }
}

}  // namespace tw
