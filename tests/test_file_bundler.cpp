// Bundle folders: the keys of single records, and whole bundling passes over
// output trees of one to four pattern levels.
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <random>
#include <vector>

#include "classes/catalogue/database.h"
#include "classes/records/game_file.h"
#include "classes/records/record_arena.h"
#include "classes/sort/file_bundler.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "support/sort_fixture.h"

namespace {

// Records with the given destinations, in this order, in one collection.
struct Tree {
  // The records come from the arena and nothing here deletes them; `collection` and `files` hold
  // plain pointers. Members are destroyed in reverse order, so the arena must stay declared first
  // to outlive both.
  tw::RecordArena arena;
  tw::CollectedFiles collection;
  std::vector<tw::GameFile*> files;

  explicit Tree(const QStringList& destinations) {
    for (const QString& destination : destinations) {
      tw::GameFile* file = arena.make<tw::GameFile>();
      file->dest = destination;
      // Pairs of records under one game name: collection order is this order.
      collection[QString::number(files.size() / 2)].push_back(file);
      files.push_back(file);
    }
  }

  void bundle(int limit, int depth, int key_length = 3) {
    tw::FileBundler(limit, depth, key_length).bundleFilesInEqualFolders(collection);
  }

  // The destinations in force, in the order of `files`.
  QStringList destinations() const {
    QStringList result;
    // getDestPath() is read rather than `dest`: a record with an alternative name is placed by
    // `alt_dest`, and its `dest` stays as it was.
    for (const tw::GameFile* file : files) result << file->getDestPath();
    return result;
  }
};

QStringList under(const QString& root, const QStringList& relative) {
  QStringList result;
  for (const QString& path : relative) result << root + QLatin1Char('/') + path;
  return result;
}

// True when `original` appears in `changed` in order, with the same last
// component: no folder of it was lost.
bool keepsEveryComponent(const QStringList& original, const QStringList& changed) {
  // Empty lists are ruled out first because last() may not be called on one. The last components
  // are compared separately, since the loop below would also accept the file name as a folder
  // further up.
  if (original.isEmpty() || changed.isEmpty() || original.last() != changed.last()) return false;
  int next = 0;
  for (const QString& component : changed) {
    // Taking the earliest match is enough to test for a subsequence. For out/a/F and out/a-a/a/F,
    // `next` goes 1, 1, 2, 3 and ends at the size; with folder `a` gone it would stay at 1. The
    // range test must come first, as `changed` may go on after the last match.
    if (next < original.size() && component == original.at(next)) ++next;
  }
  return next == original.size();
}

// Up to `count` distinct destinations below `output` with `levels` folders (a
// few one short or one deeper, as unknown files keeping their own folders
// are). Deeper levels draw from more names, so that upper folders are
// crowded; some files have no extension, so that they may be named like the
// bundle folders beside them.
QStringList generatedTree(const QStringList& names, int levels, unsigned seed, int count,
                          const QString& output = QStringLiteral("out")) {
  std::mt19937 random(seed);
  const auto pick = [&](int limit) {
    return static_cast<int>(random() % unsigned(std::min(limit, int(names.size()))));
  };
  QStringList destinations;
  QSet<QString> taken;
  // Repeated draws are thrown away, so the attempts are bounded: 300 destinations get at most
  // 6000. With few names the result may be shorter than `count`, but the loop ends.
  for (int attempt = 0; attempt < count * 20 && destinations.size() < count; ++attempt) {
    int depth = levels;
    const int shape = pick(10);
    if (shape == 0 && depth > 0) depth -= 1;
    if (shape == 1) depth += 1;
    QStringList components = {output};
    for (int level = 0; level < depth; ++level) components << names.at(pick(4 + level * 4));
    components << names.at(pick(names.size())) +
                      (pick(4) == 0 ? QString() : QStringLiteral(".tap"));
    const QString destination = components.join(QLatin1Char('/'));
    // Only whole destinations are compared. A file without an extension may still have the path of
    // another destination's folder, as out/Alpha/Beta/alp-bet beside
    // out/Alpha/Beta/alp-bet/Zeta.tap.
    if (taken.contains(destination)) continue;
    taken.insert(destination);
    destinations << destination;
  }
  return destinations;
}

}  // namespace

