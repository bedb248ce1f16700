#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tw {

class Game;
class GameFile;
class RecordArena;

// One release of a game: a publisher in a year, with its titles and files.
// Lives in a RecordArena; see record_arena.h.
class GameRelease {
 public:
  // With no game given, a new empty Game is made in the same arena.
  explicit GameRelease(RecordArena& arena, int release_seq = 0, const QString& year = {},
                       const QString& publisher = {}, const QString& country = {},
                       Game* game = nullptr, const QStringList& aliases = {});
  GameRelease(const GameRelease&) = delete;
  GameRelease& operator=(const GameRelease&) = delete;

  QStringList getAllAliases() const;
  QString getName() const;
  void addAlias(const QString& alias);
  void addAliases(const QStringList& aliases);
  void setPublisher(const QString& publisher);
  QString getPublisher() const;
  void setYear(const QString& year);
  QString getYear() const;
  QString getTOSECName() const;
  void addFile(GameFile* file);
  void addFiles(const std::vector<GameFile*>& files);
  void removeFile(const QString& key);
  void importInfoFromGameFile(const GameFile& game_file);
  void getInfoFromLocalFiles();
  // "<Release 0: Name, (1985)(Publisher), 2 files>", for diagnostic lines.
  QString toString() const;

  RecordArena& arena() const { return *arena_; }

  Game* game = nullptr;  // back reference, never null after construction
  int release_seq = 0;
  QString year;  // empty: the game's year applies
  QString publisher;
  QString country;
  QStringList aliases;
  std::vector<GameFile*> files;

 private:
  RecordArena* arena_;
};

}  // namespace tw
