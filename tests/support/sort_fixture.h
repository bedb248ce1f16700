#pragma once

// Helpers shared by the sort-run tests: a real SQLite catalogue written by
// Database and listings of the folder trees a run leaves.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "support/files.h"

namespace fixture {

// One known file of a catalogue game, in its first release.
struct CatalogueFile {
  CatalogueFile(const QByteArray& file_content, const QString& file_format = QStringLiteral("tap"),
                const QString& listed_crc32 = {})
      : content(file_content), format(file_format), crc32(listed_crc32) {}
  QByteArray content;
  QString format;
  QString crc32;  // empty: the content's own CRC-32
};

struct CatalogueGame {
  int zxdb_id = 0;
  QString name;
  QString publisher;
  QString year;
  QString genre;
  QList<CatalogueFile> files;
};

// Writes a catalogue file with these games through the catalogue's own writer.
inline bool writeCatalogue(const QString& path, const QList<CatalogueGame>& games) {
  if (!writeFile(path, QByteArray())) return false;
  tw::Database database(path);
  database.createTables();
  tw::RecordArena arena;
  for (const CatalogueGame& spec : games) {
    tw::Game* game = arena.make<tw::Game>(spec.name, spec.zxdb_id);
    game->setPublisher(spec.publisher);
    game->setYear(spec.year);
    game->setGenre(spec.genre);
    game->addRelease(
        arena.make<tw::GameRelease>(0, spec.year, spec.publisher, QStringLiteral("GB"), game));
    for (const CatalogueFile& file_spec : spec.files) {
      tw::GameFile* file = arena.make<tw::GameFile>();
      file->format = file_spec.format;
      file->size = file_spec.content.size();
      file->md5 = md5Of(file_spec.content);
      file->crc32 = file_spec.crc32.isEmpty() ? crc32Of(file_spec.content) : file_spec.crc32;
      file->sha1 = sha1Of(file_spec.content);
      game->addFile(file, 0);
    }
    database.addGame(game);
  }
  database.commit();
  return true;
}

// The catalogue the command-line tests share: Manic Miner, and Alpha and Beta
// listed under one CRC-32, so that a member holding Alpha is read to be
// hashed rather than known by its listed CRC-32.
inline bool writeSharedCrcCatalogue(const QString& path, const QByteArray& manic,
                                    const QByteArray& alpha) {
  return writeCatalogue(
      path, {{1, "Manic Miner", "Bug-Byte", "1983", "Arcade Game - Action", {CatalogueFile{manic}}},
             {3, "Alpha", "Alpha Soft", "1985", "Arcade Game - Action", {CatalogueFile{alpha}}},
             {4,
              "Beta",
              "Beta Soft",
              "1986",
              "Arcade Game - Action",
              {CatalogueFile{"beta", "tap", crc32Of(alpha)}}}});
}

// Every file below `root`, as paths relative to it, sorted.
inline QStringList filesBelow(const QString& root) {
  QStringList files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
  files.sort();
  return files;
}

// Every file and folder below `root` with the content of the files: a
// snapshot that shows any change on disk.
inline QStringList treeSnapshot(const QString& root) {
  QStringList entries;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QString entry = QDir(root).relativeFilePath(path);
    if (QFileInfo(path).isFile()) entry += QLatin1Char(' ') + md5Of(readFile(path));
    entries << entry;
  }
  entries.sort();
  return entries;
}

// Options that sort the folders `inputs` below `root` into its "sorted", the
// others at their defaults.
inline tw::SortOptions sortOptionsBelow(const QString& root, const QStringList& inputs) {
  tw::SortOptions options;
  for (const QString& input : inputs) options.input_locations << root + QLatin1Char('/') + input;
  options.output_location = root + QStringLiteral("/sorted");
  return options;
}

// A whole run, kept for the test to read its results.
inline std::unique_ptr<tw::Sorter> runSort(tw::Database& database, const tw::SortOptions& options) {
  auto run = std::make_unique<tw::Sorter>(database, options);
  run->sortFiles();
  return run;
}

}  // namespace fixture