class TestFileBundler : public QObject {
  Q_OBJECT

 private slots:
  // Together the rows describe the form: two keys of up to three lower-case letters or digits,
  // possibly empty, joined by a single hyphen, with at most one further digit for a numbered part.
  void bundleFolderForm_data() {
    QTest::addColumn<QString>("component");
    QTest::addColumn<bool>("bundle_form");
    QTest::newRow("two keys") << "alp-bet" << true;
    QTest::newRow("numbered part") << "the-the2" << true;
    QTest::newRow("tenth part") << "the-the10" << false;
    QTest::newRow("short keys") << "a-z" << true;
    QTest::newRow("empty keys") << "-" << true;
    QTest::newRow("digits") << "123-198" << true;
    QTest::newRow("long key") << "alph-beta" << false;
    QTest::newRow("upper case") << "ALP-BET" << false;
    QTest::newRow("no hyphen") << "alpbet" << false;
    QTest::newRow("two hyphens") << "a-b-c" << false;
  }
  void bundleFolderForm() {
    QFETCH(QString, component);
    QFETCH(bool, bundle_form);
    QCOMPARE(tw::isBundleFolderName(component), bundle_form);
  }

  void bundleKeys_data() {
    QTest::addColumn<QString>("component");
    QTest::addColumn<int>("key_length");
    QTest::addColumn<QString>("key");
    QTest::newRow("name") << "Alpha.tap" << 3 << "alp";
    // The dot is dropped and the extension fills up the key: a, b, t. Names further down, such as
    // "aat-bbt" for Aa.tap and Bb.tap, arise in the same way.
    QTest::newRow("extension counts") << "Ab.tap" << 3 << "abt";
    QTest::newRow("punctuation dropped") << "1-2-3 Go!" << 3 << "123";
    QTest::newRow("any script") << QStringLiteral("Ärger") << 3 << QStringLiteral("ärg");
    // Full Unicode lower-casing turns this letter into an "i" followed by a combining dot. The dot
    // must not take one of the three places, or the "m" would be cut off.
    QTest::newRow("dotted capital I") << QStringLiteral("İzmir") << 3 << QStringLiteral("izm");
    // U+1D400 takes two UTF-16 units but counts as one character: a key of length 2 holds it and
    // the "b", and the pair is never cut in half.
    QTest::newRow("outside the basic plane")
        << QStringLiteral("\U0001D400bc") << 2 << QStringLiteral("\U0001D400b");
    QTest::newRow("longer key") << "Alpha Beta" << 6 << "alphab";
    QTest::newRow("nothing to keep") << "-- !" << 3 << "";
  }
  void bundleKeys() {
    QFETCH(QString, component);
    QFETCH(int, key_length);
    QFETCH(QString, key);
    QCOMPARE(tw::bundleKey(component, key_length), key);
  }

  // Whole passes over the layouts of a single pattern level or two.
  void bundlesCrowdedFolders_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("key_length");
    QTest::addColumn<QStringList>("after");

