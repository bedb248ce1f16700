#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tw {

class ArchivedFile;
class Game;
class GameRelease;
class RecordArena;

constexpr int SIDE_A = 1;
constexpr int SIDE_B = 2;

// One tape, disk, snapshot or cartridge image: where it came from, where it
// goes, its hashes and its TOSEC attributes. Lives in a RecordArena; see
// record_arena.h. Its behaviour is spread by concern over game_file.cpp
// (record, content and hashes), game_file_tosec.cpp (reading TOSEC names),
// game_file_naming.cpp (output names and placeholders) and
// game_file_filters.cpp (filter predicates).
class GameFile {
 public:
  // With an empty path the record is blank. With no game given, the file is
  // described from its own name: a new game and release 0 are made in the
  // same arena. `source` "wos" or "tosec" says what kind of path it is.
  explicit GameFile(RecordArena& arena, const QString& path = {}, qint64 size = 0,
                    Game* game = nullptr, GameRelease* release = nullptr,
                    const QString& source = {});
  GameFile(const GameFile&) = delete;
  GameFile& operator=(const GameFile&) = delete;
  ~GameFile();

  // Record, content and hashes.
  bool operator==(const GameFile& other) const;
  bool operator!=(const GameFile& other) const { return !(*this == other); }
  QString toString() const;
  QString getPath() const;  // empty when absent
  QString getDestPath() const;
  QString getAbsoluteDestPath() const;
  QString getSrcPathForLog() const;
  QString getWosPath(const QString& root) const;
  QString getLocalPath() const;  // empty when absent
  void setSize(qint64 size);
  void setSize(const QString& size);
  QString getFormat(const QString& path = {}) const;  // empty when no format
  std::optional<QByteArray> getFileHandle(const QString& local_path, bool zipped = false);
  QString getMD5();
  QString getCRC32();
  QString getSHA1();
  // A new record in `arena` from this one's wos_path, size and game.
  GameFile* copy(RecordArena& arena) const;
  void importCredentialsFromGame(Game* game, bool overwrite = false);
  void importCredentialsFromFile(const GameFile& other, bool overwrite = false);
  // A file described from its own TOSEC-style name that the catalogue knows
  // by that name only: it takes `matched` and the release that its name's
  // year, publisher and country point at (the first when none does), and
  // keeps what its own name says of this dump, "[aka ...]" titles included.
  void importCredentialsFromNameMatch(Game* matched);
  // Catalogued, but not this content: known by name only.
  bool isKnownByNameOnly() const;

  // Reading TOSEC-style names.
  void getGameFromFileName(const QString& path);
  void getParamsFromTOSECPath(const QString& path);
  void setReleaseDate(const QString& date);
  void setMachineType(const QString& text);
  void setLanguage(const QString& language);
  void setCountry(const QString& country);
  void setPart(const QString& text);
  void setSide(const QString& text);
  bool isModFlag(const QString& text) const;
  void addModFlag(const QString& flag);
  void sortModFlags();
  void addNotes(const QString& note);
  void sortNotes();
  void setLanguageFromWosName();
  void setContentDesc(const QString& file_name);
  void setReRelease();
  void setAka();
  void removeAka();
  void sortPublishers();

