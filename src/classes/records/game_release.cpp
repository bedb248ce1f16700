/*
 * Keeps one release of a game, with its titles, year, publisher, country and files. The getters
 * for year and publisher fall back to the game when the release has no value, and getName and
 * addFile both take their titles from getAllAliases. Files enter through addFile, which merges
 * equal ones and points a newcomer back at this release and its game. getInfoFromLocalFiles opens
 * the zips behind the files, fills in hashes and details, and sends records for further images
 * through addFile again.
 */
#include "classes/records/game_release.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>

#include "classes/base/errors.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/record_arena.h"
#include "classes/records/record_io.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

using records::GameFileZip;
using records::printLine;

namespace {

// Whether a title names the game: its search string contains the game's.
bool bearsName(const QString& title, const QString& game_search_string) {
  return getSearchStringFromGameName(title).contains(game_search_string);
}

QString looseTitle(const QString& title) {
  return getSearchStringFromGameName(replaceRomanNumbers(title));
}

}  // namespace

GameRelease::GameRelease(RecordArena& arena, int release_seq, const QString& year,
                         const QString& publisher, const QString& country, Game* game,
                         const QStringList& aliases)
    : game(game ? game : arena.make<Game>()), release_seq(release_seq), arena_(&arena) {
  this->year = year.isEmpty() ? this->game->year : year;
  setPublisher(publisher.isEmpty() ? this->game->publisher : publisher);
  // The publisher argument outranks the country given: Timex Portugal is PT even when UK is passed
  // in. Otherwise UK and JP both become GB, and other values, empty included, stay as they are.
  if (publisher == QLatin1String("Timex Portugal"))
    this->country = QStringLiteral("PT");
  else if (country == QLatin1String("UK") || country == QLatin1String("JP"))
    this->country = QStringLiteral("GB");
  else
    this->country = country;
  addAliases(aliases);
  // The game's own name follows the given aliases, and only for release 0; later releases get it
  // on demand in getAllAliases.
  if (release_seq == 0) addAlias(this->game->name);
}

QStringList GameRelease::getAllAliases() const {
  // The first release with at most one name needs no ordering, and so no
  // search strings: the usual case, met for every file named and cached.
  if (release_seq == 0 && aliases.size() <= 1) return aliases;
  const QString game_search_string = getSearchStringFromGameName(game->name);
  // A later release goes by its own titles; the game's name is appended only when none of them
  // contains it.
  if (release_seq != 0) {
    for (const QString& alias : aliases)
      if (bearsName(alias, game_search_string)) return aliases;
    return aliases + QStringList{game->name};
  }
  QStringList ordered = aliases;
  ordered.removeDuplicates();
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  const auto named = std::find_if(ordered.begin(), ordered.end(), [&](const QString& alias) {
    return bearsName(alias, game_search_string);
  });
  // Only the first title that names the game moves to the front and the rest keep their order,
  // longest first: if C is that title, A, B, C becomes C, A, B.
  if (named != ordered.end()) std::rotate(ordered.begin(), named, named + 1);
  return ordered;
}

QString GameRelease::getName() const {
  if (aliases.isEmpty()) return game->name;
  return getAllAliases().join(QLatin1Char('/'));
}

void GameRelease::addAlias(const QString& alias) {
  if (alias.isEmpty()) return;
  const QString title = getFileSystemFriendlyName(alias);
  if (!aliases.contains(title)) aliases.append(title);
}

void GameRelease::addAliases(const QStringList& aliases) {
  for (const QString& alias : aliases) addAlias(alias);
}

void GameRelease::setPublisher(const QString& publisher) {
  QString value = publisher == QLatin1String("unknown") ? QString() : publisher;
  value.replace(QLatin1Char('/'), QLatin1Char('-'));
  // The company forms end the name once the notes in square brackets are gone.
  value = removeSquareBrackets(value).trimmed();
  this->publisher = value.remove(publisher_regex()).trimmed();
}

QString GameRelease::getPublisher() const {
  if (publisher.isEmpty()) return game->getPublisher();
  // Slashes are replaced again because importInfoFromGameFile writes the field directly, past
  // setPublisher.
  return QString(publisher).replace(QLatin1Char('/'), QLatin1Char('-')).remove(QLatin1Char('"'));
}

void GameRelease::setYear(const QString& year) {
  this->year = year;
}

QString GameRelease::getYear() const {
  return year.isEmpty() ? game->getYear() : year;
}

QString GameRelease::getTOSECName() const {
  // The title is cut to 100 characters before year and publisher are added, so a long title cannot
  // push them out. A game "Foo: Bar" gives "Foo - Bar (1985)(Publisher)".
  QString tosec_name = game->name.left(100).replace(QLatin1String(": "), QLatin1String(" - ")) +
                       QStringLiteral(" (") + getYear() + QStringLiteral(")(") + getPublisher() +
                       QStringLiteral(")");
  return removeFilepathCharacters(tosec_name.replace(QLatin1Char('/'), QLatin1Char('-'))).trimmed();
}

