#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <memory>
#include <vector>

#include "classes/base/program_folders.h"
#include "classes/base/sqlite_connection.h"
#include "classes/records/record_arena.h"

namespace tw {

class Game;
class GameFile;
class GameRelease;

// The alias tables the writer reads, beside the program.
extern const QString PUBLISHER_ALIASES_PATH;
extern const QString GAME_NAME_ALIASES_PATH;

// Statements of the joined read: one row per game, release and file, ordered
// by game and release. A restriction beginning with "WHERE " may stand between.
extern const QString SELECT_GAME_SQL_START;
extern const QString SELECT_GAME_SQL_END;

// The SQLite catalogue of games, releases and files, with in-memory indexes
// for the lookups of a sort run.
//
// Every record this object reads, cached or not, lives in its own arena and
// stays valid for the object's whole life; lookups return those records
// themselves, so a change a caller makes to one is seen by later lookups.
// Without loaded caches every lookup reads the file again and adds new
// records to the arena.
class Database {
 public:
  explicit Database(const QString& path = TAPEWRIGHT_DB_PATH);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement with the values bound to its "?" parameters.
  std::vector<SqlRow> execute(const QString& sql, const QVariantList& parameters = {});

  // Creates the three tables and their indexes where they do not exist yet.
  void createTables();

  // Fills the four caches from the whole catalogue, unless they are filled.
  void loadCache(bool force_reload = false);
  void loadGameInCache(Game* game);
  bool isCacheLoaded() const { return !cache_by_md5.isEmpty(); }
  // The cached games in zxdb_id order; empty before loadCache.
  std::vector<Game*> getCachedGames() const;

  std::vector<Game*> getAllGames();

  // Writes the game, its releases and its files (replacing rows of the same
  // keys). A game without zxdb_id takes the id the database gives it. The
  // writes stay in an open transaction until commit().
  void addGame(Game* game);
  void commit();

  // Reads the two alias tables; addGame reads the files beside the program
  // when nothing has been read before it.
  void loadAliases(const QString& publisher_aliases_path = PUBLISHER_ALIASES_PATH,
                   const QString& game_name_aliases_path = GAME_NAME_ALIASES_PATH);

  // Rows of the joined read to records.
  std::vector<Game*> getGamesFromRawData(const std::vector<SqlRow>& rows);
  Game* gameFromRawData(const std::vector<SqlRow>& rows);  // nullptr without rows
  Game* gameFromRow(const SqlCells& row);
  GameRelease* releaseFromRow(const SqlCells& row, Game* game);
  GameFile* fileFromRow(const SqlCells& row);  // nullptr when the row has no file

  // Identification; nullptr or an empty list when nothing matches.
  Game* getGameByFile(GameFile& file);
  Game* getGameByFileMD5(const QString& md5);
  std::vector<Game*> getGamesByFileCRC32(const QString& crc32);
  // By a TOSEC-style file name only (isTosecStyleName): a bare name is no
  // evidence of what a file holds.
  Game* getGameByFilePath(const QString& path);
  Game* getGameByName(const QString& name);
  Game* getGameByWosID(int zxdb_id);

  // The arena holding every record read by this object. A game given to
  // addGame while the caches are loaded is cached itself only when it lives
  // here; otherwise the cache takes the game as read back from the file.
  RecordArena& arena() { return arena_; }
  const QString& path() const { return connection_.path(); }

  QMap<QString, QString> publisher_aliases;
  QMap<QString, QString> game_name_aliases;

 private:
  struct RowLayout;
  class GameGrouper;

  const RowLayout& layoutFor(const SqlCells& row);
  Game* makeGame(const SqlCells& row, const RowLayout& layout);
  GameRelease* makeRelease(const SqlCells& row, const RowLayout& layout, Game* game,
                           int release_seq);
  GameFile* makeFile(const SqlCells& row, const RowLayout& layout);
  qint64 zxdbIdFromRow(const SqlCells& row, const RowLayout& layout) const;
  Game* readGame(int zxdb_id);
  std::vector<Game*> selectGames(const QString& restriction, const QVariantList& parameters);
  std::vector<Game*> findGamesByTitle(const QString& title);
  static void say(const QString& line);

  RecordArena arena_;
  SqliteConnection connection_;
  std::shared_ptr<const SqlColumns> layout_columns_;
  std::unique_ptr<RowLayout> layout_;
  TextPool texts_;

  QHash<int, Game*> cache_by_zxdb_id;
  QHash<QString, std::vector<Game*>> cache_by_name;
  QHash<QString, Game*> cache_by_md5;
  QHash<QString, std::vector<Game*>> cache_by_crc32;
};

}  // namespace tw
