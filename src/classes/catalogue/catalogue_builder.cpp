#include "classes/catalogue/catalogue_builder.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

#include "classes/catalogue/dat_reader.h"
#include "classes/catalogue/database.h"
#include "classes/records/cheat.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

const QString TOSEC_DAT_NAME_PREFIX = QStringLiteral("Sinclair ZX Spectrum");

QString tosecPathForEntry(const QString& dat_name, const QString& entry_name) {
  return QString(dat_name).replace(QLatin1String(" - "), QLatin1String("\\")) % QLatin1Char('\\') %
         entry_name;
}

namespace {

// A DAT without a name in its header is named after its file, less the
// groups a DAT pack adds to file names, such as " (TOSEC-v2025-03-13_CM)".
QString datName(const Dat& dat, const DatLocation& location) {
  if (!dat.name.isEmpty()) return dat.name;
  static const QRegularExpression trailing_groups(QStringLiteral("(\\s*\\([^()]*\\))+$"));
  return location.baseName().remove(trailing_groups).trimmed();
}

// "[aka X]" notes name further titles of a release; the name parser passes
// them over, so they are read here and given to the release.
QStringList akaTitles(const QString& entry_name) {
  static const QRegularExpression aka(QStringLiteral("\\[aka ([^\\]]+)\\]"));
  QStringList titles;
  auto it = aka.globalMatch(entry_name);
  while (it.hasNext()) titles.append(it.next().captured(1).trimmed());
  return titles;
}

// The notes of a file as its DAT entry states them: what the name parser
// keeps, and the "[aka ...]" and "[re-release]" notes it passes over. Stated,
// they are exact; derived from the grouping they would be guesses.
QString statedNotes(GameFile& file, const QString& entry_name) {
  static const QRegularExpression square(QStringLiteral("\\[([^\\]]*)\\]"));
  auto it = square.globalMatch(entry_name);
  while (it.hasNext()) {
    const QString content = it.next().captured(1);
    if (content.startsWith(QLatin1String("aka ")) || content == QLatin1String("re-release")) {
      file.addNotes(QLatin1Char('[') + content + QLatin1Char(']'));
    }
  }
  return file.notes;
}

// The language a file is translated into, from its "[tr xx]" flag; empty
// when it is not a translation.
QString translation(const GameFile& file) {
  const int at = file.mod_flags.indexOf(QLatin1String("[tr "));
  return at < 0 ? QString() : file.mod_flags.mid(at + 4, 2);
}

// One catalogued file as read, with what grouping needs of its own name.
struct ReadFile {
  GameFile* file;
  QStringList aka_titles;
  QString notes;  // as the entry states them
  QString title;  // of its game
};

// Where the title of a file of a set (a part, tape or disk) may be cut
// before a " - " that introduces its contents; -1 when it may not.
int setTitleCut(const GameFile& file) {
  return file.part > 0 ? file.game->name.indexOf(QLatin1String(" - ")) : -1;
}

QString setKey(const GameFile& file, int cut) {
  return file.game->name.left(cut) % QLatin1Char('|') % file.game->year % QLatin1Char('|') %
         file.game->publisher;
}

// The tapes or disks of one set often carry their contents after " - "
// ("100% Dynamite - Double Dragon (1990)(Ocean)(Tape 1 of 2 Side B)"). They
// are one game, named before the " - ", so that its number of parts counts
// them all; the rest becomes each file's content description. Where every
// part of a set says the same after the " - ", that is part of the title.
void setTitles(std::vector<ReadFile>& files) {
  QHash<QString, QSet<QString>> contents;  // by set
  for (const ReadFile& read : files) {
    const int cut = setTitleCut(*read.file);
    if (cut > 0) contents[setKey(*read.file, cut)].insert(read.file->game->name.mid(cut));
  }
  for (ReadFile& read : files) {
    read.title = read.file->game->name;
    const int cut = setTitleCut(*read.file);
    if (cut > 0 && contents.value(setKey(*read.file, cut)).size() > 1) {
      read.title = read.title.left(cut);
    }
  }
}

// A release is one publisher's edition of a year in one country; a
// translation is an edition of its own, and so is one that spells the title
// differently, since a release names its files with its title.
struct ReleaseKey {
  QString year;
  QString publisher;
  QString country;
  QString translation;
  QString title;
  bool operator<(const ReleaseKey& other) const {
    return std::tie(year, publisher, country, translation, title) <
           std::tie(other.year, other.publisher, other.country, other.translation, other.title);
  }
};

struct Title {
  std::vector<ReadFile> files;  // in the order read
};

bool sameFile(const struct stat& a, const QString& path) {
  struct stat b {};
  return ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A catalogue is an SQLite file with the catalogue's tables. The file is
// opened read-only, so that looking changes nothing in it; an empty file
// holds nothing to lose.
bool replaceableByCatalogue(const QString& path, qint64 size) {
  if (size == 0) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArray("SQLite format 3", 16))
    return false;
  file.close();
  sqlite3* db = nullptr;
  bool tables = false;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
        "name IN ('game', 'game_release', 'game_file')";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      tables = sqlite3_column_int(statement, 0) == 3;
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return tables;
}

// One swapped argument must not cost the DAT pack or any other file: the
// output may replace only a catalogue, and never an input (a folder input is
// no regular file, and each file input is among the DATs found).
void checkOutput(const QString& output, const std::vector<DatLocation>& locations) {
  struct stat target {};
  if (::stat(QFile::encodeName(output).constData(), &target) != 0) return;
  for (const DatLocation& location : locations) {
    if (sameFile(target, location.path))
      throw UnusableOutput(
          QStringLiteral("The output %1 is the input %2").arg(output, location.path));
  }
  if (!S_ISREG(target.st_mode) || !replaceableByCatalogue(output, target.st_size))
    throw UnusableOutput(QStringLiteral("The output %1 exists and is not a catalogue").arg(output));
}

// A build killed outright leaves its partial catalogue behind. Each build
// holds a lock on its own, so one that no build holds is left over and goes.
void removeAbandonedParts(const QFileInfo& output) {
  const QDir folder = output.absoluteDir();
  const QString prefix = output.fileName() + QLatin1Char('.');
  const QString suffix = QStringLiteral(".part");
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
    if (!name.startsWith(prefix) || !name.endsWith(suffix) ||
        name.size() != prefix.size() + 6 + suffix.size())
      continue;
    const QByteArray path = QFile::encodeName(folder.filePath(name));
    const int handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) continue;
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) ::unlink(path.constData());
    ::close(handle);
  }
}