    // Seven entries stand against a limit of 3. Bundles of different keys stop at two here, one
    // below the limit, and Foxtrot, left alone, has its key at both ends. The four bundle folders
    // are more than 3 themselves and are not grouped again.
    QTest::newRow("one folder, limit 3")
        << under("out", {"Alpha.tap", "Beta.tap", "Bravo.tap", "Charlie.tap", "Delta.tap",
                         "Echo.tap", "Foxtrot.tap"})
        << 3 << 1 << 3
        << under("out", {"alp-bet/Alpha.tap", "alp-bet/Beta.tap", "bra-cha/Bravo.tap",
                         "bra-cha/Charlie.tap", "del-ech/Delta.tap", "del-ech/Echo.tap",
                         "fox-fox/Foxtrot.tap"});
    // All six keys are "the", so only a count can divide them: each part is filled to the limit of
    // 3 and the second gets the number 2. Equal keys keep collection order, which is why Gamma
    // lies in the first part and Delta in the second.
    QTest::newRow("one key split into parts")
        << under("out", {"The Alpha.tap", "The Beta.tap", "The Gamma.tap", "The Delta.tap",
                         "The Echo.tap", "The Zulu.tap"})
        << 3 << 1 << 3
        << under("out",
                 {"the-the/The Alpha.tap", "the-the/The Beta.tap", "the-the/The Gamma.tap",
                  "the-the2/The Delta.tap", "the-the2/The Echo.tap", "the-the2/The Zulu.tap"});
    // Folder `a` has five entries against a limit of 4 and is cut into three and two; `b` has
    // exactly four and stays. The six letter folders are over the limit as well, yet the first
    // pattern level is left alone.
    QTest::newRow("letter folders: five split, four kept, letters never bundled")
        << under("out", {"a/Abc.tap", "a/Acorn.tap", "a/Adder.tap", "a/Aero.tap", "a/Afro.tap",
                         "b/Bat.tap", "b/Bee.tap", "b/Boa.tap", "b/Bug.tap", "c/Cat.tap",
                         "d/Dog.tap", "e/Eel.tap", "f/Fox.tap"})
        << 4 << 2 << 3
        << under("out",
                 {"a/abc-add/Abc.tap", "a/abc-add/Acorn.tap", "a/abc-add/Adder.tap",
                  "a/aer-afr/Aero.tap", "a/aer-afr/Afro.tap", "b/Bat.tap", "b/Bee.tap", "b/Boa.tap",
                  "b/Bug.tap", "c/Cat.tap", "d/Dog.tap", "e/Eel.tap", "f/Fox.tap"});
    // Both heights are at work. Zeta has four files, so it is split inside and then stays outside
    // the bundles; the other five publishers are grouped as two, two and one, because out/Arcade
    // holds six folders against a limit of 3.
    QTest::newRow("genre and publisher")
        << under("out/Arcade",
                 {"Alpha/One.tap", "Beta/Two.tap", "Cobra/Three.tap", "Delta/Four.tap",
                  "Echo/Five.tap", "Zeta/Aa.tap", "Zeta/Bb.tap", "Zeta/Cc.tap", "Zeta/Dd.tap"})
        << 3 << 3 << 3
        << under("out/Arcade",
                 {"alp-bet/Alpha/One.tap", "alp-bet/Beta/Two.tap", "cob-del/Cobra/Three.tap",
                  "cob-del/Delta/Four.tap", "ech-ech/Echo/Five.tap", "Zeta/aat-bbt/Aa.tap",
                  "Zeta/aat-bbt/Bb.tap", "Zeta/cct-ddt/Cc.tap", "Zeta/cct-ddt/Dd.tap"});
    QTest::newRow("a folder of exactly the limit")
        << under("out", {"Alpha.tap", "Beta.tap", "Gamma.tap"}) << 3 << 1 << 3
        << under("out", {"Alpha.tap", "Beta.tap", "Gamma.tap"});
    QTest::newRow("keys allow no cut")
        << under("out/Arcade", {"Alpha/One.tap", "Alpha/Two.tap", "Beta/One.tap", "Beta/Two.tap"})
        << 3 << 3 << 3
        << under("out/Arcade", {"Alpha/One.tap", "Alpha/Two.tap", "Beta/One.tap", "Beta/Two.tap"});
    // A four-character key gives "alph-alph", which is outside the form accepted by
    // isBundleFolderName(). At the next height the three bundles are therefore three more folders
    // over the limit of 2, and each is wrapped once more. With keys of three characters the folder
    // keeps its bundles, as bundledTimesCountsEveryAssignment() shows.
    QTest::newRow("long keys make ordinary folders")
        << under("out/G/P", {"Alpha.tap", "Bravo.tap", "Charlie.tap"}) << 2 << 3 << 4
        << under("out/G/P", {"alph-alph/alph-alph/Alpha.tap", "brav-brav/brav-brav/Bravo.tap",
                             "char-char/char-char/Charlie.tap"});
  }
  void bundlesCrowdedFolders() {
    QFETCH(QStringList, before);
    QFETCH(int, limit);
    QFETCH(int, depth);
    QFETCH(int, key_length);
    QFETCH(QStringList, after);
    Tree tree(before);
    tree.bundle(limit, depth, key_length);
    QCOMPARE(tree.destinations(), after);
  }

  void alternativeNamesAreBundledByThatName() {
    // Two records share a `dest`, but the second is in force as Game_2.tap, so there are four
    // entries against a limit of 3. Its key is still "gam", which puts both into gam-gam.
    Tree tree(under("out", {"Game.tap", "Game.tap", "Hat.tap", "Ink.tap"}));
    tree.files[1]->alt_dest = QStringLiteral("out/Game_2.tap");
    tree.bundle(3, 1);
    QCOMPARE(tree.destinations(), under("out", {"gam-gam/Game.tap", "gam-gam/Game_2.tap",
                                                "hat-ink/Hat.tap", "hat-ink/Ink.tap"}));
    QCOMPARE(tree.files[1]->dest, QStringLiteral("out/Game.tap"));
  }

  void bundledTimesCountsEveryAssignment() {
    Tree tree(under("out/G/P", {"Alpha.tap", "Beta.tap", "Gamma.tap", "Delta.tap"}));
    tree.bundle(3, 1);
    QCOMPARE(tree.files[0]->bundled_times, 1);
    // One pattern level more: the folder is grouped again at the height above
    // and keeps its bundles.
    Tree deeper(under("out/G/P", {"Alpha.tap", "Beta.tap", "Gamma.tap", "Delta.tap"}));
    deeper.bundle(3, 3);
    QCOMPARE(deeper.destinations(), tree.destinations());
    // The count rises with each assignment, even one that leaves the path as it was, so it cannot
    // be read as the number of bundle folders in the destination.
    QCOMPARE(deeper.files[0]->bundled_times, 2);
  }

  // A folder split into bundles stays whole beside the bundles made around
  // it; a folder that was not split moves whole, with whatever was split
  // inside it.
  void threeLevelsKeepFoldersWhole() {
    const QStringList before = under(
        "out/Arcade",
        {"Ocean/1984/Match Day.tap", "Ocean/1985/Aa.tap", "Ocean/1985/Bb.tap", "Ocean/1985/Cc.tap",
         "Ocean/1985/Dd.tap", "Ocean/1986/Batman.tap", "Ocean/1987/Combat School.tap",
         "Ocean/1988/Robocop.tap", "Imagine/1984/Zzoom.tap", "Imagine/1986/Ee.tap",
         "Imagine/1986/Ff.tap", "Imagine/1986/Gg.tap", "Imagine/1986/Hh.tap",
         "Alligata/1984/Blagger.tap", "Bug-Byte/1983/Manic Miner.tap", "Durell/1985/Saboteur.tap"});
    Tree tree(before);
    // Depth 4 is three pattern levels plus one. Ocean/1985 is split by its four files and stays in
    // place. The other four years share the key "198", so three go to 198-198 and 1988 to its
    // second part, "198-198" with a 2 added. Ocean now contains bundles and stays too. Imagine was
    // split only deeper down, inside 1986, so it moves whole with Durell into dur-ima.
    tree.bundle(3, 4);
    QCOMPARE(tree.destinations(),
             under("out/Arcade",
                   {"Ocean/198-198/1984/Match Day.tap", "Ocean/1985/aat-bbt/Aa.tap",
                    "Ocean/1985/aat-bbt/Bb.tap", "Ocean/1985/cct-ddt/Cc.tap",
                    "Ocean/1985/cct-ddt/Dd.tap", "Ocean/198-198/1986/Batman.tap",
                    "Ocean/198-198/1987/Combat School.tap", "Ocean/198-1982/1988/Robocop.tap",
                    "dur-ima/Imagine/1984/Zzoom.tap", "dur-ima/Imagine/1986/eet-fft/Ee.tap",
                    "dur-ima/Imagine/1986/eet-fft/Ff.tap", "dur-ima/Imagine/1986/ggt-hht/Gg.tap",
                    "dur-ima/Imagine/1986/ggt-hht/Hh.tap", "all-bug/Alligata/1984/Blagger.tap",
                    "all-bug/Bug-Byte/1983/Manic Miner.tap", "dur-ima/Durell/1985/Saboteur.tap"}));
  }

  // Folders named like bundles that the bundler did not make are ordinary
  // folders: an output folder inside one is bundled as any other.
  void foldersNamedLikeBundlesAreOrdinary_data() {
    QTest::addColumn<QString>("root");
    // This row has no component in bundle form and serves as the measure: the two below must give
    // the same bundles although "zx-tap" and "a-z" do have the form.
    QTest::newRow("plain output folder") << "zxtap/out";
    QTest::newRow("output folder inside zx-tap") << "zx-tap/out";
    QTest::newRow("output folder named a-z") << "a-z";
  }
  void foldersNamedLikeBundlesAreOrdinary() {
    QFETCH(QString, root);
    const QStringList files = {"Alpha.tap", "Beta.tap", "Bravo.tap", "Charlie.tap"};
    Tree tree(under(root, files));
    tree.bundle(3, 1);
    QCOMPARE(tree.destinations(), under(root, {"alp-bet/Alpha.tap", "alp-bet/Beta.tap",
                                               "bra-cha/Bravo.tap", "bra-cha/Charlie.tap"}));
  }

  // A bundle folder that would meet a folder or file already in use leaves
  // its group as it was.
  void bundlesNeverMeetPathsInUse_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("depth");
    // The folder holds five entries, and Alpha and Beta would go to alp-bet, where another
    // Alpha.tap already lies. The whole group is given up, so Bravo and Charlie stay too, although
    // bra-cha is free.
    QTest::newRow("a user's folder of that name")
        << under("out/Unknown Files",
                 {"Alpha.tap", "Beta.tap", "Bravo.tap", "Charlie.tap", "alp-bet/Alpha.tap"})
        << 2;
    // Here the name is taken by a file, and one path cannot be both a file and a folder on disk.
    QTest::newRow("a file of that name")
        << under("out/G",
                 {"Alpha/One.tap", "Beta/One.tap", "Bravo/One.tap", "Charlie/One.tap", "alp-bet"})
        << 3;
  }
  void bundlesNeverMeetPathsInUse() {
    QFETCH(QStringList, before);
    QFETCH(int, depth);
    Tree tree(before);
    tree.bundle(3, depth);
    QCOMPARE(tree.destinations(), before);
  }

  void bundleDepthCountsPatternLevels_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("depth");
    // The folder that holds the files always counts, so an empty pattern gives 1 and each level
    // that is not empty adds one.
    QTest::newRow("no folder pattern") << "" << 1;
    QTest::newRow("one level") << "{Letter}" << 2;
    QTest::newRow("two levels") << "{Genre}/{Publisher}" << 3;
    QTest::newRow("backslash separates too") << "{Genre}\\{Publisher}" << 3;
    QTest::newRow("empty levels do not count") << "/{Genre}//{Publisher}/" << 3;
  }
  void bundleDepthCountsPatternLevels() {
    QFETCH(QString, pattern);
    QFETCH(int, depth);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString catalogue = dir.filePath(QStringLiteral("catalogue.db"));
    QVERIFY(fixture::writeCatalogue(catalogue, {}));
    tw::Database database(catalogue);
    tw::SortOptions options;
    options.output_folder_structure = pattern;
    options.output_location = dir.filePath(QStringLiteral("out"));
    options.cache = false;
    QCOMPARE(tw::Sorter(database, options).getBundleDepth(), depth);
  }

  // A whole sort: the "POKES" folder takes one place of every folder's limit.
  void pokesFolderTakesOnePlace_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("pokes_folders");
    QTest::addColumn<QStringList>("sorted");
    const QStringList names = {"Alpha.tap", "Beta.tap", "Bravo.tap", "Charlie.tap"};
    const QStringList bundled = {"alp-bet/Alpha.tap", "alp-bet/Beta.tap", "bra-cha/Bravo.tap",
                                 "bra-cha/Charlie.tap"};
    // One place of the four goes to "POKES", so four files are over the remaining three. With a
    // limit of 5 the same four files just fit.
    QTest::newRow("limit 4 with POKES: 3 in force") << 4 << true << bundled;
    QTest::newRow("limit 4 without POKES") << 4 << false << names;
    QTest::newRow("limit 5 with POKES") << 5 << true << names;
    // Taking the place away leaves 0, which switches bundling off. It must not act like a limit of
    // 1, where every file gets a folder of its own, as in the next row.
    QTest::newRow("limit 1 with POKES: no bundling") << 1 << true << names;
    QTest::newRow("limit 1 without POKES")
        << 1 << false
        << QStringList{"alp-alp/Alpha.tap", "bet-bet/Beta.tap", "bra-bra/Bravo.tap",
                       "cha-cha/Charlie.tap"};
  }
  void pokesFolderTakesOnePlace() {
    QFETCH(int, limit);
    QFETCH(bool, pokes_folders);
    QFETCH(QStringList, sorted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString previous_folder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString catalogue = dir.filePath(QStringLiteral("catalogue.db"));
    QVERIFY(fixture::writeCatalogue(catalogue, {}));
    for (const QString& name : QStringList{"Alpha.tap", "Beta.tap", "Bravo.tap", "Charlie.tap"})
      QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("in/") + name), name.toUtf8()));
    {
      // The inner block ends the sorter and the database before the working folder is changed back
      // and before the temporary folder that holds the catalogue is removed.
      tw::Database database(catalogue);
      tw::SortOptions options;
      options.input_locations = QStringList{dir.filePath(QStringLiteral("in"))};
      options.output_location = dir.filePath(QStringLiteral("out"));
      options.max_files_per_folder = limit;
      options.place_pok_files_in_pokes_subfolders = pokes_folders;
      tw::Sorter run(database, options);
      run.sortFiles();
    }
    // The working folder belongs to the whole process, and Windows does not delete a folder that
    // is the current one, so it is left before `dir` goes out of scope.
    QVERIFY(QDir::setCurrent(previous_folder));
    QCOMPARE(fixture::filesBelow(dir.filePath(QStringLiteral("out/Unknown Files"))), sorted);
  }

  // Generated trees of three and four pattern levels, uneven depths, folders
  // named like bundles and crowded at every height: no record loses a folder
  // of its destination and no two records share one.
  void deepTreesLoseNothing_data() {
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("key_length");
    QTest::addColumn<QString>("output");
    QTest::addColumn<unsigned>("seed");
    for (const int levels : {3, 4}) {
      for (const int limit : {2, 3, 5}) {
        for (const int key_length : {1, 3, 4}) {
          for (const QString& output : {QStringLiteral("out"), QStringLiteral("zx-tap/a-b")}) {
            for (const unsigned seed : {1u, 2u}) {
              QTest::addRow("%d levels, limit %d, key %d, %s, seed %u", levels, limit, key_length,
                            qPrintable(output), seed)
                  << levels << limit << key_length << output << seed;
            }
          }
        }
      }
    }
  }
  void deepTreesLoseNothing() {
    QFETCH(int, levels);
    QFETCH(int, limit);
    QFETCH(int, key_length);
    QFETCH(QString, output);
    QFETCH(unsigned, seed);

    // The names are chosen to clash: "The End", "The Eye" and "Theme" share the key "the", "-" has
    // an empty key, and "alp-bet" or "omeg-omeg" look like bundles that keys of three or four
    // characters would make.
    const QStringList names = {"Alpha", "alp-bet", "Beta",     "a-b",      "The End", "The Eye",
                               "Theme", "1984",    "1985",     "zx-81",    "Zeta",    "Ärger",
                               "-",     "Omega",   "a",        "the-the2", "alp-alp", "the-the",
                               "a-a",   "198-198", "omeg-omeg"};
    const QStringList before = generatedTree(names, levels, seed, 300, output);

    Tree tree(before);
    tree.bundle(limit, levels + 1, key_length);
    const QStringList after = tree.destinations();
    // Equal paths collapse in the set, so its size falls short as soon as two records share a
    // destination. The generated input has no duplicates of its own.
    QCOMPARE(QSet<QString>(after.cbegin(), after.cend()).size(), after.size());
    // Some records got bundle folders at two heights: the case where a
    // bundle lies between a record's folders.
    int twice_bundled = 0;
    for (int i = 0; i < before.size(); ++i) {
      const QStringList original = before.at(i).split(QLatin1Char('/'));
      const QStringList changed = after.at(i).split(QLatin1Char('/'));
      QVERIFY2(keepsEveryComponent(original, changed),
               qPrintable(before.at(i) + QStringLiteral(" became ") + after.at(i)));
      // No original component is lost at this point, so the difference in length is the number of
      // folders added.
      if (changed.size() - original.size() >= 2) ++twice_bundled;
    }
    // Without this a row could pass on a tree that never reached the difficult case. A change to
    // the names, seeds or counts has to keep every row above zero.
    QVERIFY(twice_bundled > 0);
  }
};

// The main function made here creates no application object. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestFileBundler)
#include "test_file_bundler.moc"
