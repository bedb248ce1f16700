/*
 * Spreads the files of overfull destination folders over subfolders named after a range of keys,
 * such as "a-c". Each destination is cut into path parts held in placements_, and folders are
 * worked from the files' own folder upward: records are grouped by folder, the names in it by key,
 * and neighbouring keys into bundles that become new path parts. path_uses_ counts the records
 * passing through each path and split_folders_ remembers the folders already divided, so both must
 * keep step with the placements. The result goes into alt_dest of the moved records.
 */
#include "classes/sort/file_bundler.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "classes/records/game_file.h"
#include "functions/game_name_functions.h"

namespace tw {

namespace {

void say(const QString& line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

}  // namespace

// Empty components are kept, so a leading separator survives the way back through joinDestination,
// and an empty path still gives one component for viewAt to find.
QStringList splitDestination(const QString& path) {
  QString unified = path;
  unified.replace(QDir::separator(), QLatin1Char('/'));
  return unified.split(QLatin1Char('/'));
}

QString joinDestination(const QStringList& components) {
  return components.join(QDir::separator());
}

// Up to three digits or lower-case letters on each side of the hyphen, then an optional digit for
// a numbered part: "abc-abc2" matches, "abcd-e" does not.
bool isBundleFolderName(const QString& component) {
  static const QRegularExpression bundle_form(
      QStringLiteral("^[0-9a-z]{0,3}\\-[0-9a-z]{0,3}[0-9]?$"));
  return bundle_form.match(component).hasMatch();
}

// Punctuation and spaces are passed over without counting: from "R-Type" a length of 3 takes R, T
// and y. A name without letters or digits gives an empty key. Working on code points keeps
// surrogate pairs whole.
QString bundleKey(const QString& component, int key_length) {
  QString key;
  int kept = 0;
  for (const uint code_point : component.toUcs4()) {
    if (kept >= key_length) break;
    if (QChar::isLetterOrNumber(code_point)) {
      key += lowerLetter(code_point);
      ++kept;
    }
  }
  return key;
}

FileBundler::FileBundler(int max_files_per_folder, int depth, int bundle_key_length)
    : max_files_per_folder_(max_files_per_folder),
      depth_(depth),
      bundle_key_length_(bundle_key_length) {}

// Null entries are skipped. Level 0 works at height 1, the folder holding the file; level 2 and up
// work at the height of their own number, so a depth of 3 covers heights 1 and 2.
void FileBundler::bundleFilesInEqualFolders(CollectedFiles& collection) {
  placements_.clear();
  split_folders_.clear();
  path_uses_.clear();
  for (const auto& [game_name, entries] : collection) {
    for (GameFile* entry : entries) {
      if (!entry) continue;
      Placement placement{entry, {}};
      for (const QString& component : splitDestination(entry->getDestPath()))
        placement.parts.push_back(Part{component, false});
      countPaths(placement, 1);
      placements_.push_back(std::move(placement));
    }
  }

  for (int level = 0; level < depth_; ++level) {
    // Level 1 looks at the same folders as level 0, which left nothing to do
    // there.
    if (level == 1) continue;
    // The views are taken once per level. Each placement falls into exactly one folder, so moving
    // one folder's records leaves the part indexes of the others valid.
    for (const Folder& folder : enumerateFolders(std::max(level, 1))) {
      // This counts records, while bundles are sized by distinct names below the folder, so a
      // folder that passes may still end up with a single bundle.
      if (static_cast<int>(folder.members.size()) <= max_files_per_folder_) continue;
      std::vector<MiniBundle> mini_bundles = getMiniBundlesFromFilesList(folder.members);
      std::sort(mini_bundles.begin(), mini_bundles.end(),
                [](const MiniBundle& a, const MiniBundle& b) { return a.key < b.key; });
      const std::vector<Bundle> bundles =
          splitLargeBundles(getBigBundlesFromMiniBundles(mini_bundles));
      // A single bundle would only add a folder level without dividing anything.
      if (bundles.size() >= 2) assignBundlesToFilesInBundles(folder, bundles);
    }
  }
}

// Heights count original parts only, so bundle folders added earlier don't shift them. For
// games/x/file.tap, height 1 has the root games/x and the issue file.tap; height 2 has the root
// games and the issue x. A path too short for the height gets an empty root. The height must be at
// least 1, which leaves a part below the root to be the issue.
FileBundler::View FileBundler::viewAt(std::size_t placement_index, int height) const {
  const Placement& placement = placements_[placement_index];
  std::vector<int> original;
  for (std::size_t i = 0; i < placement.parts.size(); ++i) {
    if (!placement.parts[i].bundle) original.push_back(static_cast<int>(i));
  }
  const int count = static_cast<int>(original.size());

  // The folder at height h is original[count - 1 - h]. A record whose folder
  // one height down was split stays grouped inside that folder.
  int height_in_force = height;
  while (height_in_force >= 2 && count - height_in_force >= 0 &&
         split_folders_.contains(originalPathUpTo(placement, original[count - height_in_force])))
    --height_in_force;

  View view;
  view.placement = placement_index;
  const int root_index = count - 1 - height_in_force;
  if (root_index >= 0) {
    view.root_part = original[root_index];
    view.root = joinParts(placement.parts, view.root_part + 1);
  }
  int next = view.root_part + 1;
  // A bundle folder directly below the root is noted for replacement, so that regrouping does not
  // nest a second one inside it.
  if (next < static_cast<int>(placement.parts.size()) && placement.parts[next].bundle) {
    view.replaced_part = next;
    ++next;
  }
  view.issue_part = next;
  view.issue = placement.parts[next].name;
  view.key = bundleKey(view.issue, bundle_key_length_);
  return view;
}

std::vector<FileBundler::Folder> FileBundler::enumerateFolders(int height) const {
  std::vector<Folder> folders;
  // Holds positions, not pointers, because folders may reallocate as it grows.
  QHash<QString, std::size_t> index;
  for (std::size_t i = 0; i < placements_.size(); ++i) {
    View view = viewAt(i, height);
    auto found = index.constFind(view.root);
    if (found == index.constEnd()) {
      found = index.insert(view.root, folders.size());
      folders.push_back(Folder{view.root, {}});
    }
    folders[*found].members.push_back(std::move(view));
  }
  return folders;
}

std::vector<FileBundler::MiniBundle> FileBundler::getMiniBundlesFromFilesList(
    const std::vector<View>& members) const {
  // Keeps the keys in order of first appearance, which the hash does not.
  std::vector<QString> keys;
  QHash<QString, std::vector<const View*>> by_key;
  for (const View& member : members) {
    auto found = by_key.find(member.key);
    if (found == by_key.end()) {
      keys.push_back(member.key);
      found = by_key.insert(member.key, {});
    }
    // The pointers lead into the folder's own members, which must outlive the bundles built from
    // them.
    found->push_back(&member);
  }
  std::vector<MiniBundle> mini_bundles;
  for (const QString& key : keys) {
    MiniBundle mini_bundle{key, {}};
    organizeMiniBundlesByIssues(mini_bundle, by_key.value(key));
    mini_bundles.push_back(std::move(mini_bundle));
  }
  return mini_bundles;
}

// Records sharing the name below the root form one issue, so a subfolder's files move together and
// count once towards the limit.
void FileBundler::organizeMiniBundlesByIssues(MiniBundle& mini_bundle,
                                              const std::vector<const View*>& members) {
  QHash<QString, std::size_t> index;
  for (const View* member : members) {
    auto found = index.constFind(member->issue);
    if (found == index.constEnd()) {
      found = index.insert(member->issue, mini_bundle.issues.size());
      mini_bundle.issues.push_back(Issue{member->issue, {}});
    }
    mini_bundle.issues[*found].members.push_back(member);
  }
}

std::vector<FileBundler::Bundle> FileBundler::getBigBundlesFromMiniBundles(
    const std::vector<MiniBundle>& mini_bundles) const {
  std::vector<Bundle> bundles;
  Bundle current;
  for (std::size_t i = 0; i < mini_bundles.size(); ++i) {
    const MiniBundle& mini_bundle = mini_bundles[i];
    if (current.issues.empty()) current.first_key = mini_bundle.key;
    current.last_key = mini_bundle.key;
    current.issues.insert(current.issues.end(), mini_bundle.issues.cbegin(),
                          mini_bundle.issues.cend());
    const bool last = i + 1 == mini_bundles.size();
    // Closes the bundle before the next key would bring it to the limit: with a limit of 10, keys
    // of 4, 5 and 3 issues give bundles of 9 and 3. One key alone can still exceed the limit,
    // which splitLargeBundles handles.
    if (last || static_cast<int>(current.issues.size() + mini_bundles[i + 1].issues.size()) >=
                    max_files_per_folder_) {
      current.name = getBundleName(current);
      bundles.push_back(std::move(current));
      current = Bundle();
    }
  }
  return bundles;
}

QString FileBundler::getBundleName(const Bundle& bundle) {
  return QStringLiteral("%1-%2").arg(bundle.first_key, bundle.last_key);
}

std::vector<FileBundler::Bundle> FileBundler::splitLargeBundles(
    const std::vector<Bundle>& bundles) const {
  std::vector<Bundle> result;
  for (const Bundle& bundle : bundles) {
    if (static_cast<int>(bundle.issues.size()) > max_files_per_folder_) {
      for (Bundle& part : splitBundle(bundle)) result.push_back(std::move(part));
    } else {
      result.push_back(bundle);
    }
  }
  return result;
}

// With a limit of 10, 25 issues under "a-a" become "a-a", "a-a2" and "a-a3" holding 10, 10 and 5.
// The limit must not be zero, or start would never advance.
std::vector<FileBundler::Bundle> FileBundler::splitBundle(const Bundle& bundle) const {
  std::vector<Bundle> parts;
  const std::size_t chunk = static_cast<std::size_t>(max_files_per_folder_);
  for (std::size_t start = 0; start < bundle.issues.size(); start += chunk) {
    Bundle part = bundle;
    const std::size_t number = parts.size() + 1;
    if (number > 1) part.name += QString::number(number);
    const auto end = bundle.issues.cbegin() + std::min(bundle.issues.size(), start + chunk);
    part.issues.assign(bundle.issues.cbegin() + start, end);
    parts.push_back(std::move(part));
  }
  return parts;
}

void FileBundler::assignBundlesToFilesInBundles(const Folder& folder,
                                                const std::vector<Bundle>& bundles) {
  // Moves are planned on copies first, so that either check below can give up the folder with none
  // of its placements changed.
  struct Move {
    const View* view;
    std::vector<Part> parts;
  };
  std::vector<Move> moves;
  for (const Bundle& bundle : bundles) {
    for (const Issue& issue : bundle.issues) {
      for (const View* view : issue.members) {
        Move move{view, placements_[view->placement].parts};
        const Part part{bundle.name, isBundleFolderName(bundle.name)};
        if (view->replaced_part >= 0)
          move.parts[view->replaced_part] = part;
        else
          move.parts.insert(move.parts.begin() + view->root_part + 1, part);
        moves.push_back(std::move(move));
      }
    }
  }

  // Records with distinct destinations must keep them distinct, and a bundle
  // folder must be new to every record outside this folder's group.
  QHash<QString, QString> old_by_new;
  QHash<QString, int> members_through;
  for (const Move& move : moves) {
    const Placement& placement = placements_[move.view->placement];
    const QString old_path = joinParts(placement.parts, placement.parts.size());
    const QString new_path = joinParts(move.parts, move.parts.size());
    const auto seen = old_by_new.constFind(new_path);
    // Records that already shared one destination may go on sharing it.
    if (seen != old_by_new.constEnd() && *seen != old_path) {
      say(QStringLiteral("Bundles left out in %1: two files would meet at %2")
              .arg(folder.root, new_path));
      return;
    }
    old_by_new.insert(new_path, old_path);
    // Counts members by the name they now have below the root, so that those already in a bundle
    // folder of the same name are not taken for outsiders.
    ++members_through[placement.parts[move.view->root_part + 1].name];
  }
  for (const Bundle& bundle : bundles) {
    const QString bundle_path =
        folder.root.isEmpty() ? bundle.name : folder.root + QDir::separator() + bundle.name;
    if (path_uses_.value(bundle_path) > members_through.value(bundle.name)) {
      say(QStringLiteral("Bundles left out in %1: %2 is in use").arg(folder.root, bundle_path));
      return;
    }
  }

  for (Move& move : moves) {
    Placement& placement = placements_[move.view->placement];
    // The old path must be uncounted before its parts are overwritten.
    countPaths(placement, -1);
    placement.parts = std::move(move.parts);
    countPaths(placement, 1);
    const int root_part = move.view->root_part;
    // Parts up to the root are unchanged by the move, so root_part still points at the divided
    // folder. From now on viewAt keeps its records grouped inside it at greater heights.
    if (placement.parts[root_part + 1].bundle && root_part >= 0)
      split_folders_.insert(originalPathUpTo(placement, root_part));
    placement.file->alt_dest = joinParts(placement.parts, placement.parts.size());
    ++placement.file->bundled_times;
  }
}

QString FileBundler::joinParts(const std::vector<Part>& parts, std::size_t count) {
  QStringList names;
  for (std::size_t i = 0; i < count; ++i) names << parts[i].name;
  return joinDestination(names);
}

// Leaves bundle names out, so a folder keeps the same entry in split_folders_ even after a bundle
// is inserted above it.
QString FileBundler::originalPathUpTo(const Placement& placement, int part) {
  QStringList names;
  for (int i = 0; i <= part; ++i) {
    if (!placement.parts[i].bundle) names << placement.parts[i].name;
  }
  return joinDestination(names);
}

// Counts every prefix and the full path, so a file named like a planned bundle folder also shows
// up as a use.
void FileBundler::countPaths(const Placement& placement, int delta) {
  QString path;
  for (std::size_t i = 0; i < placement.parts.size(); ++i) {
    if (i > 0) path += QDir::separator();
    path += placement.parts[i].name;
    path_uses_[path] += delta;
  }
}

}  // namespace tw
