/*
 * Holds the record of one title: setters tidy values on their way in, and getters put a default in
 * place of several missing ones. The raw fields stay empty where nothing is known, which other
 * methods test for, so a default from a getter must not be stored back. Files are reached through
 * the releases, whose position in the list is their number. The methods that derive genre,
 * country, descriptions and notes work on the files added before they are called. Cheats are read,
 * merged and written by the shared .pok functions.
 */
#include "classes/records/game.h"

#include <QRegularExpression>
#include <algorithm>

#include "classes/base/errors.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "classes/records/record_io.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

namespace {

// Publishers compared loosely: "U.S. Gold" and "US Gold" are one.
QString publisherKey(const QString& publisher) {
  return publisher.toLower().remove(QLatin1Char('.'));
}

struct PathGenre {
  const char* word;
  const char* genre;
};

// The first row whose word occurs in the path decides; "compilation" comes
// first because compilations also live below folders named after the others.
constexpr PathGenre PATH_GENRES[] = {
    {"compilation", "Compilation"},
    {"firmware", "Firmware"},
    {"magazines", "Electronic Magazine"},
    {"application", "Utility"},
    {"covertapes", "Covertape"},
    {"demos", "Scene Demo"},
    {"education", "General - Education"},
    {"documentation", "Documentation"},
    {"games", "Various Games"},
    {"music", "Music"},
    {"book", "Books"},
};

// The first match decides here too; setGenreFromFilePath uses " - Games" when no row fits.
constexpr PathGenre COMPILATION_SUFFIXES[] = {
    {"demo", " - Demos"},         {"education", " - Educational"},
    {"magazine", " - Magazines"}, {"application", " - Utilities"},
    {"book", " - Books"},         {"music", " - Music"},
    {"mixed", " - Mixed"},
};

// Languages whose files are either translations of a British or Spanish
// release or releases of their own country.
struct LanguageCountry {
  const char* language;
  const char* country;
};
constexpr LanguageCountry LANGUAGE_COUNTRIES[] = {
    {"pl", "PL"}, {"ru", "RU"}, {"cs", "CZ"}, {"sl", "SI"}, {"bs", "BS"},
};

}  // namespace

// The arena is kept by pointer and addFile makes releases in it, so it must outlive the game.
Game::Game(RecordArena& arena, const QString& name, int zxdb_id)
    : zxdb_id(zxdb_id), arena_(&arena) {
  setName(name);
}

Game::~Game() = default;

void Game::setName(const QString& name) {
  if (!name.isEmpty()) this->name = getFileSystemFriendlyName(name);
}

void Game::setPublisher(const QString& publisher) {
  // Stored as empty, "unknown" lets getPublisher fall back to the author.
  QString value = publisher == QLatin1String("unknown") ? QString() : publisher;
  value = removeBrackets(value).trimmed();
  value = value.replace(QLatin1Char('/'), QLatin1Char('-')).trimmed();
  // Trimmed once more, since taking out a part can leave blanks at the ends.
  this->publisher = value.remove(publisher_regex()).trimmed();
}

void Game::setAuthor(const QString& author) {
  if (!author.isEmpty()) this->author = author;
}

void Game::setYear(const QString& year) {
  this->year = year;
}

void Game::setNumberOfPlayers(int number_of_players) {
  this->number_of_players = number_of_players;
}

void Game::setNumberOfPlayers(const QString& number_of_players) {
  if (number_of_players.isEmpty()) return;
  // Only the first word is read: "2 players" gives 2, while "1-2" is no whole number and throws.
  const QString first_word = number_of_players.section(QLatin1Char(' '), 0, 0).trimmed();
  bool ok = false;
  const int value = first_word.toInt(&ok);
  if (!ok)
    throw ValueError(QStringLiteral("Number of players is not a whole number: ") +
                     number_of_players);
  this->number_of_players = value;
}