void GameRelease::addFile(GameFile* new_file) {
  if (!new_file) return;
  for (GameFile* file : files) {
    if (file == new_file) return;
    if (*file == *new_file) {
      file->importCredentialsFromFile(*new_file);
      return;
    }
  }
  // The file's previous game must be read before the back pointers are overwritten below, since
  // its name is what the aka note records.
  const Game* file_game = new_file->game;
  if (file_game && !file_game->name.contains(QLatin1String("Your Sinclair - Issue")) &&
      !file_game->name.contains(QLatin1String("Dizzy X"))) {
    const QString file_title = looseTitle(file_game->name);
    const QString content_desc = QString(new_file->content_desc).remove(QStringLiteral("ALT "));
    bool needs_aka = true;
    for (const QString& alias : getAllAliases()) {
      const QString title = looseTitle(alias);
      // Containment in either direction counts as a match, so a shorter or longer form of an alias
      // gets no note.
      if (file_title == title || file_title.contains(title) || title.contains(file_title)) {
        needs_aka = false;
        break;
      }
      if (!new_file->content_desc.isEmpty() && file_game->name.contains(content_desc)) {
        needs_aka = false;
        break;
      }
    }
    if (needs_aka)
      new_file->addNotes(QStringLiteral("[aka ") + file_game->name + QStringLiteral("]"));
  }
  new_file->game = game;
  new_file->release_seq = release_seq;
  new_file->release = this;
  files.push_back(new_file);
}

void GameRelease::addFiles(const std::vector<GameFile*>& files) {
  for (GameFile* file : files) addFile(file);
}

// Drops every match from the list only; the record itself stays in its arena. The key has the form
// wos_name|wos_path.
void GameRelease::removeFile(const QString& key) {
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&key](const GameFile* file) {
                               return file->wos_name + QLatin1Char('|') + file->wos_path == key;
                             }),
              files.end());
}

void GameRelease::importInfoFromGameFile(const GameFile& game_file) {
  const QString file_year = game_file.getYear();
  // The file's year is taken when the release has none and the file's is not 19xx, or when the
  // first four characters agree and the file's is longer: 1985 gives way to 1985-11.
  if ((year.isEmpty() && file_year != QLatin1String("19xx")) ||
      (getYear().left(4) == file_year.left(4) && file_year.size() > 4))
    year = file_year;
  const QString file_publisher = game_file.getPublisher();
  if (getPublisher() == QLatin1String("-") && file_publisher != QLatin1String("-"))
    publisher = file_publisher;
  const QString file_country = game_file.getCountry();
  if (country.isEmpty() && !file_country.isEmpty()) country = file_country;
}

QString GameRelease::toString() const {
  return QStringLiteral("<Release %1: %2, (%3)(%4), %5 files>")
      .arg(release_seq)
      .arg(getName(), year, publisher)
      .arg(files.size());
}

void GameRelease::getInfoFromLocalFiles() {
  // New records wait here because addFile appends to files, which would invalidate the loop
  // running over it.
  std::vector<GameFile*> more_files;
  for (GameFile* file : files) {
    const QString local_path = file->getLocalPath();
    if (local_path.isEmpty() || !QFileInfo::exists(local_path)) {
      printLine(local_path + QStringLiteral(" does not exist. Cannot get MD5 hashes."));
      continue;
    }
    try {
      const GameFileZip zip(local_path);
      const bool is_demo = local_path.toLower().contains(QLatin1String("(demo"));
      for (zip_int64_t i = 0; i < zip.count(); ++i) {
        const QString member = zip.name(i);
        const int dot = member.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot < 0 ? QString() : member.mid(dot + 1).toLower();
        if (!GAME_EXTENSIONS.contains(extension)) continue;
        const QByteArray content = zip.read(i);
        // A mismatch is only reported; the member's extension then becomes the format. Once the
        // first image has filled the record, further members are compared with that image's
        // format.
        if (file->format != extension)
          printLine(QStringLiteral("FORMAT MISMATCH: ") + file->wos_path + QLatin1Char(' ') +
                    member);
        // The first image fills the record itself; every further one becomes
        // a record of its own in this release.
        GameFile* target = file;
        // A filled MD5 marks the record as taken, even if it was set before this call. The copy is
        // made in this release's own arena, so the release never points into a shorter-lived one.
        if (!file->md5.isEmpty()) {
          target = file->copy(arena());
          target->wos_zipped_name = file->wos_zipped_name;
          target->release = file->release;
          more_files.push_back(target);
        }
        target->md5 =
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
        target->sha1 = QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
        target->crc32 = zip.crc32(i);
        target->wos_name = member.mid(member.lastIndexOf(QLatin1Char('/')) + 1);
        target->format = extension;
        target->is_demo = is_demo ? 1 : 0;
        target->setSize(static_cast<qint64>(zip.size(i)));
        target->setMachineType(member);
        target->setPart(member);
        target->setSide(member);
        target->setLanguageFromWosName();
      }
    } catch (const ArchiveError&) {
      // Images read before the failure keep their results, and the loop goes on to the next file.
      printLine(QStringLiteral("Bad zip file: ") + local_path);
    }
  }
  addFiles(more_files);
  // A file still without a hash had a missing or unreadable zip, or one with no game image. A file
  // hashed earlier stays even if its zip is gone.
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const GameFile* file) { return file->md5.isEmpty(); }),
              files.end());
}

}  // namespace tw
