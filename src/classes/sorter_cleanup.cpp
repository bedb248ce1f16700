// Around each written file: deleting its sources, carrying its supplementary
// files along, placing its cheat file; and afterwards removing the input
// folders this emptied. Also the checks that keep a write from destroying a
// file still needed.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <utility>

#include "classes/archive_handler.h"
#include "classes/errors.h"
#include "classes/file_writing.h"
#include "classes/game.h"
#include "classes/game_file.h"
#include "classes/sorter.h"
#include "settings.h"

namespace tw {

namespace {

const QString POKES_FOLDER = QStringLiteral("POKES");
const QString POK_EXTENSION = QStringLiteral(".pok");

// Letter case in file names, as the platform compares it.
Qt::CaseSensitivity fileNameCase() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  return Qt::CaseInsensitive;
#else
  return Qt::CaseSensitive;
#endif
}

// Every folder below `folder`, deepest first, without following links.
void removeEmptyFoldersBelow(const QString& folder) {
  const QFileInfoList subfolders = QDir(folder).entryInfoList(
      QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
  for (const QFileInfo& subfolder : subfolders) {
    if (subfolder.isSymLink()) continue;
    removeEmptyFoldersBelow(subfolder.filePath());
    // A folder that still holds something stays.
    QDir().rmdir(subfolder.filePath());
  }
}

// The extension of a name from its last dot on, dot included.
QString extensionWithDot(const QString& name) {
  return name.mid(name.lastIndexOf(QLatin1Char('.')));
}

}  // namespace

void Sorter::removeAllSourceFiles(GameFile* game_file) {
  const QString destination = game_file->getDestPath();
  const bool shares_archive = game_file->file_in_archive && !game_file->file_is_alone_in_archive;
  QStringList whole_files;
  if (!shares_archive) whole_files << game_file->src;
  whole_files << game_file->alt_src;
  for (const QString& path : whole_files) {
    // A source may be the very file just written (an output folder inside an
    // input folder); it and its cheat files stay.
    if (isSameFile(path, destination)) continue;
    removeFile(path);
    const QFileInfo source(path);
    const QString pok_name = source.completeBaseName() + POK_EXTENSION;
    const QString beside = source.dir().filePath(pok_name);
    if (QFileInfo(beside).isFile()) removeFile(beside);
    const QString in_pokes = source.dir().filePath(POKES_FOLDER + QLatin1Char('/') + pok_name);
    if (QFileInfo(in_pokes).isFile()) removeFile(in_pokes);
  }
  if (shares_archive) game_file->file_in_archive->remove();
  for (const auto& member : game_file->alt_files_in_archives) member->remove();
}

void Sorter::removeFile(const QString& path) {
  std::printf("src=%s\n", qUtf8Printable(path));
  std::fflush(stdout);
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
  for (const QString& location : options_.input_locations) removeEmptyFoldersBelow(location);
}

void Sorter::copySupplementaryFiles(GameFile* game_file) {
  const QFileInfo source(game_file->src);
  const QString source_folder = source.path();
  const QString prefix = source.completeBaseName() + QLatin1Char('.');
  const QFileInfo destination(game_file->getDestPath());
  const QString destination_folder = destination.path();
  const QString destination_stem = destination.completeBaseName();
  const QDir::Filters files_only = QDir::Files | QDir::Hidden | QDir::System;

  const auto carry = [this](const QString& from, const QString& to) {
    if (options_.delete_source_files) {
      if (!QDir().mkpath(QFileInfo(to).path()))
        throw Error(QStringLiteral("Could not create folder ") + QFileInfo(to).path());
      moveFileReplacing(from, to);
    } else if (!isSameFile(from, to)) {
      writeFileAtomically(to,
                          [&](const QString& partial) { copyFileContent(from, partial, true); });
    }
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
      carry(file.filePath(),
            QDir(destination_folder)
                .filePath(subfolder.fileName() + QLatin1Char('/') + destination_stem + extension));
    }
  }

  // Files beside the source keep the case of their extension. Only regular
  // files are carried: a FIFO or a device would never give an end.
  for (const QFileInfo& file : QDir(source_folder).entryInfoList(files_only)) {
    if (!file.isFile() || !file.fileName().startsWith(prefix, fileNameCase())) continue;
    const QString extension = extensionWithDot(file.fileName());
    if (DISALLOWED_SUPPLEMENTARY_FILES.contains(extension.mid(1).toLower())) continue;
    carry(file.filePath(), QDir(destination_folder).filePath(destination_stem + extension));
  }
}

void Sorter::extractPokFile(GameFile* game_file) {
  const Game* game = game_file->game;
  if (!game || game->cheats.empty()) return;
  const QFileInfo destination(game_file->getDestPath());
  QString folder = destination.path();
  if (options_.place_pok_files_in_pokes_subfolders) folder = QDir(folder).filePath(POKES_FOLDER);
  const QString pok_path = QDir(folder).filePath(destination.completeBaseName() + POK_EXTENSION);
  writeFileAtomically(pok_path, [game](const QString& partial) { game->exportPokFile(partial); });
}

void Sorter::startRedistribution(const std::vector<GameFile*>& files) {
  source_identities_.clear();
  pending_sources_.clear();
  written_files_.clear();
  written_paths_.clear();
  output_folders_.clear();
  for (const GameFile* game_file : files) {
    QStringList sources = game_file->alt_src;
    if (!game_file->file_in_archive) sources << game_file->src;
    QStringList identities;
    for (const QString& source : sources) {
      const QString identity = fileIdentity(source);
      if (identity.isEmpty()) continue;
      identities << identity;
      pending_sources_.insert(identity);
    }
    source_identities_.insert(game_file, identities);
  }
}

void Sorter::checkDestinationIsFree(const GameFile* game_file, const QString& destination,
                                    const QString& identity) {
  if (identity.isEmpty()) return;
  for (const QString& path : std::as_const(written_paths_))
    written_files_.insert(fileIdentity(path));
  written_paths_.clear();
  if (written_files_.contains(identity))
    throw Error(destination + QStringLiteral(" already holds another file sorted in this run"));
  if (pending_sources_.contains(identity) &&
      !source_identities_.value(game_file).contains(identity))
    throw Error(destination + QStringLiteral(" is the source of another file still to be sorted"));
}

void Sorter::noteWritten(const GameFile* game_file, const QString& destination) {
  // Once written, the entry's sources may be replaced: their content is safe.
  for (const QString& identity : source_identities_.take(game_file))
    pending_sources_.remove(identity);
  // Its identity is asked for only when a later destination exists already:
  // mostly never, and a status query per file adds up.
  written_paths_.append(destination);
}

void Sorter::writeOutputFile(const QString& destination,
                             const std::function<void(const QString& partial)>& write) {
  const QString folder = QFileInfo(destination).path();
  const bool folder_exists = output_folders_.contains(folder);
  writeFileAtomically(destination, write, options_.delete_source_files, folder_exists);
  if (!folder_exists) output_folders_.insert(folder);
}

}  // namespace tw