void Game::setMultiplayerType(const QString& multiplayer_type) {
  this->multiplayer_type = multiplayer_type;
}

void Game::setMachineType(const QString& machine_type) {
  if (machine_type.isEmpty()) {
    this->machine_type = QStringLiteral("48K");
    return;
  }
  if (machine_type.contains(QLatin1String("TC20")) ||
      machine_type.contains(QLatin1String("TS20"))) {
    this->machine_type = QStringLiteral("TC2048-TS2068");
    return;
  }
  QString value = QString(machine_type)
                      .remove(QStringLiteral("ZX-Spectrum"))
                      .replace(QLatin1Char('/'), QLatin1Char('-'))
                      .trimmed();
  // "ZX-Spectrum 128 +2/+3" is "128 +2-+3" by now and ends as "+2-+3"; "ZX-Spectrum 48K/128K" has
  // neither mark and stays "48K-128K".
  if (value.contains(QLatin1String("+2")) || value.contains(QLatin1String("+3")))
    value.remove(QStringLiteral("128 "));
  this->machine_type = value;
}

void Game::setLanguage(const QString& language) {
  // Cut to two letters, "M-2" is stored as "m-", which getLanguage reads as "en" because of the
  // final hyphen.
  this->language = language.isEmpty() ? QStringLiteral("en") : language.toLower().left(2);
}

void Game::setGenre(const QString& genre) {
  // "I/O" must be replaced before the single slash, or it would become "I-O". "Arcade: Maze"
  // becomes "Arcade - Maze".
  this->genre = QString(genre)
                    .replace(QLatin1Char(':'), QLatin1String(" -"))
                    .replace(QLatin1String("I/O"), QLatin1String("IO"))
                    .replace(QLatin1Char('/'), QLatin1Char('-'));
}

void Game::setAvailability(const QString& availability) {
  this->availability = availability;
}

// This overwrites rather than merges: an empty year or genre clears the one held, and an empty
// machine type or language becomes "48K" or "en". The name, author and multiplayer type are left
// alone.
void Game::setParams(const Params& params) {
  setPublisher(params.publisher);
  setYear(params.year);
  setGenre(params.genre);
  setNumberOfPlayers(params.number_of_players);
  setMachineType(params.machine_type);
  setLanguage(params.language);
  setAvailability(params.availability);
  pok_file_contents = params.pok_file_contents;
  tipshop_multiface_pokes_section = params.tipshop_multiface_pokes_section;
}

QString Game::getGenre() const {
  return genre.isEmpty() ? QStringLiteral("Unknown") : genre;
}

QString Game::getYear() const {
  return year.isEmpty() ? QStringLiteral("19xx") : year;
}

QString Game::getPublisher() const {
  if (!publisher.isEmpty()) return publisher;
  if (!author.isEmpty()) return author;
  return QStringLiteral("-");
}

QString Game::getAuthor() const {
  return author.isEmpty() ? QStringLiteral("-") : author;
}

QString Game::getLanguage() const {
  if (language.isEmpty() || language.startsWith(QLatin1Char('?')) ||
      language.endsWith(QLatin1Char('-')))
    return QStringLiteral("en");
  return language;
}

QString Game::getMultiplayerType() const {
  return MULTIPLAYER_TYPES.value(multiplayer_type);
}

QString Game::getWosID() const {
  // Padded with zeros to seven digits: 30 gives "0000030". A longer number is not cut.
  return QStringLiteral("%1").arg(zxdb_id, 7, 10, QLatin1Char('0'));
}

QString Game::getWosUrl() const {
  return WOS_SITE_ROOT + QStringLiteral("/infoseekid.cgi?id=") + getWosID();
}

QString Game::getSpectrumComputingURL() const {
  // Identifiers above this were given to titles the catalogue added itself.
  if (zxdb_id > 9000000) return QStringLiteral("This file is not in ZXDB");
  return ZXDB_SITE_ROOT + QStringLiteral("/index.php?cat=96&id=") + QString::number(zxdb_id);
}

