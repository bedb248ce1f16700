// Identifying a file's game: by MD5, by CRC-32, by id, by name and by the
// TOSEC-style name of a file, through the caches when they are loaded and
// through the catalogue file otherwise.
#include <QRegularExpression>
#include <algorithm>

#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

namespace {

// The last component of a path, where "/" and "\" both separate folders.
QString fileNameOf(const QString& path) {
  const int separator =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(separator + 1);
}

// A title as in a TOSEC-style file name: without bracket groups, extensions
// and version mark. The extension goes whatever its case.
QString titleOf(const QString& file_name) {
  QString title = file_name;
  const int dot = title.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 && GAME_EXTENSIONS.contains(title.mid(dot + 1).toLower())) title.truncate(dot);
  title.remove(TOSEC_REGEX());
  title = title.trimmed();
  const QRegularExpressionMatch match = version_regex().match(title);
  if (match.hasMatch()) title = title.left(match.capturedStart()).trimmed();
  return title;
}

// "%Great%Escape%" from "The Great Escape": words joined by wildcards,
// leading articles left out.
QString likePatternOf(const QString& title) {
  QStringList words;
  for (const QString& word : title.split(QLatin1Char(' '))) {
    if (!GAME_PREFIXES.contains(word)) words << word;
  }
  return QStringLiteral("%") + words.join(QLatin1Char('%')) + QStringLiteral("%");
}

}  // namespace

Game* Database::getGameByFile(GameFile& file) {
  if (Game* game = getGameByFileMD5(file.getMD5())) return game;
  return getGameByFilePath(file.getPath());
}

Game* Database::getGameByFileMD5(const QString& md5) {
  if (md5.isEmpty()) return nullptr;
  if (!cache_by_md5.isEmpty()) return cache_by_md5.value(md5, nullptr);
  // The higher id wins a shared MD5, as in the cache.
  const std::vector<Game*> games = selectGames(
      QStringLiteral("WHERE game.zxdb_id=(SELECT game_zxdb_id FROM game_file WHERE md5=? "
                     "ORDER BY game_zxdb_id DESC LIMIT 1) "),
      {md5});
  return games.empty() ? nullptr : games.front();
}

std::vector<Game*> Database::getGamesByFileCRC32(const QString& crc32) {
  if (crc32.isEmpty()) return {};
  if (!cache_by_crc32.isEmpty()) return cache_by_crc32.value(crc32);
  // As in the cache, a game stands once for each of its files with that
  // CRC-32, so that callers see the same ambiguity either way.
  std::vector<Game*> result;
  const std::vector<Game*> games = selectGames(
      QStringLiteral("WHERE game.zxdb_id IN (SELECT game_zxdb_id FROM game_file WHERE crc32=?) "),
      {crc32});
  for (Game* game : games) {
    for (const GameRelease* release : game->releases) {
      for (const GameFile* file : release->files) {
        if (file->crc32 == crc32) result.push_back(game);
      }
    }
  }
  return result;
}

Game* Database::getGameByWosID(int zxdb_id) {
  if (!cache_by_zxdb_id.isEmpty()) return cache_by_zxdb_id.value(zxdb_id, nullptr);
  return readGame(zxdb_id);
}

Game* Database::readGame(int zxdb_id) {
  const std::vector<Game*> games = selectGames(QStringLiteral("WHERE game.zxdb_id=? "), {zxdb_id});
  return games.empty() ? nullptr : games.front();
}

Game* Database::getGameByName(const QString& name) {
  const std::vector<Game*> games = !cache_by_name.isEmpty()
                                       ? cache_by_name.value(getSearchStringFromGameName(name))
                                       : selectGames(QStringLiteral("WHERE game.name=? "), {name});
  if (games.empty()) {
    say(QStringLiteral("Game ") + name + QStringLiteral(" not found"));
    return nullptr;
  }
  if (games.size() == 1) return games.front();
  say(QStringLiteral("Ambiguity not resolved for ") + name);
  return nullptr;
}

std::vector<Game*> Database::findGamesByTitle(const QString& title) {
  if (!cache_by_name.isEmpty()) {
    std::vector<Game*> games = cache_by_name.value(getSearchStringFromGameName(title));
    for (const QString& separator : {QStringLiteral(" - "), QStringLiteral(" + ")}) {
      if (!games.empty() || !title.contains(separator)) continue;
      games =
          cache_by_name.value(getSearchStringFromGameName(title.left(title.indexOf(separator))));
      break;
    }
    return games;
  }
  static const QString restriction = QStringLiteral(
      "WHERE game.zxdb_id IN (SELECT zxdb_id FROM game_release WHERE game_release.name LIKE ?) ");
  const QString pattern = likePatternOf(title);
  std::vector<Game*> games = selectGames(restriction, {pattern});
  for (const QString& separator : {QStringLiteral("%-%"), QStringLiteral("%+%")}) {
    if (!games.empty() || !pattern.contains(separator)) continue;
    games = selectGames(restriction,
                        {QString(pattern.left(pattern.indexOf(separator)) + QLatin1Char('%'))});
    break;
  }
  return games;
}

Game* Database::getGameByFilePath(const QString& path) {
  const QString file_name = fileNameOf(path);
  if (!isTosecStyleName(file_name)) return nullptr;
  const std::vector<Game*> games = findGamesByTitle(titleOf(file_name));
  if (games.empty()) return nullptr;

  // The year and publisher that the file's own name gives.
  RecordArena scratch;
  const GameFile* named = scratch.make<GameFile>(path);
  const QString file_year = named->game->getYear();
  const QString file_publisher = getSearchStringFromGameName(named->game->getPublisher());

  if (games.size() == 1) {
    for (const GameRelease* release : games.front()->releases) {
      if (release->getYear() == file_year ||
          getSearchStringFromGameName(release->getPublisher()) == file_publisher) {
        return games.front();
      }
    }
  }
  std::vector<Game*> candidates;
  for (Game* game : games) {
    for (const GameRelease* release : game->releases) {
      if (getSearchStringFromGameName(release->getPublisher()).contains(file_publisher)) {
        candidates.push_back(game);
      }
    }
  }
  if (candidates.size() == 1) return candidates.front();
  for (Game* game : candidates) {
    for (const GameRelease* release : game->releases) {
      if (release->getYear() == file_year) return game;
    }
  }
  return nullptr;
}

}  // namespace tw
