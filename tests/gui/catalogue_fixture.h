#pragma once

#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <vector>

#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"

// A small real catalogue for the window's tests, written through the
// catalogue's own writer.
namespace fixture {

struct CatalogueFile {
  QString wos_path;
  QString md5;
  QString machine_type;
  int part = 0;
  int side = 0;
  int is_demo = 0;
  QString mod_flags;
  QString content_desc;
};

struct CatalogueGame {
  int zxdb_id;
  QString name;
  QString year;
  QString publisher;
  QString country;
  QString genre;
  std::vector<CatalogueFile> files;
};

inline QString md5Of(const QByteArray& content) {
  return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

inline void addGame(tw::Database& database, const CatalogueGame& entry) {
  tw::RecordArena arena;
  tw::Game* game = arena.make<tw::Game>(entry.name, entry.zxdb_id);
  game->setPublisher(entry.publisher);
  game->setYear(entry.year);
  game->setGenre(entry.genre);
  game->setMachineType(QStringLiteral("ZX-Spectrum 48K"));
  game->setLanguage(QStringLiteral("en"));
  tw::GameRelease* release =
      arena.make<tw::GameRelease>(0, entry.year, entry.publisher, entry.country, game);
  game->addRelease(release);
  for (const CatalogueFile& file_entry : entry.files) {
    tw::GameFile* file =
        arena.make<tw::GameFile>(file_entry.wos_path, 1000, game, release, QStringLiteral("wos"));
    file->md5 = file_entry.md5;
    // Hashes the catalogue keeps beside the MD5; the records have no content
    // to compute them from.
    file->crc32 = file_entry.md5.left(8);
    file->sha1 = file_entry.md5 + file_entry.md5.left(8);
    file->machine_type = file_entry.machine_type;
    file->part = file_entry.part;
    file->side = file_entry.side;
    file->is_demo = file_entry.is_demo;
    file->mod_flags = file_entry.mod_flags;
    file->content_desc = file_entry.content_desc;
    game->addFile(file, 0);
  }
  database.addGame(game);
}

inline CatalogueFile file(const QString& wos_path, const QString& md5) {
  CatalogueFile entry;
  entry.wos_path = wos_path;
  entry.md5 = md5;
  return entry;
}

// The three files that the pattern creator shows as examples.
inline std::vector<CatalogueGame> exampleGames() {
  CatalogueFile coin_op_1 = file(QStringLiteral("/pub/sinclair/games/c/CoinOpHits1.tzx"),
                                 QStringLiteral("93dfecdd9c7db7c39d0c10f2f155f938"));
  coin_op_1.part = 1;
  coin_op_1.side = 1;
  CatalogueFile coin_op_2 = file(QStringLiteral("/pub/sinclair/games/c/CoinOpHits2.tzx"),
                                 QStringLiteral("0123456789abcdef0123456789abcdef"));
  coin_op_2.part = 2;
  coin_op_2.side = 1;
  CatalogueFile snare = file(QStringLiteral("/pub/sinclair/demos/s/Snare.tzx"),
                             QStringLiteral("a951bc3a62f00454eaeb6373395de185"));
  snare.machine_type = QStringLiteral("48K-128K");
  snare.is_demo = 1;
  snare.mod_flags = QStringLiteral("[cr]");
  return {
      {5404,
       QStringLiteral("Tujad"),
       QStringLiteral("1986"),
       QStringLiteral("Ariolasoft UK"),
       QStringLiteral("GB"),
       QStringLiteral("Arcade Game - Maze"),
       {file(QStringLiteral("/pub/sinclair/games/t/Tujad.tap"),
             QStringLiteral("200c35cb8984a40257dd8b317263d752"))}},
      {11246,
       QStringLiteral("Coin-Op Hits"),
       QStringLiteral("1990"),
       QStringLiteral("US Gold"),
       QStringLiteral("GB"),
       QStringLiteral("Compilation - Games"),
       {coin_op_1, coin_op_2}},
      {4694,
       QStringLiteral("Snare"),
       QStringLiteral("1992"),
       QStringLiteral("Beyond Belief"),
       QStringLiteral("GB"),
       QStringLiteral("Arcade Game - Maze"),
       {snare}},
  };
}

// Writes a catalogue at `path` holding exactly `games`.
inline void writeCatalogueOf(const QString& path, const std::vector<CatalogueGame>& games) {
  // The catalogue opens another file when the one it is given is missing;
  // an empty file is an empty SQLite database.
  QFile(path).open(QIODevice::WriteOnly);
  tw::Database database(path);
  database.createTables();
  for (const CatalogueGame& game : games) addGame(database, game);
  database.commit();
}

// Writes a catalogue at `path` holding the example files and `more`.
inline void writeCatalogue(const QString& path, const std::vector<CatalogueGame>& more = {}) {
  std::vector<CatalogueGame> games = exampleGames();
  games.insert(games.end(), more.begin(), more.end());
  writeCatalogueOf(path, games);
}

// A game of one file, for catalogues of the user's own.
inline CatalogueGame oneFileGame(int zxdb_id, const QString& name, const QString& year,
                                 const QString& publisher) {
  return {zxdb_id,
          name,
          year,
          publisher,
          QStringLiteral("GB"),
          QStringLiteral("Arcade Game - Action"),
          {file(QStringLiteral("/pub/sinclair/games/") + QString(name).remove(QLatin1Char(' ')) +
                    QStringLiteral(".tap"),
                md5Of(name.toUtf8()))}};
}

}  // namespace fixture