QString Game::getTipshopUrl() const {
  return tipshop_page;
}

QString Game::getTOSECName(int game_name_length) const {
  // A negative length asks for the default limit; 0 is a real length and leaves the name part
  // empty.
  const int length = game_name_length < 0 ? MAX_GAME_NAME_LENGTH : game_name_length;
  // Only the name is cut, so year and publisher stay whole. The cut comes before ": " grows to " -
  // ", so each such pair makes the name part one character longer than the limit.
  QString tosec_name = name.left(length).replace(QLatin1String(": "), QLatin1String(" - ")) +
                       QStringLiteral(" (") + getYear() + QStringLiteral(")(") + getPublisher() +
                       QStringLiteral(")");
  // Slashes are replaced over the whole text because getPublisher may give the author, which
  // setAuthor stores as it came.
  return removeFilepathCharacters(tosec_name.replace(QLatin1Char('/'), QLatin1Char('-'))).trimmed();
}

QStringList Game::getAliases() const {
  QStringList aliases;
  for (const GameRelease* release : releases) aliases += release->aliases;
  // Longest first, and equal lengths in descending order: "ab", "xyz", "cd" become "xyz", "cd",
  // "ab". The names are made file-system friendly only afterwards, so the order follows the
  // original lengths. Repeats are kept.
  std::sort(aliases.begin(), aliases.end(), [](const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() > b.size();
    return b < a;
  });
  for (QString& alias : aliases) alias = getFileSystemFriendlyName(alias);
  return aliases;
}

void Game::addRelease(GameRelease* release) {
  if (release) releases.push_back(release);
}

void Game::addFile(GameFile* new_file, int release_seq) {
  if (!new_file) return;
  if (release_seq < 0)
    throw ValueError(QStringLiteral("Release number below 0: ") + QString::number(release_seq));
  // Releases are addressed by their number; a file for a release the game
  // does not have yet gets that release (and any before it) rather than
  // being lost.
  while (releases.size() <= static_cast<std::size_t>(release_seq)) {
    // The list size is the next free number, which keeps number and position equal. With one
    // release present, a file for release 2 first creates releases 1 and 2.
    const int next_seq = static_cast<int>(releases.size());
    addRelease(arena_->make<GameRelease>(next_seq, QString(), QString(), QString(), this));
  }
  releases[static_cast<std::size_t>(release_seq)]->addFile(new_file);
}

// The list is built anew on each call, in release order, and holds plain pointers to the files.
// Changing a file through it changes the record; changing the list does not.
std::vector<GameFile*> Game::getFiles() const {
  std::vector<GameFile*> files;
  for (const GameRelease* release : releases)
    files.insert(files.end(), release->files.begin(), release->files.end());
  return files;
}

GameFile* Game::findFileByCRC32(const QString& crc32) const {
  // The first match in release order wins. An empty crc32 matches a file whose own is empty, so
  // callers should have a value to look for.
  for (GameFile* file : getFiles())
    if (file->crc32 == crc32) return file;
  return nullptr;
}

GameFile* Game::findFileByMD5(const QString& md5) const {
  for (GameFile* file : getFiles())
    if (file->md5 == md5) return file;
  return nullptr;
}

GameRelease* Game::findReleaseByFile(GameFile* game_file, bool strict) {
  // A lone release is returned without any comparison, even when strict, and takes over nothing
  // from the file.
  if (releases.size() == 1) return releases.front();
  if (game_file && !game_file->md5.isEmpty()) {
    for (GameRelease* release : releases) {
      for (const GameFile* file : release->files) {
        if (file->md5 == game_file->md5) {
          // Only a match by digest passes the file's details on to the release; the looser match
          // by publisher below just returns it.
          release->importInfoFromGameFile(*game_file);
          return release;
        }
      }
    }
  }
  if (game_file && game_file->game) {
    const QString wanted = publisherKey(game_file->game->publisher);
    for (GameRelease* release : releases)
      if (publisherKey(release->publisher) == wanted) return release;
  }
  // Nothing matched: a strict search says so, any other settles for the first release. Null is
  // still possible then, when the game has no releases.
  if (strict || releases.empty()) return nullptr;
  return releases.front();
}

