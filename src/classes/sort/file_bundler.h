#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

#include "classes/sort/sorter.h"

namespace tw {

class GameFile;

// The components of a destination. "/" and the platform's separator divide
// them; elsewhere "\" is part of a name, and reading it as a separator would
// turn part of a file name into a folder.
QStringList splitDestination(const QString& path);
// Components joined with the platform's separator.
QString joinDestination(const QStringList& components);
// True for a folder named like a bundle: "alp-bet", "the-the2", "-".
bool isBundleFolderName(const QString& component);
// The letters and digits (of any script) of a component, the first
// `key_length` of them, in lower case.
QString bundleKey(const QString& component, int key_length);

// Divides output folders that would hold more entries than allowed into
// bundle folders named after the key range each covers (alp-bet, bra-cha).
// Nothing is moved: records get a destination in force (`alt_dest`) with the
// bundle folder inserted. Folders are looked at from those that hold the
// files upward, each crowded folder on its own.
//
// The bundler keeps its own account of the folders it inserted, so a folder
// merely named like a bundle (an output folder inside zx-tap, a user's a-z)
// is an ordinary folder to it. At each height a record is grouped in its
// folder at that height, unless the folder it would be grouped by was split
// into bundles already: then it is grouped where it was before, so a folder
// once split stays whole beside the bundles made around it. A record only
// ever gets its bundle folders inserted or renamed, never loses a folder of
// its destination, and a group is left as it is when its bundles would give
// two records one destination or make a folder that others already use.
class FileBundler {
 public:
  FileBundler(int max_files_per_folder, int depth, int bundle_key_length = 3);

  void bundleFilesInEqualFolders(CollectedFiles& collection);

 private:
  struct Part {
    QString name;
    bool bundle = false;  // a folder of bundle form that this bundler inserted
  };
  struct Placement {
    GameFile* file = nullptr;
    std::vector<Part> parts;
  };
  // Where a record stands at one height: the folder it is grouped in (`root`,
  // the index of its last part, -1 for none), its own bundle folder directly
  // inside that folder when it has one (-1 otherwise), and the first part
  // below both, whose name is the record's issue.
  struct View {
    std::size_t placement = 0;
    QString root;
    int root_part = -1;
    int replaced_part = -1;
    int issue_part = 0;
    QString issue;
    QString key;
  };
  struct Folder {
    QString root;
    std::vector<View> members;
  };
  struct Issue {
    QString name;
    std::vector<const View*> members;
  };
  struct MiniBundle {
    QString key;
    std::vector<Issue> issues;
  };
  struct Bundle {
    QString name;
    QString first_key;
    QString last_key;
    std::vector<Issue> issues;
  };

  View viewAt(std::size_t placement, int height) const;
  std::vector<Folder> enumerateFolders(int height) const;
  std::vector<MiniBundle> getMiniBundlesFromFilesList(const std::vector<View>& members) const;
  static void organizeMiniBundlesByIssues(MiniBundle& mini_bundle,
                                          const std::vector<const View*>& members);
  std::vector<Bundle> getBigBundlesFromMiniBundles(
      const std::vector<MiniBundle>& mini_bundles) const;
  static QString getBundleName(const Bundle& bundle);
  std::vector<Bundle> splitLargeBundles(const std::vector<Bundle>& bundles) const;
  std::vector<Bundle> splitBundle(const Bundle& bundle) const;
  void assignBundlesToFilesInBundles(const Folder& folder, const std::vector<Bundle>& bundles);

  // The names of the first `count` parts, joined; and the same without the
  // inserted bundle folders, as far as part `part`.
  static QString joinParts(const std::vector<Part>& parts, std::size_t count);
  static QString originalPathUpTo(const Placement& placement, int part);
  void countPaths(const Placement& placement, int delta);

  int max_files_per_folder_;
  int depth_;
  int bundle_key_length_;
  std::vector<Placement> placements_;
  // Original paths of the folders that bundles were inserted into.
  QSet<QString> split_folders_;
  // For every folder and file path of a destination in force: how many
  // records' destinations pass through or end at it.
  QHash<QString, int> path_uses_;
};

}  // namespace tw
