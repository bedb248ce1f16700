// Thinning the collection: the records the options exclude give way to empty
// places, and one dump kept in several formats keeps only its preferred one.
#include <algorithm>

#include "classes/archives/archive_handler.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/sort/sorter.h"

namespace tw {

void Sorter::filterCollectedFiles() {
  for (auto& [game_name, entries] : collected_files) {
    // A release counts as a re-release against every record of the game,
    // those dropped below included.
    int min_release_seq = 0;
    bool first = true;
    for (const GameFile* entry : entries) {
      if (!entry) continue;
      min_release_seq =
          first ? entry->getReleaseSeq() : std::min(min_release_seq, entry->getReleaseSeq());
      first = false;
    }

    std::vector<GameFile*> kept;
    for (GameFile*& entry : entries) {
      if (!entry) continue;
      const QString filter = leftOutBy(*entry, min_release_seq);
      if (filter.isEmpty()) {
        kept.push_back(entry);
      } else {
        // Its duplicates are left out by the same filter.
        recordWithDuplicates(entry, FileOutcome::LeftOut, filter);
        entry = nullptr;
      }
    }

    if (!options_.include_alternate_formats && !kept.empty() && !game_name.isEmpty()) {
      entries = filterOutAlternateFormats(kept);
      for (const GameFile* entry : kept) {
        if (std::find(entries.cbegin(), entries.cend(), entry) == entries.cend()) {
          recordWithDuplicates(entry, FileOutcome::LeftOut,
                               QStringLiteral("another format of a file sorted"));
        }
      }
    }
  }
}

QString Sorter::leftOutBy(const GameFile& entry, int min_release_seq) const {
  const bool catalogued = entry.game && entry.game->zxdb_id != 0;
  if (!options_.include_unknown_files && !catalogued) return QStringLiteral("unknown file");
  if (!options_.include_rereleases && entry.getReleaseSeq() > min_release_seq)
    return QStringLiteral("re-release");
  if (!options_.include_alternate && entry.isAlternate()) return QStringLiteral("alternate file");
  if (!options_.include_hacks && entry.isHack()) return QStringLiteral("cracked, hacked or modded");
  if (!options_.include_bad_dumps && entry.isBadDump()) return QStringLiteral("bad dump");
  if (!options_.include_xrated && entry.isXRated()) return QStringLiteral("x-rated");
  if (!options_.include_demos && entry.is_demo) return QStringLiteral("demo");
  if (!options_.languages.isEmpty() && !options_.languages.contains(entry.getLanguage()))
    return QStringLiteral("language \"%1\"").arg(entry.getLanguage());
  return {};
}

std::vector<GameFile*> Sorter::filterOutAlternateFormats(
    const std::vector<GameFile*>& files) const {
  // Equality in content is an equivalence, so one pass in order keeps, of
  // every group, its best candidate in the place it had.
  std::vector<GameFile*> remaining = files;
  std::size_t i = 0;
  while (i < remaining.size()) {
    const std::vector<GameFile*> group = remaining[i]->getEquals(remaining);
    if (group.size() < 2) {
      ++i;
      continue;
    }
    // The group starts at i, since no record before it has an equal. Once
    // the group is reduced to its best candidate, i holds that candidate or
    // a record met later, and is looked at again.
    const GameFile* best = getBestCandidate(group);
    remaining.erase(std::remove_if(remaining.begin(), remaining.end(),
                                   [&](const GameFile* file) {
                                     return file != best && std::find(group.cbegin(), group.cend(),
                                                                      file) != group.cend();
                                   }),
                    remaining.end());
  }
  return remaining;
}

GameFile* Sorter::getBestCandidate(const std::vector<GameFile*>& files) const {
  // The first of the lowest index: a stable order's first element.
  return *std::min_element(files.cbegin(), files.cend(),
                           [this](const GameFile* a, const GameFile* b) {
                             return a->getSortIndex(formats_) < b->getSortIndex(formats_);
                           });
}

}  // namespace tw