void Game::setGenreFromFilePath(const QString& path) {
  // This publisher decides the genre whatever the path says.
  if (publisher == DEMOSCENE_PUBLISHER) {
    genre = QStringLiteral("Scene Demo");
    return;
  }
  // The folder part and the last component, joined without the separator.
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QString joined = (cut < 0 ? path : path.left(cut) + path.mid(cut + 1)).toLower();
  // The path is in lower case by now, so the words in both tables must be too or they would never
  // match.
  const auto has = [&joined](const char* word) { return joined.contains(QLatin1String(word)); };
  for (const PathGenre& row : PATH_GENRES) {
    if (!has(row.word)) continue;
    genre = QLatin1String(row.genre);
    // "Compilations/Games/Mega Demo.tap" meets the "compilation" row before "games", then "demo"
    // among the suffixes, and gives "Compilation - Demos".
    if (genre == QLatin1String("Compilation")) {
      QString suffix = QStringLiteral(" - Games");
      for (const PathGenre& suffix_row : COMPILATION_SUFFIXES) {
        if (has(suffix_row.word)) {
          suffix = QLatin1String(suffix_row.genre);
          break;
        }
      }
      genre += suffix;
    }
    return;
  }
}

void Game::setTypeFromFiles() {
  // A bare "Compilation" goes on, to be refined with a suffix; any other genre already set is
  // kept.
  if (!genre.isEmpty() && genre != QLatin1String("Compilation")) return;
  const std::vector<GameFile*> files = getFiles();
  for (const GameFile* file : files) {
    // The first pass looks at compilation paths alone, so one of them outranks the folders of
    // files that come before it.
    if (!file->tosec_path.contains(QLatin1String("Compilation"))) continue;
    setGenreFromFilePath(file->tosec_path);
    if (!genre.isEmpty()) break;
  }
  // A bare "Compilation" for which no such path was found stops here unchanged; the second pass
  // serves only an empty genre.
  if (!genre.isEmpty()) return;
  for (const GameFile* file : files) {
    setGenreFromFilePath(file->tosec_path);
    if (!genre.isEmpty()) break;
  }
}

void Game::setCountryFromFiles() {
  for (GameFile* file : getFiles()) {
    const QString file_language = file->getLanguage();
    const auto row = std::find_if(std::begin(LANGUAGE_COUNTRIES), std::end(LANGUAGE_COUNTRIES),
                                  [&file_language](const LanguageCountry& r) {
                                    return file_language == QLatin1String(r.language);
                                  });
    if (row == std::end(LANGUAGE_COUNTRIES)) continue;
    const QString country = file->getCountry();
    // A "pl" file with country "GB" is taken as a translation and flagged "[tr pl]". With no
    // country it makes its release one of "PL" instead, and gives the game its language if that
    // has none. A file with any other country is left as it is.
    if (country == QLatin1String("GB") || country == QLatin1String("ES")) {
      file->addModFlag(QStringLiteral("[tr ") + file_language + QStringLiteral("]"));
      file->language.clear();
    } else if (country.isEmpty()) {
      if (file->release) file->release->country = QLatin1String(row->country);
      if (file->game && file->game->language.isEmpty()) file->game->language = file_language;
      file->language.clear();
    }
  }
}

void Game::setContentDescForZXDBFiles(const QMap<QString, QString>& lookup_table) {
  for (GameFile* file : getFiles()) {
    // The table must be keyed in just this form, path and name joined by "|"; a file not found
    // keeps its description.
    const QString key = file->wos_path + QLatin1Char('|') + file->wos_name;
    const auto found = lookup_table.constFind(key);
    if (found != lookup_table.constEnd()) file->content_desc = *found;
  }
}