class Builder {
 public:
  Builder(const CatalogueBuildOptions& options, const BuildProgress& progress)
      : options_(options), progress_(progress) {}

  CatalogueBuildSummary run() {
    const std::vector<DatLocation> locations =
        findDatFiles(options_.inputs, TOSEC_DAT_NAME_PREFIX, &summary_.other_dats);
    checkOutput(options_.output, locations);
    readDats(locations);
    if (read_.empty()) throw NothingToCatalogue(summary_.problems);
    std::vector<Game*> games = groupFiles();
    writeCatalogue(games);
    return summary_;
  }

 private:
  void report(const QString& phase, int done, int total, const QString& item) {
    if (progress_ && !progress_(phase, done, total, item)) throw BuildCancelled();
  }

  void readDats(const std::vector<DatLocation>& locations) {
    const int total = static_cast<int>(locations.size());
    for (int i = 0; i < total; ++i) {
      const DatLocation& location = locations[i];
      report(QStringLiteral("Reading"), i, total, location.label());
      Dat dat;
      try {
        dat = readDat(readDatFile(location), location.label());
      } catch (const DatError& error) {
        ++summary_.malformed_dats;
        summary_.problems.append(error.message());
        continue;
      }
      ++summary_.dats;
      addEntries(datName(dat, location), dat.entries);
    }
    report(QStringLiteral("Reading"), total, total, {});
  }

