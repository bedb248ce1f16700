#include "classes/catalogue/database.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "classes/base/errors.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "functions/game_name_functions.h"

namespace tw {

const QString SELECT_GAME_SQL_START = QStringLiteral(
    "SELECT *, game.zxdb_id AS zxdb_id, game_file.machine_type AS file_machine_type, "
    "game_file.language AS file_language, game_release.name AS aliases, "
    "game_release.year AS release_year, game_release.publisher AS release_publisher, "
    "game_release.country AS release_country FROM game "
    "LEFT JOIN game_release ON game_release.zxdb_id==game.zxdb_id "
    "LEFT JOIN game_file ON game_file.game_zxdb_id==game.zxdb_id "
    "AND game_file.game_release_seq=game_release.release_seq ");
const QString SELECT_GAME_SQL_END =
    QStringLiteral(" ORDER BY game.zxdb_id, game_release.release_seq");

namespace {

// The catalogue the constructor opens: the given one when it exists, else the
// small one when that exists, else the full one (created empty).
QString chooseCataloguePath(const QString& path) {
  if (QFileInfo::exists(path)) return path;
  if (QFileInfo::exists(TAPEWRIGHT_MIN_DB_PATH)) return TAPEWRIGHT_MIN_DB_PATH;
  return TAPEWRIGHT_DB_PATH;
}

const QString CREATE_TABLES_SQL[] = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS game ("
                   "zxdb_id INTEGER PRIMARY KEY, name TEXT NOT NULL, publisher TEXT, "
                   "author TEXT, year TEXT, genre TEXT, x_rated INTEGER, "
                   "number_of_players INTEGER, multiplayer_type TEXT, machine_type TEXT, "
                   "language TEXT, availability TEXT, tipshop_page TEXT, "
                   "pok_file_contents TEXT, tipshop_multiface_pokes_section TEXT)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS game_release ("
                   "zxdb_id INTEGER NOT NULL, release_seq INTEGER NOT NULL, name TEXT, "
                   "year TEXT, publisher TEXT, country TEXT, "
                   "PRIMARY KEY (zxdb_id, release_seq)) WITHOUT ROWID"),
    // A file is identified by its MD5 within its release; the same MD5 may
    // stand in several releases and games. Releases and files are stored in
    // the order of their keys, so the joined read walks them in sequence.
    QStringLiteral("CREATE TABLE IF NOT EXISTS game_file ("
                   "game_zxdb_id INTEGER NOT NULL, game_release_seq INTEGER NOT NULL, "
                   "wos_name TEXT, wos_path TEXT, tosec_path TEXT, machine_type TEXT, "
                   "format TEXT, size INTEGER, content_desc TEXT, is_demo INTEGER, "
                   "release_date TEXT, part INTEGER, side INTEGER, language TEXT, "
                   "mod_flags TEXT, notes TEXT, md5 TEXT NOT NULL, crc32 TEXT, sha1 TEXT, "
                   "PRIMARY KEY (game_zxdb_id, game_release_seq, md5)) WITHOUT ROWID"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS game_file_md5 ON game_file (md5)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS game_file_crc32 ON game_file (crc32)"),
};

QString cellText(const SqlCells& row, int index) {
  if (index < 0) return {};
  return row.text(index);
}

// For the columns whose values repeat from row to row.
QString sharedCellText(const SqlCells& row, int index, TextPool& pool) {
  if (index < 0) return {};
  return row.text(index, pool);
}

std::optional<qint64> cellInteger(const SqlCells& row, int index) {
  if (index < 0) return std::nullopt;
  const QVariant cell = row.cell(index);
  if (!cell.isValid()) return std::nullopt;
  if (cell.userType() == QMetaType::LongLong) return cell.toLongLong();
  bool ok = false;
  const qint64 value = cell.toString().trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// Where each field of the joined read stands, found once per result set.
// "SELECT *" lists the columns of game, game_release and game_file in that
// order, then the seven named ones; each field is looked for in its own
// table's stretch, so that a column missing from one table is never taken
// from another that shares its name. Columns that a catalogue may lack are
// -1 when missing; the others must be there.
struct Database::RowLayout {
  RowLayout(const SqlColumns& columns, const QString& catalogue, int game_columns,
            int release_columns) {
    const int release_start = game_columns;
    const int file_start = game_columns + release_columns;
    const int named_start = columns.size() - 7;
    if (named_start < file_start) {
      throw DatabaseError(QStringLiteral("A row that is not of the joined read of the catalogue %1")
                              .arg(catalogue));
    }
    const auto find = [&](const char* name, int from, int to) {
      for (int i = from; i < to; ++i) {
        if (columns.names()[i] == QLatin1String(name)) return i;
      }
      return -1;
    };
    const auto require = [&](int index, const char* name, const char* table) {
      if (index < 0) {
        throw DatabaseError(QStringLiteral("The catalogue %1 has no column \"%2\" in table %3")
                                .arg(catalogue, QLatin1String(name), QLatin1String(table)));
      }
      return index;
    };
    const auto game = [&](const char* name) { return find(name, 0, release_start); };
    const auto file = [&](const char* name) { return find(name, file_start, named_start); };
    const auto named = [&](const char* name) {
      return require(find(name, named_start, columns.size()), name, "game_file or game_release");
    };
    const auto required_game = [&](const char* name) { return require(game(name), name, "game"); };
    const auto required_file = [&](const char* name) {
      return require(file(name), name, "game_file");
    };
    zxdb_id = required_game("zxdb_id");
    name = required_game("name");
    publisher = required_game("publisher");
    author = game("author");
    year = required_game("year");
    genre = required_game("genre");
    x_rated = required_game("x_rated");
    number_of_players = required_game("number_of_players");
    multiplayer_type = game("multiplayer_type");
    machine_type = required_game("machine_type");
    language = required_game("language");
    availability = required_game("availability");
    tipshop_page = game("tipshop_page");
    pok_file_contents = required_game("pok_file_contents");
    tipshop_multiface_pokes_section = game("tipshop_multiface_pokes_section");
    release_seq =
        require(find("release_seq", release_start, file_start), "release_seq", "game_release");
    aliases = named("aliases");
    release_year = named("release_year");
    release_publisher = named("release_publisher");
    release_country = named("release_country");
    wos_name = file("wos_name");
    wos_path = file("wos_path");
    tosec_path = file("tosec_path");
    file_machine_type = named("file_machine_type");
    format = required_file("format");
    size = required_file("size");
    content_desc = required_file("content_desc");
    is_demo = required_file("is_demo");
    release_date = required_file("release_date");
    part = required_file("part");
    side = required_file("side");
    file_language = named("file_language");
    mod_flags = required_file("mod_flags");
    notes = required_file("notes");
    md5 = required_file("md5");
    crc32 = required_file("crc32");
    sha1 = required_file("sha1");
  }

  int zxdb_id, name, publisher, author, year, genre, x_rated, number_of_players, multiplayer_type,
      machine_type, language, availability, tipshop_page, pok_file_contents,
      tipshop_multiface_pokes_section;
  int release_seq, aliases, release_year, release_publisher, release_country;
  int wos_name, wos_path, tosec_path, file_machine_type, format, size, content_desc, is_demo,
      release_date, part, side, file_language, mod_flags, notes, md5, crc32, sha1;
};

// Builds games from the rows of the joined read, taken one at a time in the
// order of the query (by game, then by release).
//
// A catalogue should number the releases of a game 0, 1, 2 ... without gaps,
// and the records rely on a release standing at the position of its number.
// When a game lacks release 0 or skips a number, its releases are numbered
// by their order instead, so that no file is lost or misplaced.
class Database::GameGrouper {
 public:
  explicit GameGrouper(Database& database) : database_(database) {}

  void add(const SqlCells& row) {
    const RowLayout& layout = database_.layoutFor(row);
    const qint64 zxdb_id = database_.zxdbIdFromRow(row, layout);
    const std::optional<qint64> stored_seq = cellInteger(row, layout.release_seq);
    if (!game_ || zxdb_id != game_->zxdb_id) {
      closeGame();
      game_ = database_.makeGame(row, layout);
      startRelease(row, layout, stored_seq);
    } else if (stored_seq != stored_seq_) {
      startRelease(row, layout, stored_seq);
    }
    GameFile* file = database_.makeFile(row, layout);
    if (!file) return;
    game_->addFile(file, release_->release_seq);
    game_->parts = std::max(game_->parts, file->part);
  }

  std::vector<Game*> finish() {
    closeGame();
    return std::move(games_);
  }

 private:
  void startRelease(const SqlCells& row, const RowLayout& layout,
                    std::optional<qint64> stored_seq) {
    const int position = static_cast<int>(game_->releases.size());
    if (stored_seq && *stored_seq != position) renumbered_ = true;
    stored_seq_ = stored_seq;
    release_ = database_.makeRelease(row, layout, game_, position);
    game_->addRelease(release_);
  }

  void closeGame() {
    if (!game_) return;
    if (renumbered_) {
      say(QStringLiteral("Releases of game %1 are not numbered from 0 without gaps; "
                         "numbered by their order")
              .arg(game_->zxdb_id));
    }
    games_.push_back(game_);
    game_ = nullptr;
    release_ = nullptr;
    renumbered_ = false;
  }

  Database& database_;
  std::vector<Game*> games_;
  Game* game_ = nullptr;
  GameRelease* release_ = nullptr;
  std::optional<qint64> stored_seq_;
  bool renumbered_ = false;
};

Database::Database(const QString& path) : connection_(chooseCataloguePath(path)) {
  say(QStringLiteral("Connected to ") + connection_.path());
  connection_.execute(QStringLiteral("PRAGMA JOURNAL_MODE = OFF"));
  // The joined read reaches a release's files through the key of game_file;
  // left to itself SQLite would build a temporary index of the whole table
  // for every read, which costs the cache load a sixth of its time.
  connection_.execute(QStringLiteral("PRAGMA automatic_index = OFF"));
}

Database::~Database() = default;

void Database::say(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
}

std::vector<SqlRow> Database::execute(const QString& sql, const QVariantList& parameters) {
  return connection_.execute(sql, parameters);
}

void Database::createTables() {
  for (const QString& sql : CREATE_TABLES_SQL) connection_.execute(sql);
}

void Database::loadCache(bool force_reload) {
  if (force_reload) {
    cache_by_zxdb_id.clear();
    cache_by_name.clear();
    cache_by_md5.clear();
    cache_by_crc32.clear();
  }
  if (!cache_by_md5.isEmpty()) return;
  say(QStringLiteral("started loading cache"));
  const std::vector<Game*> games = getAllGames();
  say(QStringLiteral("got %1 games").arg(games.size()));
  // Sized once up front rather than grown step by step.
  int releases = 0;
  int files = 0;
  for (const Game* game : games) {
    releases += static_cast<int>(game->releases.size());
    for (const GameRelease* release : game->releases)
      files += static_cast<int>(release->files.size());
  }
  cache_by_zxdb_id.reserve(cache_by_zxdb_id.size() + static_cast<int>(games.size()));
  cache_by_name.reserve(cache_by_name.size() + releases);
  cache_by_md5.reserve(cache_by_md5.size() + files);
  cache_by_crc32.reserve(cache_by_crc32.size() + files);
  for (Game* game : games) loadGameInCache(game);
  say(QStringLiteral("cache loaded"));
}

std::vector<Game*> Database::getCachedGames() const {
  std::vector<Game*> games;
  games.reserve(static_cast<std::size_t>(cache_by_zxdb_id.size()));
  for (Game* game : cache_by_zxdb_id) games.push_back(game);
  std::sort(games.begin(), games.end(),
            [](const Game* a, const Game* b) { return a->zxdb_id < b->zxdb_id; });
  return games;
}

void Database::loadGameInCache(Game* game) {
  cache_by_zxdb_id.insert(game->zxdb_id, game);
  // Releases of one game mostly repeat its titles; a title already entered
  // for this game would change nothing, so it is reduced only once.
  QStringList entered;
  for (const GameRelease* release : game->releases) {
    for (const QString& alias : release->getAllAliases()) {
      if (entered.contains(alias)) continue;
      entered.append(alias);
      std::vector<Game*>& games = cache_by_name[getSearchStringFromGameName(alias)];
      const bool listed = std::any_of(games.begin(), games.end(),
                                      [game](const Game* other) { return *game == *other; });
      if (!listed) games.push_back(game);
    }
    // A record without hashes (a game being written whose file could not be
    // read) must not answer the lookup of an empty hash.
    for (const GameFile* file : release->files) {
      if (!file->md5.isEmpty()) cache_by_md5.insert(file->md5, game);
      if (!file->crc32.isEmpty()) cache_by_crc32[file->crc32].push_back(game);
    }
  }
}

std::vector<Game*> Database::getAllGames() {
  return selectGames({}, {});
}

std::vector<Game*> Database::selectGames(const QString& restriction,
                                         const QVariantList& parameters) {
  SqliteStatement statement(connection_, SELECT_GAME_SQL_START + restriction + SELECT_GAME_SQL_END);
  statement.bind(parameters);
  GameGrouper grouper(*this);
  while (statement.step()) grouper.add(statement);
  return grouper.finish();
}

std::vector<Game*> Database::getGamesFromRawData(const std::vector<SqlRow>& rows) {
  GameGrouper grouper(*this);
  for (const SqlCells& row : rows) grouper.add(row);
  return grouper.finish();
}

Game* Database::gameFromRawData(const std::vector<SqlRow>& rows) {
  const std::vector<Game*> games = getGamesFromRawData(rows);
  return games.empty() ? nullptr : games.front();
}

const Database::RowLayout& Database::layoutFor(const SqlCells& row) {
  if (!layout_ || row.columns() != layout_columns_) {
    if (!row.columns()) throw DatabaseError(QStringLiteral("A catalogue row without columns"));
    // The width of each table, to tell their stretches of "SELECT *" apart.
    const auto width = [this](const QString& sql) {
      return SqliteStatement(connection_, sql).columns()->size();
    };
    layout_ = std::make_unique<RowLayout>(*row.columns(), connection_.path(),
                                          width(QStringLiteral("SELECT * FROM game")),
                                          width(QStringLiteral("SELECT * FROM game_release")));
    layout_columns_ = row.columns();
  }
  return *layout_;
}

qint64 Database::zxdbIdFromRow(const SqlCells& row, const RowLayout& layout) const {
  const std::optional<qint64> zxdb_id = cellInteger(row, layout.zxdb_id);
  if (!zxdb_id || *zxdb_id < 0 || *zxdb_id > std::numeric_limits<int>::max()) {
    throw DatabaseError(QStringLiteral("The catalogue %1 holds a game whose zxdb_id is not "
                                       "integer: \"%2\"")
                            .arg(connection_.path(), cellText(row, layout.zxdb_id)));
  }
  return *zxdb_id;
}

Game* Database::gameFromRow(const SqlCells& row) {
  return makeGame(row, layoutFor(row));
}

GameRelease* Database::releaseFromRow(const SqlCells& row, Game* game) {
  const RowLayout& layout = layoutFor(row);
  return makeRelease(row, layout, game,
                     static_cast<int>(cellInteger(row, layout.release_seq).value_or(0)));
}

GameFile* Database::fileFromRow(const SqlCells& row) {
  return makeFile(row, layoutFor(row));
}

Game* Database::makeGame(const SqlCells& row, const RowLayout& layout) {
  const int zxdb_id = static_cast<int>(zxdbIdFromRow(row, layout));
  Game* game = arena_.make<Game>(cellText(row, layout.name), zxdb_id);
  // The record's own failures (a number of players that is not a number, a
  // cheat text that does not parse) name the game they came from.
  try {
    game->setPublisher(sharedCellText(row, layout.publisher, texts_));
    if (layout.author >= 0) game->setAuthor(cellText(row, layout.author));
    game->setYear(sharedCellText(row, layout.year, texts_));
    game->setGenre(sharedCellText(row, layout.genre, texts_));
    const QVariant players = row.cell(layout.number_of_players);
    if (players.userType() == QMetaType::LongLong) {
      game->setNumberOfPlayers(static_cast<int>(players.toLongLong()));
    } else {
      game->setNumberOfPlayers(cellText(row, layout.number_of_players));
    }
    game->setMachineType(sharedCellText(row, layout.machine_type, texts_));
    game->setLanguage(sharedCellText(row, layout.language, texts_));
    game->setAvailability(sharedCellText(row, layout.availability, texts_));
    game->x_rated = cellInteger(row, layout.x_rated).value_or(0) != 0;
    if (layout.multiplayer_type >= 0) {
      game->setMultiplayerType(sharedCellText(row, layout.multiplayer_type, texts_));
    }
    if (layout.tipshop_page >= 0) game->tipshop_page = cellText(row, layout.tipshop_page);
    if (layout.tipshop_multiface_pokes_section >= 0) {
      game->tipshop_multiface_pokes_section = cellText(row, layout.tipshop_multiface_pokes_section);
    }
    const QString pok_text = cellText(row, layout.pok_file_contents);
    if (!game->tipshop_page.isEmpty() || !pok_text.isEmpty()) {
      // An empty but given text reads no cheats; it never sends the reader
      // looking for a collected cheat file.
      game->importPokFile({}, pok_text.isEmpty() ? QStringLiteral("") : pok_text);
    }
  } catch (const Error& error) {
    throw DatabaseError(QStringLiteral("Game %1 in the catalogue %2 cannot be read: %3")
                            .arg(zxdb_id)
                            .arg(connection_.path(), error.message()));
  } catch (const std::exception& error) {
    throw DatabaseError(QStringLiteral("Game %1 in the catalogue %2 cannot be read: %3")
                            .arg(zxdb_id)
                            .arg(connection_.path(), QString::fromUtf8(error.what())));
  }
  return game;
}

GameRelease* Database::makeRelease(const SqlCells& row, const RowLayout& layout, Game* game,
                                   int release_seq) {
  GameRelease* release =
      arena_.make<GameRelease>(release_seq, sharedCellText(row, layout.release_year, texts_),
                               sharedCellText(row, layout.release_publisher, texts_),
                               sharedCellText(row, layout.release_country, texts_), game);
  const QString names = cellText(row, layout.aliases);
  if (!names.isEmpty()) release->aliases = names.split(QLatin1Char('/'));
  return release;
}

GameFile* Database::makeFile(const SqlCells& row, const RowLayout& layout) {
  const QString md5 = cellText(row, layout.md5);
  if (md5.isEmpty()) return nullptr;
  GameFile* file = arena_.make<GameFile>();
  if (layout.wos_name >= 0) file->wos_name = cellText(row, layout.wos_name);
  if (layout.wos_path >= 0) file->wos_path = cellText(row, layout.wos_path);
  if (layout.tosec_path >= 0) file->tosec_path = cellText(row, layout.tosec_path);
  file->format = sharedCellText(row, layout.format, texts_);
  file->size = cellInteger(row, layout.size).value_or(0);
  file->content_desc = sharedCellText(row, layout.content_desc, texts_);
  file->release_date = sharedCellText(row, layout.release_date, texts_);
  file->is_demo = static_cast<int>(cellInteger(row, layout.is_demo).value_or(0));
  // The column holds what a name's machine group gave ("+3", "ATM"); read as
  // that group, since some of the tokens are only known with their bracket.
  const QString machine_type = sharedCellText(row, layout.file_machine_type, texts_);
  if (!machine_type.isEmpty()) {
    file->setMachineType(QLatin1Char('(') + machine_type + QLatin1Char(')'));
  }
  file->part = static_cast<int>(cellInteger(row, layout.part).value_or(0));
  file->side = static_cast<int>(cellInteger(row, layout.side).value_or(0));
  file->language = sharedCellText(row, layout.file_language, texts_);
  file->mod_flags = sharedCellText(row, layout.mod_flags, texts_);
  file->notes = sharedCellText(row, layout.notes, texts_);
  file->md5 = md5;
  file->crc32 = cellText(row, layout.crc32);
  file->sha1 = cellText(row, layout.sha1);
  return file;
}

}  // namespace tw
