// Writing games into the catalogue, with the alias tables that unify the
// spelling of publishers and titles while the catalogue is built.
#include <QFile>

#include "classes/base/errors.h"
#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"

namespace tw {

const QString PUBLISHER_ALIASES_PATH = QStringLiteral("publisher_aliases.csv");
const QString GAME_NAME_ALIASES_PATH = QStringLiteral("game_name_aliases.csv");

namespace {

// Lines "name;replacement"; the table ends at the first line without a
// replacement. A missing file gives an empty table.
void readAliasFile(const QString& path, QMap<QString, QString>& table) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QString text = QString::fromUtf8(file.readAll());
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QStringList fields = line.trimmed().split(QLatin1Char(';'));
    if (fields.size() < 2 || fields[1].isEmpty()) break;
    table.insert(fields[0], fields[1]);
  }
}

void replaceByAlias(QString& value, const QMap<QString, QString>& table) {
  const auto alias = table.constFind(value);
  if (alias != table.constEnd()) value = *alias;
}

}  // namespace

void Database::loadAliases(const QString& publisher_aliases_path,
                           const QString& game_name_aliases_path) {
  readAliasFile(publisher_aliases_path, publisher_aliases);
  readAliasFile(game_name_aliases_path, game_name_aliases);
}

void Database::addGame(Game* game) {
  if (publisher_aliases.isEmpty()) loadAliases();
  replaceByAlias(game->publisher, publisher_aliases);
  replaceByAlias(game->author, publisher_aliases);
  replaceByAlias(game->name, game_name_aliases);
  for (GameRelease* release : game->releases) {
    const auto name_alias = game_name_aliases.constFind(release->getName());
    if (name_alias != game_name_aliases.constEnd()) release->aliases = QStringList{*name_alias};
    replaceByAlias(release->publisher, publisher_aliases);
    if (release->publisher.isEmpty() || release->publisher == QLatin1String("-")) {
      release->publisher = game->publisher;
    }
  }
  if (game->zxdb_id == 0) {
    for (GameFile* file : game->getFiles()) file->sortPublishers();
  }

  if (!connection_.inTransaction()) connection_.begin();
  connection_.execute(
      QStringLiteral("INSERT OR REPLACE INTO game VALUES "
                     "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {game->zxdb_id != 0 ? QVariant(game->zxdb_id) : QVariant(), game->name, game->publisher,
       game->author, game->year, game->genre, game->x_rated ? 1 : 0, game->number_of_players,
       game->multiplayer_type, game->machine_type, game->language, game->availability,
       game->tipshop_page, game->getPokFileContents(), game->tipshop_multiface_pokes_section});
  if (game->zxdb_id == 0) game->zxdb_id = static_cast<int>(connection_.lastInsertRowId());

  SqliteStatement insert_release(
      connection_, QStringLiteral("INSERT OR REPLACE INTO game_release VALUES (?, ?, ?, ?, ?, ?)"));
  SqliteStatement insert_file(
      connection_, QStringLiteral("INSERT OR REPLACE INTO game_file VALUES "
                                  "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  for (GameRelease* release : game->releases) {
    insert_release.bind({game->zxdb_id, release->release_seq, release->getName(), release->year,
                         release->publisher, release->country});
    insert_release.step();
    for (GameFile* file : release->files) {
      // A row without MD5 could never be read back, so a file whose content
      // gives none is reported and left out like one that fails to read.
      QString md5;
      QString failure = QStringLiteral("no content to hash");
      try {
        md5 = file->getMD5();
      } catch (const Error& error) {
        failure = error.message();
      } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
      }
      if (md5.isEmpty()) {
        say(QStringLiteral("Bad file: ") + file->toString() + QStringLiteral(" for game: ") +
            game->toString());
        say(failure);
        continue;
      }
      file->sortModFlags();
      file->sortNotes();
      insert_file.bind({game->zxdb_id, release->release_seq, file->wos_name,
                        file->wos_name.isEmpty() ? QString() : file->wos_path, file->tosec_path,
                        file->machine_type, file->format, file->size, file->content_desc,
                        file->is_demo, file->release_date, file->part, file->side, file->language,
                        file->mod_flags, file->notes, md5, file->getCRC32(), file->getSHA1()});
      insert_file.step();
    }
  }

  if (isCacheLoaded()) {
    // The caches outlive the caller's records; a game of another arena is
    // cached as read back from the file.
    loadGameInCache(&game->arena() == &arena_ ? game : readGame(game->zxdb_id));
  }
}

void Database::commit() {
  connection_.commit();
}

}  // namespace tw
