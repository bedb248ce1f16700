#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tw {

class Game;
class GameRelease;
class GameFile;

// Ownership of the catalogue records.
//
// Games, releases and files point at each other in every direction: a game
// holds its releases, a release its files, a file its game and release, and a
// game made from a file's own name has no owner but that file. Reference
// counting would need weak back links and still leak the name-made games, so
// every record instead lives in the arena of the one owner whose lifetime
// covers it: the catalogue (the whole program), a sort run (one run), a dialog
// or a test. Records refer to each other with plain pointers and go all at
// once with their arena.
//
// The one rule: a record may point at a record of a longer-lived arena (a
// run's file at a catalogue game), never at one of a shorter-lived arena (a
// catalogue release must never hold a run's file).
class RecordArena {
 public:
  RecordArena();
  ~RecordArena();
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Constructs Record(*this, args...) in this arena; the arena owns it.
  template <typename Record, typename... Args>
  Record* make(Args&&... args) {
    auto owned = std::make_unique<Record>(*this, std::forward<Args>(args)...);
    Record* record = owned.get();
    store(std::move(owned));
    return record;
  }

  std::size_t size() const { return games_.size() + releases_.size() + files_.size(); }

 private:
  void store(std::unique_ptr<Game> game);
  void store(std::unique_ptr<GameRelease> release);
  void store(std::unique_ptr<GameFile> file);

  std::vector<std::unique_ptr<Game>> games_;
  std::vector<std::unique_ptr<GameRelease>> releases_;
  std::vector<std::unique_ptr<GameFile>> files_;
};

}  // namespace tw