void Game::setContentDescForFiles(const QMap<QString, QString>& lookup_table) {
  for (GameFile* file : getFiles()) {
    const auto found = lookup_table.constFind(file->md5);
    if (found != lookup_table.constEnd()) {
      // A table entry replaces a description already there, while the name taken from the TOSEC
      // path only fills an empty one.
      file->content_desc = *found;
    } else if (!file->tosec_path.isEmpty() && file->content_desc.isEmpty()) {
      file->setContentDesc(records::baseName(file->tosec_path));
    }
  }
}

void Game::setNotesForFiles(const QMap<QString, QString>& lookup_table) {
  for (GameFile* file : getFiles()) {
    const auto found = lookup_table.constFind(file->getMD5());
    if (found != lookup_table.constEnd()) {
      file->notes = *found;
      // Notes from the table are final: the steps below, which work on the notes by other means,
      // are passed over.
      continue;
    }
    file->setAka();
    file->setReRelease();
    // The covertape note is dropped only where it names the release's own publisher; one that
    // names another stays.
    if (file->notes.contains(QLatin1String("Covertape")) && file->release)
      file->notes.remove(QStringLiteral("[") + file->release->getPublisher() +
                         QStringLiteral(" Covertape]"));
  }
}

void Game::mergeDescriptionsWithOldDBFile() {
  importPokFile();
}

void Game::addCheat(const Cheat& cheat, bool modify_description_on_collision) {
  addCheatTo(cheats, cheat, modify_description_on_collision);
}

QString Game::getPokFileContents() const {
  return cheatsToPokText(cheats);
}

void Game::exportPokFile(const QString& file_path) const {
  writePokFile(file_path, cheats);
}

void Game::importPokFile(const QString& file_path, const QString& text) {
  // The page address is filled in before any file is looked for, so it is set even when no .pok
  // file turns up.
  if (tipshop_page.isEmpty())
    tipshop_page = TIPSHOP_SITE_ROOT + QStringLiteral("/cgi-bin/info.pl?wosid=") + getWosID();
  QStringList lines;
  // Null and empty differ here: an empty text that is not null counts as given, adds no cheats and
  // keeps the disk from being searched.
  if (!text.isNull()) {
    lines = pokTextLines(text);
  } else {
    const QString path = file_path.isEmpty() ? findPokFile() : file_path;
    if (path.isEmpty()) return;
    lines = readPokFileLines(path);
  }
  // The cheats join those already held. The number is printed beside a poke that cannot be made,
  // and the ValueError then passes on to the caller.
  addCheatsFromPokLines(cheats, lines, QString::number(zxdb_id));
}

QString Game::findPokFile() const {
  // The getters supply their defaults to the search: a missing year is looked for as "19xx", a
  // missing publisher as the author or "-", as in getTOSECName.
  return findCollectedPokFile(name, getYear(), getPublisher());
}

QString Game::toString() const {
  return QStringLiteral("<Game ") + getWosID() + QLatin1Char(':') + getTOSECName() +
         QLatin1Char('>');
}

bool Game::operator==(const Game& other) const {
  // An id of 0 stands for none, so two games without ids are not equal on that ground alone.
  if (zxdb_id != 0 && zxdb_id == other.zxdb_id) return true;
  const auto without_blanks = [](const QString& text) {
    return QString(text).remove(QLatin1Char(' '));
  };
  // The order of the operands matters: a game with an id equals one without when name, year and
  // publisher agree, but not the other way round. Blanks in the name are ignored, so "Jet Man" and
  // "Jetman" differ only by case.
  return without_blanks(name) == without_blanks(other.name) && year == other.year &&
         publisher == other.publisher && (zxdb_id != 0 || other.zxdb_id == 0);
}

}  // namespace tw
