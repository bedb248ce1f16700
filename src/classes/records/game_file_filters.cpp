// What the collection filters ask of a file record.
#include <QRegularExpression>
#include <algorithm>

#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "settings.h"

namespace tw {

namespace {

// Index the filters use for a format missing from the list of preference.
constexpr int UNLISTED_FORMAT_INDEX = 99;

// Where the DAT names both, its names tell the dumps apart: a primary and its
// "[a]" entry are two dumps, though every field but the name agrees.
bool sameDatDump(const GameFile& a, const GameFile& b) {
  const QString a_name = a.getDatName();
  const QString b_name = b.getDatName();
  return a_name.isEmpty() || b_name.isEmpty() || a_name == b_name;
}

bool equalInContent(const GameFile& a, const GameFile& b) {
  const int a_id = a.game ? a.game->zxdb_id : 0;
  const int b_id = b.game ? b.game->zxdb_id : 0;
  return a_id == b_id && a.getYear() == b.getYear() && a.getPublisher() == b.getPublisher() &&
         a.getReleaseSeq() == b.getReleaseSeq() && a.content_desc == b.content_desc &&
         a.machine_type == b.machine_type && a.side == b.side && a.part == b.part &&
         a.getLanguage() == b.getLanguage() && a.mod_flags == b.mod_flags && a.notes == b.notes &&
         sameDatDump(a, b);
}

}  // namespace

int GameFile::getReleaseSeq() const {
  return release ? release->release_seq : 0;
}

bool GameFile::isAlternate() const {
  // The DAT tells its alternates by name; a further dump the run numbers, or
  // content matched by name alone, is none of them.
  static const QRegularExpression alternate_mark(QStringLiteral("\\[a[0-9]*\\]"));
  const QString dat_name = getDatName();
  return !dat_name.isEmpty() && alternate_mark.match(dat_name).hasMatch();
}

bool GameFile::isHack() const {
  static const QStringList hack_flags = {QStringLiteral("[c"), QStringLiteral("[h"),
                                         QStringLiteral("[m"), QStringLiteral("[f"),
                                         QStringLiteral("[t")};
  return std::any_of(hack_flags.cbegin(), hack_flags.cend(),
                     [this](const QString& flag) { return mod_flags.contains(flag); });
}

bool GameFile::isBadDump() const {
  return mod_flags.contains(QStringLiteral("[b"));
}

bool GameFile::isXRated() const {
  // Games of one title are merged, so the game's mark may come from another
  // file: the name that describes this file, its DAT entry's or its own, says.
  if (!tosec_path.isEmpty()) return lastPathComponent(tosec_path).contains(X_RATED_FLAG);
  return game && game->x_rated;
}

std::vector<GameFile*> GameFile::getEquals(const std::vector<GameFile*>& files) const {
  std::vector<GameFile*> equals;
  std::copy_if(files.cbegin(), files.cend(), std::back_inserter(equals),
               [this](const GameFile* other) { return other && equalInContent(*this, *other); });
  return equals;
}

int GameFile::getSortIndex() const {
  return getSortIndex(GAME_EXTENSIONS);
}

int GameFile::getSortIndex(const QStringList& formats) const {
  const int index = formats.indexOf(format);
  return index < 0 ? UNLISTED_FORMAT_INDEX : index;
}

}  // namespace tw
