// Bundle folders as a single record's destination shows them.
#include <algorithm>

#include "classes/records/game_file.h"
#include "classes/sort/file_bundler.h"

namespace tw {

// Root is the path above the lowest "height" components, and lower is what will sit under a new
// bundle folder. Bundle folders already in the path are counted out of lower: if "ma" is one,
// "Games/M/ma/x.tap" at level 2 gives "Games/M" and "x.tap", so "ma" lands in neither half.
std::pair<QString, QString> GameFile::getSplitDest(int level) const {
  const QStringList components = splitDestination(getDestPath());
  const int count = components.size();
  // Levels 0 and 1 both look at the folder that holds the file.
  const int height = std::max(level, 1);
  const QString root =
      count > height ? joinDestination(components.mid(0, count - height)) : QString();
  const int lower_count = height - getBundledTimes(components);
  QStringList lower;
  if (lower_count > 0)
    lower = components.mid(std::max(0, count - lower_count));
  else if (lower_count == 0)
    lower = components;
  else
    lower = components.mid(-lower_count);
  return {root, joinDestination(lower)};
}

int GameFile::getBundledTimes(const QStringList& components) {
  return static_cast<int>(
      std::count_if(components.cbegin(), components.cend(), isBundleFolderName));
}

QString GameFile::getBundleName(int level, int key_length) const {
  return bundleKey(splitDestination(getSplitDest(level).second).constFirst(), key_length);
}

void GameFile::setBundle(const QString& name, int level) {
  const auto [root, lower] = getSplitDest(level);
  // An empty root is left out of the list, so a path without upper folders starts with the bundle
  // name itself.
  alt_dest =
      joinDestination(root.isEmpty() ? QStringList{name, lower} : QStringList{root, name, lower});
  ++bundled_times;
}

}  // namespace tw