  void addEntries(const QString& dat_name, const std::vector<DatEntry>& entries) {
    const bool filtered =
        options_.entry_filter.isValid() && !options_.entry_filter.pattern().isEmpty();
    for (const DatEntry& entry : entries) {
      ++summary_.entries;
      const QString extension = entry.name.section(QLatin1Char('.'), -1).toLower();
      if (!entry.name.contains(QLatin1Char('.')) || !GAME_EXTENSIONS.contains(extension)) {
        ++summary_.skipped_entries;
        continue;
      }
      if (entry.md5.isEmpty()) {
        ++summary_.entries_without_md5;
        continue;
      }
      if (filtered && !options_.entry_filter.match(entry.name).hasMatch()) {
        ++summary_.filtered_entries;
        continue;
      }
      GameFile* file = arena_.make<GameFile>(tosecPathForEntry(dat_name, entry.name), entry.size,
                                             nullptr, nullptr, QStringLiteral("tosec"));
      file->md5 = entry.md5;
      file->crc32 = entry.crc32;
      file->sha1 = entry.sha1;
      read_.push_back({file, akaTitles(entry.name), statedNotes(*file, entry.name), {}});
    }
  }

  std::vector<Game*> groupFiles() {
    setTitles(read_);
    for (ReadFile& read : read_) {
      QString key = getSearchStringFromGameName(read.title);
      if (key.isEmpty()) key = read.title;
      titles_[key].files.push_back(std::move(read));
    }
    read_.clear();
    std::vector<Game*> games;
    games.reserve(titles_.size());
    const int total = static_cast<int>(titles_.size());
    int done = 0;
    int next_id = FIRST_NON_ZXDB_ID + 1;
    // std::map keeps the titles sorted, so ids do not depend on the order of the inputs.
    for (auto& [key, title] : titles_) {
      if (done % 1000 == 0) report(QStringLiteral("Grouping"), done, total, {});
      ++done;
      Game* game = makeGame(title, next_id++);
      games.push_back(game);
    }
    report(QStringLiteral("Grouping"), total, total, {});
    return games;
  }

  Game* makeGame(const Title& title, int zxdb_id) {
    // One release per key; the earliest is release 0.
    std::map<ReleaseKey, std::vector<const ReadFile*>> by_release;
    for (const ReadFile& read : title.files) {
      const GameFile& file = *read.file;
      by_release[{file.game->year, file.game->publisher, file.getCountry(), translation(file),
                  read.title}]
          .push_back(&read);
    }
    // The game is named as its first release is: that release is given the
    // game's name as one of its titles.
    Game* game = arena_.make<Game>(by_release.begin()->first.title, zxdb_id);
    game->setYear(by_release.begin()->first.year);
    // The catalogue gives a release whose publisher is unknown ("-") its
    // game's publisher; so the game of such a release leaves its own unknown
    // too, rather than lend the first release's.
    const bool unknown_publisher = std::any_of(
        by_release.cbegin(), by_release.cend(),
        [](const auto& release) { return release.first.publisher == QLatin1String("-"); });
    if (!unknown_publisher) game->setPublisher(by_release.begin()->first.publisher);
    // The names leave English out, so files without a language of their own
    // are in English rather than in whatever a translation of the game is.
    game->setLanguage(QString());
    int release_seq = 0;
    for (const auto& [key, files] : by_release) {
      // A translation that names no country is a dump of an edition that the
      // names leave unmarked, the British one. Given that country, it reads
      // to setCountryFromFiles as a translation, not as a release made in the
      // translation's country, which would show that country in its names.
      const QString country =
          key.country.isEmpty() && !key.translation.isEmpty() ? QStringLiteral("GB") : key.country;
      GameRelease* release =
          arena_.make<GameRelease>(release_seq, key.year, key.publisher, country, game);
      game->addRelease(release);
      for (const ReadFile* read : files) {
        release->addAlias(read->title);
        release->addAliases(read->aka_titles);
      }
      for (const ReadFile* read : files) {
        if (read->file->game->x_rated) game->x_rated = true;
        game->addFile(read->file, release_seq);
      }
      ++release_seq;
    }
    game->setTypeFromFiles();
    game->setCountryFromFiles();
    game->setContentDescForFiles();
    QMap<QString, QString> stated_notes;
    for (const ReadFile& read : title.files) stated_notes.insert(read.file->md5, read.notes);
    game->setNotesForFiles(stated_notes);
    for (GameFile* file : game->getFiles()) file->sortPublishers();
    if (!options_.pokes_folder.isEmpty()) importCheats(game);
    return game;
  }

