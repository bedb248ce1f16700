#include "classes/records/record_arena.h"

#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"

namespace tw {

RecordArena::RecordArena() = default;

// Files first: nothing a record does on destruction looks at another record,
// but this keeps the order the reverse of how they usually come to be.
RecordArena::~RecordArena() {
  files_.clear();
  releases_.clear();
  games_.clear();
}

void RecordArena::store(std::unique_ptr<Game> game) {
  games_.push_back(std::move(game));
}
void RecordArena::store(std::unique_ptr<GameRelease> release) {
  releases_.push_back(std::move(release));
}
void RecordArena::store(std::unique_ptr<GameFile> file) {
  files_.push_back(std::move(file));
}

}  // namespace tw