  // Output names and path placeholders. A title length of -1 stands for
  // MAX_GAME_NAME_LENGTH. A title for a file name of 70 characters or fewer
  // drops one more "[aka " note from `notes` each time, so these are not const.
  QMap<QString, QString> getOutputPathFormatKwargs(int game_name_length = -1,
                                                   bool for_filename = false);
  // Fills `pattern` (fillOutputPattern) with the values that
  // getOutputPathFormatKwargs would give, computing only those it names.
  QString fillPattern(const QString& pattern, int game_name_length = -1, bool for_filename = false);
  // The names of the path placeholders, in the order of their table.
  static const QStringList& placeholderNames();
  // Where the catalogue knows the file's own TOSEC name (getDatName), that
  // name stands for the TOSEC structure at the full title length.
  QString getOutputName(const QString& structure = {}, int game_name_length = -1);
  QString getTOSECName(int game_name_length = -1);
  // The file name of `tosec_path` without its extension when the record's
  // catalogue game lists this content under that path; empty otherwise (a
  // file read from its own name has its own path there).
  QString getDatName() const;
  QString getGameName(int game_name_length = -1, bool for_filename = false,
                      bool short_name = false);
  QString getType() const;
  QString getGenre() const;
  QString getYear(bool for_filename = true) const;
  QString getPublisher(bool restricted = false) const;
  QString getAuthor(bool restricted = false) const;
  QString getMaxPlayers() const;
  QString getCountry() const;
  QString getMachineType() const;
  QString getMedia() const;
  QString getPart() const;
  QString getSide() const;
  QString getOriginalName() const;
  QString getLanguage() const;
  QString getNotes() const;
  QString getContentDesc() const;
  int countAlternateDumpsIn(const std::vector<GameFile*>& files);
  int countFilesWithSameDestIn(const std::vector<GameFile*>& files) const;
  // The further-dump number that the file's own name gives: 1 for "[a]", 3
  // for "[a3]", 0 without a mark. Only a file known by name only keeps it.
  int getOwnAlternateNumber() const;
  // Whether `file_name` is a name the catalogue gives to a file of this
  // record's game whose content is another, and never to this content: no
  // file may bear it.
  bool bearsDatNameOfOtherContent(const QString& file_name) const;
  void addAlternateModFlag(int copies_count, bool tosec_compliant, bool short_filenames);

  // Collection filters (game_file_filters.cpp). The flag tests are plain text
  // containment: "[t" also matches a translation such as [tr de].
  int getReleaseSeq() const;  // 0 without a release
  bool isAlternate() const;   // its content is an "[a]" entry of its DAT
  bool isHack() const;        // cracked, hacked, modified, fixed or trained
  bool isBadDump() const;
  // The "[adult]" flag of its DAT entry, or of its own name when the content
  // is not catalogued; the game's mark for a file without a TOSEC name.
  bool isXRated() const;
  // The records of `files` equal in content to this one (this one included
  // when listed), in their order. The format and the alternate marks are not
  // compared.
  std::vector<GameFile*> getEquals(const std::vector<GameFile*>& files) const;
  // The place of `format` in `formats` (first occurrence), 99 when missing;
  // without a list, in GAME_EXTENSIONS.
  int getSortIndex() const;
  int getSortIndex(const QStringList& formats) const;

  RecordArena& arena() const { return *arena_; }

  QString path;
  Game* game = nullptr;
  GameRelease* release = nullptr;
  int release_seq = 0;
  QString wos_name;
  QString wos_zipped_name;
  QString wos_path;
  QString tosec_path;
  QString content_desc;
  int is_demo = 0;
  QString release_date;
  QString machine_type;
  QString language;
  int part = 0;
  int side = 0;
  QString mod_flags;
  QString alt_mod_flag;
  QString notes;
  QString format;
  qint64 size = 0;
  QString md5;
  QString crc32;
  QString sha1;
  QString src;
  QString dest;
  QString alt_dest;
  bool file_is_alone_in_archive = false;
  std::shared_ptr<ArchivedFile> file_in_archive;
  QStringList alt_src;
  std::vector<std::shared_ptr<ArchivedFile>> alt_files_in_archives;
  int bundled_times = 0;

 private:
  // The last component of a path, "/" and "\" both separating; and a name
  // without what follows its last ".".
  static QString lastPathComponent(const QString& path);
  static QString withoutExtension(const QString& name);
  // The base name without its extension and without any "(demo)".
  static QString tosecNameOf(const QString& path);
  // One placeholder's value; nothing for an unknown name.
  std::optional<QString> placeholderValue(const QString& key, const QString& game_name,
                                          bool restricted, bool for_filename) const;

  RecordArena* arena_;
};

// Replaces every "{Key}" of `pattern` by values[Key]; text outside braces is
// kept. A key missing from `values` throws PlaceholderError naming it.
QString fillOutputPattern(const QString& pattern, const QMap<QString, QString>& values);
// The same with the values given one at a time; nothing for an unknown key.
using PlaceholderValue = std::function<std::optional<QString>(const QString& key)>;
QString fillOutputPattern(const QString& pattern, const PlaceholderValue& value_of);

}  // namespace tw
