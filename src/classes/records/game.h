#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

#include "classes/records/cheat.h"

namespace tw {

class GameFile;
class GameRelease;
class RecordArena;

// One catalogued title (or one described from a file's own name, with
// zxdb_id 0). Lives in a RecordArena; see record_arena.h.
class Game {
 public:
  explicit Game(RecordArena& arena, const QString& name = {}, int zxdb_id = 0);
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  ~Game();

  // Values are normalised as they are set and defaulted as they are read.
  void setName(const QString& name);
  void setPublisher(const QString& publisher);
  void setAuthor(const QString& author);
  void setYear(const QString& year);  // empty = absent
  void setNumberOfPlayers(int number_of_players);
  void setNumberOfPlayers(const QString& number_of_players);
  void setMultiplayerType(const QString& multiplayer_type);
  void setMachineType(const QString& machine_type);
  void setLanguage(const QString& language);
  void setGenre(const QString& genre);
  void setAvailability(const QString& availability);
  struct Params {
    QString publisher;
    QString year;
    QString genre;
    QString number_of_players;
    QString machine_type;
    QString language;
    QString availability;
    QString pok_file_contents;
    QString tipshop_multiface_pokes_section;
  };
  void setParams(const Params& params);

  QString getGenre() const;
  QString getYear() const;
  QString getPublisher() const;
  QString getAuthor() const;
  QString getLanguage() const;
  QString getMultiplayerType() const;
  QString getWosID() const;
  QString getWosUrl() const;
  QString getSpectrumComputingURL() const;
  QString getTipshopUrl() const;                          // empty when absent
  QString getTOSECName(int game_name_length = -1) const;  // -1: MAX_GAME_NAME_LENGTH
  QStringList getAliases() const;

  void addRelease(GameRelease* release);
  void addFile(GameFile* new_file, int release_seq = 0);
  std::vector<GameFile*> getFiles() const;
  GameFile* findFileByCRC32(const QString& crc32) const;
  GameFile* findFileByMD5(const QString& md5) const;
  GameRelease* findReleaseByFile(GameFile* game_file, bool strict = false);

  void setGenreFromFilePath(const QString& path);

  // Used only while the catalogue is built.
  void setTypeFromFiles();
  void setCountryFromFiles();
  void setContentDescForZXDBFiles(const QMap<QString, QString>& lookup_table = {});
  void setContentDescForFiles(const QMap<QString, QString>& lookup_table = {});
  void setNotesForFiles(const QMap<QString, QString>& lookup_table = {});
  void mergeDescriptionsWithOldDBFile();

  // Cheats and the .pok text.
  void addCheat(const Cheat& cheat, bool modify_description_on_collision = false);
  QString getPokFileContents() const;
  void exportPokFile(const QString& file_path) const;
  // Reads `text` when it is not null (an empty text reads nothing), else the
  // file at `file_path`, else the collected file findPokFile() finds.
  void importPokFile(const QString& file_path = {}, const QString& text = {});
  QString findPokFile() const;  // empty when none

  bool operator==(const Game& other) const;
  bool operator!=(const Game& other) const { return !(*this == other); }
  // "<Game 0000032:Name (1985)(Publisher)>", for diagnostic lines.
  QString toString() const;

  RecordArena& arena() const { return *arena_; }

  int zxdb_id = 0;
  QString name;
  QString publisher;
  QString author;
  QString year;  // empty = absent
  QString genre;
  bool x_rated = false;
  int number_of_players = 1;
  QString multiplayer_type;
  QString machine_type;
  QString language;
  std::vector<GameRelease*> releases;
  std::vector<Cheat> cheats;
  int parts = 1;
  QString availability = QStringLiteral("A");
  QString tipshop_page;
  QString tipshop_multiface_pokes_section;
  QString pok_file_contents;

 private:
  RecordArena* arena_;
};

}  // namespace tw