  void importCheats(Game* game) {
    const QString path = findCollectedPokFile(game->name, game->getYear(), game->getPublisher(),
                                              options_.pokes_folder);
    if (path.isEmpty()) return;
    try {
      game->importPokFile(path);
    } catch (const Error& error) {
      summary_.problems.append(path % QStringLiteral(": ") % error.message());
    }
  }

  void writeCatalogue(const std::vector<Game*>& games) {
    const QFileInfo output(options_.output);
    QDir().mkpath(output.absolutePath());
    removeAbandonedParts(output);
    // Written under another name and renamed at the end, so that a failed or
    // interrupted build never leaves a partial catalogue under the output name.
    // It stays open, locked, while the build runs: see removeAbandonedParts.
    QTemporaryFile temporary(output.absoluteFilePath() + QStringLiteral(".XXXXXX.part"));
    if (!temporary.open()) {
      throw DatabaseError(QStringLiteral("Cannot create ") % temporary.fileTemplate() %
                          QStringLiteral(": ") % temporary.errorString());
    }
    if (::flock(temporary.handle(), LOCK_EX) != 0) {
      throw DatabaseError(QStringLiteral("Cannot lock ") % temporary.fileName() %
                          QStringLiteral(": ") % QString::fromLocal8Bit(std::strerror(errno)));
    }
    {
      Database database(temporary.fileName());
      database.createTables();
      database.loadAliases(
          options_.publisher_aliases_path.isEmpty() ? PUBLISHER_ALIASES_PATH
                                                    : options_.publisher_aliases_path,
          options_.game_name_aliases_path.isEmpty() ? GAME_NAME_ALIASES_PATH
                                                    : options_.game_name_aliases_path);
      const int total = static_cast<int>(games.size());
      for (int i = 0; i < total; ++i) {
        if (i % 1000 == 0) report(QStringLiteral("Writing"), i, total, {});
        database.addGame(games[i]);
      }
      database.commit();
      report(QStringLiteral("Writing"), total, total, {});
    }
    for (const Game* game : games) {
      ++summary_.games;
      summary_.releases += static_cast<int>(game->releases.size());
      for (const GameRelease* release : game->releases) {
        summary_.files += static_cast<int>(release->files.size());
      }
    }
    // The temporary file is private to its owner; the catalogue gets the
    // permissions of any file the user creates.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::error_code error;
    std::filesystem::permissions(QFile::encodeName(temporary.fileName()).toStdString(),
                                 static_cast<std::filesystem::perms>(0666 & ~mask), error);
    std::filesystem::rename(QFile::encodeName(temporary.fileName()).toStdString(),
                            QFile::encodeName(output.absoluteFilePath()).toStdString(), error);
    if (error) {
      throw DatabaseError(QStringLiteral("Cannot move the catalogue to ") %
                          output.absoluteFilePath() % QStringLiteral(": ") %
                          QString::fromStdString(error.message()));
    }
    temporary.setAutoRemove(false);
  }

  const CatalogueBuildOptions& options_;
  const BuildProgress& progress_;
  CatalogueBuildSummary summary_;
  RecordArena arena_;
  std::vector<ReadFile> read_;  // until grouped into titles_
  std::map<QString, Title> titles_;
};

}  // namespace

CatalogueBuildSummary buildCatalogue(const CatalogueBuildOptions& options,
                                     const BuildProgress& progress) {
  return Builder(options, progress).run();
}

}  // namespace tw
