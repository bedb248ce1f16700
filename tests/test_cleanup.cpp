// Around each written file: source deletion, emptied input folders,
// supplementary files and cheat files; and the writes that never lose a file,
// down to a sort killed part-way and run again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/catalogue/database.h"
#include "classes/files/file_writing.h"
#include "classes/records/cheat.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/record_arena.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "settings.h"
#include "support/sort_fixture.h"

using fixture::CatalogueFile;
using fixture::CatalogueGame;

// Drives a sorter against real files in a temporary folder and compares what lies on disk
// afterwards with the expected names and contents. Most tests skip the full sort: they build a
// record by hand, tell the run which sources were examined, call one step of the sorter, then list
// the folder. The last three run whole sorts in forked child processes, killing some of them, and
// count contents instead of names. Files are mostly filled with their own path or a numbered text,
// so that a moved or renamed file can still be recognised. The folder and database are made anew
// for each test row, while the record arena is shared.
class TestCleanup : public QObject {
  Q_OBJECT

  std::unique_ptr<fixture::WorkFolder> work_;
  std::unique_ptr<tw::Database> db_;
  // Records come from here as raw pointers that no test frees. Unlike the folder and the database
  // it is not reset in cleanup(), so records of earlier rows stay allocated until the test object
  // goes.
  tw::RecordArena arena_;

  QString at(const QString& relative) const { return work_->at(relative); }

  // Keeps the order of the list, so an empty list of duplicates stays empty and entry i still
  // belongs to path i.
  QStringList at(const QStringList& relative) const {
    QStringList result;
    for (const QString& path : relative) result << at(path);
    return result;
  }

  // Input is "in" and output is "out", side by side; tests that need the output inside the input
  // pass such paths in their records or fill in their own options. The sorter is built on *db_, so
  // it must be gone before cleanup() resets the database; the tests hold it in a local or a
  // temporary for that reason.
  std::unique_ptr<tw::Sorter> sorter(bool delete_sources = false, bool pokes_folders = true) {
    tw::SortOptions options;
    options.input_locations = QStringList{at(QStringLiteral("in"))};
    options.output_location = at(QStringLiteral("out"));
    options.delete_source_files = delete_sources;
    options.place_pok_files_in_pokes_subfolders = pokes_folders;
    options.cache = false;
    return std::make_unique<tw::Sorter>(*db_, options);
  }

  // Sets the two paths only and touches nothing on disk. Duplicates, archive entries and the game
  // are filled in by the test that needs them, and the files themselves must be written
  // separately.
  tw::GameFile* record(const QString& src, const QString& dest) {
    tw::GameFile* file = arena_.make<tw::GameFile>();
    file->src = src;
    file->dest = dest;
    return file;
  }

  // Every file below the temporary folder, the catalogue aside.
  QStringList files() const {
    // The paths are relative to the temporary folder, and the tests compare the list as it stands,
    // so the expected lists must be written in the order filesBelow() gives.
    QStringList result = fixture::filesBelow(work_->path());
    result.removeAll(QStringLiteral("catalogue.db"));
    return result;
  }

  // Starts a sort of `options` in a child process, so that it can be killed
  // or run beside another. The child ends with 0 when nothing failed.
  pid_t startSort(const tw::SortOptions& options) {
    // Text still in the stdio buffer would be copied into the child by fork() and written a second
    // time when freopen() closes the stream there.
    std::fflush(stdout);
    const pid_t child = fork();
    // The parent leaves here with the child's id, or with -1 when fork() failed, which is why
    // callers check for a value above 0. The caller also has to wait for the child.
    if (child != 0) return child;
    // The sort alone, in the child; its diagnostics are not wanted here.
    std::freopen("/dev/null", "w", stdout);
    // Exit codes: 0 when no file was skipped, 2 when the sort ended but skipped some, 1 when it
    // threw. The callers accept only 0 from a run they did not kill.
    int status = 0;
    try {
      // The child opens the catalogue itself and does not use the parent's db_. Both callers have
      // already reset db_, because they write a new catalogue first.
      tw::Database database(at(QStringLiteral("catalogue.db")));
      tw::Sorter run(database, options);
      run.sortFiles();
      status = run.files_skipped == 0 ? 0 : 2;
    } catch (const std::exception&) {
      status = 1;
    }
    // Ends the child on the spot, without exit handlers or destructors. Returning would let the
    // child carry on with the parent's test and its cleanup() on the same folder.
    _exit(status);
  }

  // The MD5 of every game file below `folder`, loose or in a zip archive;
  // partial files and staging folders, which a later run removes, aside.
  QSet<QString> contentsBelow(const QString& folder) const {
    // Being a set, this tells which contents exist but not how many copies; a test that wants each
    // content once must also count the files.
    QSet<QString> found;
    for (const QString& path : fixture::filesBelow(at(folder))) {
      // A half-written file has an MD5 of its own. Taken into a set made before a run, it would be
      // demanded afterwards, although a later run rightly removes that file.
      if (path.endsWith(QLatin1String(".tw-partial")) || path.contains(tw::STAGING_FOLDER_PREFIX))
        continue;
      const QString full = at(folder + QLatin1Char('/') + path);
      if (path.endsWith(QLatin1String(".zip"))) {
        // Every member counts, whatever its extension, while loose files count only as .tap. Each
        // member is hashed through the archive reader, so nothing is unpacked into the folder
        // under test.
        for (const tw::ArchivedFile& member : tw::Archive(full).listFiles())
          found.insert(member.getMD5hash());
      } else if (path.endsWith(QLatin1String(".tap"))) {
        found.insert(fixture::md5Of(fixture::readFile(full)));
      }
    }
    return found;
  }

  // Gives the entries in the archive's own order, unsorted; the callers compare either the size or
  // a list of one.
  static QStringList entriesOf(const QString& archive) {
    QStringList paths;
    for (const tw::ArchivedFile& entry : tw::Archive(archive).listFiles()) paths << entry.path;
    return paths;
  }

 private slots:
  // Qt Test calls this before every data row. The catalogue starts empty, which is enough for
  // tests that work on hand-made records; a test that needs games resets db_ and writes the
  // catalogue over.
  void init() {
    work_ = std::make_unique<fixture::WorkFolder>();
    QVERIFY(work_->isValid());
    QVERIFY(fixture::writeCatalogue(at(QStringLiteral("catalogue.db")), {}));
    db_ = std::make_unique<tw::Database>(at(QStringLiteral("catalogue.db")));
  }
  // The database goes first, as its file lies in the folder that work_ stands for. Qt Test calls
  // this after a failed row too, so a row that stopped early leaves nothing for the next.
  void cleanup() {
    db_.reset();
    work_.reset();
  }

  // The collector's own cheat files go with their sources, carried beside
  // the sorted file; a second one of other content takes a numbered name.
  void sourcesGoWithTheirCheatFiles_data() {
    // All paths are relative to the temporary folder. "present" is written before the run, "src",
    // "alt_src" and "dest" fill the record, and "left" is the complete listing expected
    // afterwards.
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("src");
    QTest::addColumn<QStringList>("alt_src");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("plain source, cheat files beside and in POKES")
        << QStringList{"in/Game.tap", "in/Game.pok", "in/POKES/Game.pok", "in/Other.pok",
                       "out/G.tap"}
        << "in/Game.tap" << QStringList() << "out/G.tap"
        << QStringList{"in/Other.pok", "out/G.tap", "out/POKES/G.pok", "out/POKES/G_2.pok"};
    // The duplicate's name is cut at its last dot, giving Copy.v1, so both Copy.v1.pok files
    // travel with it and Copy.pok, which belongs to another name, stays. The two that travel
    // differ in content, hence G.pok and G_2.pok.
    QTest::newRow("duplicate with its cheat files")
        << QStringList{"in/Game.tap",        "in/dup/Copy.v1.tap",
                       "in/dup/Copy.v1.pok", "in/dup/POKES/Copy.v1.pok",
                       "in/dup/Copy.pok",    "out/G.tap"}
        << "in/Game.tap" << QStringList{"in/dup/Copy.v1.tap"} << "out/G.tap"
        << QStringList{"in/dup/Copy.pok", "out/G.tap", "out/POKES/G.pok", "out/POKES/G_2.pok"};
    // Deleting here would destroy the only sorted copy. The cheat file beside it stays where it is
    // as well, while the duplicate in/Dup.tap still goes.
    QTest::newRow("a source that is its destination stays")
        << QStringList{"in/out/G.tap", "in/out/G.pok", "in/Dup.tap"} << "in/out/G.tap"
        << QStringList{"in/Dup.tap"} << "in/out/G.tap"
        << QStringList{"in/out/G.pok", "in/out/G.tap"};
    // The same protection for a path found among the duplicates: in/a.tap is deleted, and the
    // duplicate is kept because its path equals the destination.
    QTest::newRow("a duplicate that is the destination stays")
        << QStringList{"in/a.tap", "in/out/G.tap", "in/out/POKES/G.pok"} << "in/a.tap"
        << QStringList{"in/out/G.tap"} << "in/out/G.tap"
        << QStringList{"in/out/G.tap", "in/out/POKES/G.pok"};
  }
  void sourcesGoWithTheirCheatFiles() {
    QFETCH(QStringList, present);
    QFETCH(QString, src);
    QFETCH(QStringList, alt_src);
    QFETCH(QString, dest);
    QFETCH(QStringList, left);
    // The game files hold the one content placed; each cheat file its own.
    for (const QString& path : present) {
      // Game files share one content because a source is deleted only as a copy of what was
      // placed. A cheat file holds its own path as text, which makes every one of them different
      // and traceable after a rename.
      const bool game = path.endsWith(QLatin1String(".tap"));
      QVERIFY(fixture::writeFile(at(path), game ? QByteArray("game") : path.toUtf8()));
    }
    tw::GameFile* file = record(at(src), at(dest));
    file->alt_src = at(alt_src);
    const auto run = sorter(true);
    // removeAllSourceFiles() is called directly here, with no examining pass before it, so the
    // test reports each file's state itself. It must do so before the removal, while the files are
    // still as they were written.
    for (const QString& path : present) run->noteExamined(at(path));
    run->removeAllSourceFiles(file);
    QCOMPARE(files(), left);
    // Every cheat file's content is still there.
    QSet<QByteArray> before;
    // "before" needs no reading, since a cheat file's content is its original path; "after" is
    // read from disk. In the first row in/Game.pok now lies in out/POKES under another name, yet
    // its text is still "in/Game.pok", so the sets match only if nothing was overwritten or
    // dropped.
    QSet<QByteArray> after;
    for (const QString& path : present) {
      if (path.endsWith(QLatin1String(".pok"))) before.insert(path.toUtf8());
    }
    for (const QString& path : left) {
      if (path.endsWith(QLatin1String(".pok"))) after.insert(fixture::readFile(at(path)));
    }
    QCOMPARE(after, before);
  }

  // Entries sharing an archive are marked as they are placed and go together
  // at the end, the archive rewritten once; the archive goes with its last
  // entry, and stays while it holds entries that were not sorted.
  void archiveMembersGoTogether_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("all_sorted");
    for (const QString type : {"zip", "7z"}) {
      QTest::addRow("%s, an entry not sorted", qPrintable(type)) << type << false;
      QTest::addRow("%s, every entry sorted", qPrintable(type)) << type << true;
    }
  }
  void archiveMembersGoTogether() {
    QFETCH(QString, type);
    QFETCH(bool, all_sorted);
    fixture::Members members = {{"a.tap", "aaa"}, {"b.tap", "bbb"}};
    // The third member is the one no record mentions. With it the archive must survive holding
    // only notes.txt; without it a and b are all there is, and the archive must go.
    if (!all_sorted) members.push_back({"notes.txt", "nnn"});
    const QString archive = at(QStringLiteral("in/pack.") + type);
    QVERIFY(fixture::makeArchive(archive, members, type));
    // A duplicate of b in another archive goes with b.
    const QString other = at(QStringLiteral("in/other.") + type);
    QVERIFY(fixture::makeArchive(other, {{"b copy.tap", "bbb"}, {"keep.tap", "kkk"}}, type));

    // Both lists are declared before the run, so they outlive it; the run is given their
    // addresses. The records below get copies of single entries in shared pointers.
    const QList<tw::ArchivedFile> entries = tw::Archive(archive).listFiles();
    const QList<tw::ArchivedFile> other_entries = tw::Archive(other).listFiles();
    const auto run = sorter(true);
    run->noteExamined(archive, &entries);
    run->noteExamined(other, &other_entries);
    tw::GameFile* a = record(archive, at(QStringLiteral("out/A.tap")));
    // The indexes rely on the listing following the order in which the members were added: 0 is
    // a.tap and 1 is b.tap, and in the other archive 0 is the copy of b.
    a->file_in_archive = std::make_shared<tw::ArchivedFile>(entries.at(0));
    tw::GameFile* b = record(archive, at(QStringLiteral("out/B.tap")));
    b->file_in_archive = std::make_shared<tw::ArchivedFile>(entries.at(1));
    b->alt_files_in_archives.push_back(std::make_shared<tw::ArchivedFile>(other_entries.at(0)));

    // These two calls must leave both archives untouched, which the sizes checked next prove: two
    // or three entries in the first and two in the second. Rewriting at this point would mean one
    // rewrite for each entry.
    run->removeAllSourceFiles(a);
    run->removeAllSourceFiles(b);
    QCOMPARE(entriesOf(archive).size(), int(members.size()));
    QCOMPARE(entriesOf(other).size(), 2);

    // The marked entries are deleted only here. A caller that leaves this step out keeps every
    // shared archive whole, with its sorted entries still inside.
    run->removeSourceMembers();
    QCOMPARE(run->errors, QString());
    QCOMPARE(QFileInfo::exists(archive), !all_sorted);
    if (!all_sorted) QCOMPARE(entriesOf(archive), QStringList{"notes.txt"});
    QCOMPARE(entriesOf(other), QStringList{"keep.tap"});
  }

  // An entry flagged as alone needs no marking: removeAllSourceFiles() deletes the archive at
  // once, and removeSourceMembers() is not called. Cheat files are looked up by the archive's
  // name, Single, not by inside.tap, and renamed after the destination, S. The destination itself
  // is not written here, so the one cheat file is all that remains.
  void entryAloneInItsArchiveTakesTheArchive() {
    const QString archive = at(QStringLiteral("in/Single.zip"));
    QVERIFY(fixture::makeArchive(archive, {{"inside.tap", "content"}}));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Single.pok")), "N\nY"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/POKES/Single.pok")), "N\nY"));
    tw::GameFile* file = record(archive, at(QStringLiteral("out/S.tap")));
    const QList<tw::ArchivedFile> entries = tw::Archive(archive).listFiles();
    file->file_in_archive = std::make_shared<tw::ArchivedFile>(entries.at(0));
    file->file_is_alone_in_archive = true;
    const auto run = sorter(true);
    run->noteExamined(archive, &entries);
    run->removeAllSourceFiles(file);
    // The two cheat files alike arrive once.
    QCOMPARE(files(), QStringList{"out/POKES/S.pok"});
  }

  // Read-only files have to go too, and a path that no longer exists is an error that reaches the
  // caller, not a silent success. The second call therefore throws.
  void removeFile() {
    const auto run = sorter(true);
    const QString read_only = at(QStringLiteral("in/read-only.tap"));
    QVERIFY(fixture::writeFile(read_only, "x"));
    QVERIFY(QFile::setPermissions(read_only, QFile::ReadOwner));
    run->removeFile(read_only);
    QVERIFY(!QFileInfo::exists(read_only));
    QVERIFY_THROWS_EXCEPTION(tw::Error, run->removeFile(read_only));
  }

  // Only folders that the run emptied go, and then each parent that this
  // left empty; folders empty before the run stay, as does the input folder.
  void emptiedInputFoldersGo() {
    // These folders hold no files from the start. "in/mixed/empty" shares its parent with a file
    // that will be deleted, which shows that a parent still holding a folder is kept.
    for (const char* folder :
         {"in/a/b/c", "in/.hidden/empty", "in/keep/empty", "in/mixed/empty", "elsewhere/empty"})
      QVERIFY(QDir().mkpath(at(QString::fromLatin1(folder))));
    // A link to a folder elsewhere is not followed, and not removed.
    QVERIFY(QFile::link(at(QStringLiteral("elsewhere")), at(QStringLiteral("in/link"))));
    const QStringList deleted = {"in/games/sub/m.tap", "in/games/sub/POKES/m.pok", "in/mixed/x.tap",
                                 "in/top.tap"};
    for (const QString& path : deleted) QVERIFY(fixture::writeFile(at(path), "x"));
    const auto run = sorter(true);
    // Deleting through the run is the only thing that tells in/games/sub/POKES from in/a/b/c, as
    // both are empty when removeEmptyDirs() is called. The first goes and takes sub and then games
    // with it; the second stays.
    for (const QString& path : deleted) run->removeFile(at(path));
    run->removeEmptyDirs();

    QStringList left;
    // Hidden is needed to see in/.hidden. Links are listed but not entered without FollowSymlinks,
    // so in/link appears and in/link/empty does not.
    QDirIterator it(work_->path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) left << QDir(work_->path()).relativeFilePath(it.next());
    // QDirIterator promises no order, so the list is sorted before it is compared.
    left.sort();
    QCOMPARE(left, (QStringList{"elsewhere", "elsewhere/empty", "in", "in/.hidden",
                                "in/.hidden/empty", "in/a", "in/a/b", "in/a/b/c", "in/keep",
                                "in/keep/empty", "in/link", "in/mixed", "in/mixed/empty"}));
  }

  void supplementaryFiles_data() {
    // "source", "present" and "left" are relative to "in", "dest" and "sorted" to "out". "sorted"
    // includes the destination, which the test writes beforehand, and "left" includes the source,
    // which this step does not delete.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("delete_sources");
    QTest::addColumn<QStringList>("sorted");
    QTest::addColumn<QStringList>("left");

    // Read as a wildcard, [a] would stand for the single letter a: the pattern would pick up
    // "...(Pub)a.scr" and miss "...(Pub)[a].scr". The row holds both, and a [b] variant, so that
    // only a literal comparison passes.
    QTest::newRow("subfolder, brackets taken literally")
        << "Game (1985)(Pub)[a].tap"
        << "G/Name (1985)(Pub)[a].tap"
        << QStringList{"screens/Game (1985)(Pub)[a].scr", "screens/Game (1985)(Pub)[b].scr",
                       "screens/Game (1985)(Pub)a.scr"}
        << false << QStringList{"G/Name (1985)(Pub)[a].tap", "G/screens/Name (1985)(Pub)[a].scr"}
        << QStringList{"Game (1985)(Pub)[a].tap", "screens/Game (1985)(Pub)[a].scr",
                       "screens/Game (1985)(Pub)[b].scr", "screens/Game (1985)(Pub)a.scr"};
    // Only Game.txt qualifies. Gamer.txt has a longer name, game.doc differs in case, the bare
    // Game has no extension, and the rest have extensions that this step leaves alone, in whatever
    // case they are written.
    QTest::newRow("game, archive and cheat files stay behind")
        << "Game.tap"
        << "D.tap" << QStringList{"Game.TZX", "Game.Zip",  "Game.pok", "Game.$B",
                                  "Game.txt", "Gamer.txt", "game.doc", "Game"}
        << false << QStringList{"D.tap", "D.txt"}
        << QStringList{"Game",     "Game.$B",  "Game.TZX",  "Game.Zip", "Game.pok",
                       "Game.tap", "Game.txt", "Gamer.txt", "game.doc"};
    // What follows the game's name is carried over whole, so Game.v2.Doc becomes D.v2.Doc. In a
    // subfolder the extension is lowered as well, turning screens/Game.SCR into screens/D.scr.
    QTest::newRow("extension case: lowered from subfolders, kept beside")
        << "Game.tap"
        << "D.tap" << QStringList{"screens/Game.SCR", "Game.TXT", "Game.v2.Doc"} << true
        << QStringList{"D.TXT", "D.tap", "D.v2.Doc", "screens/D.scr"} << QStringList{"Game.tap"};
    // POKES/Game.pok is left behind because extractPokFile() and the source deletion deal with
    // cheat files; Game.txt in the same folder is an ordinary supplementary file and keeps its
    // subfolder.
    QTest::newRow("dot folders passed over, POKES only for other files")
        << "Game.tap"
        << "D.tap" << QStringList{".hidden/Game.scr", "POKES/Game.pok", "POKES/Game.txt"} << true
        << QStringList{"D.tap", "POKES/D.txt"}
        << QStringList{".hidden/Game.scr", "Game.tap", "POKES/Game.pok"};
    // For an entry from an archive the name to match is the archive's, Pack, not that of the
    // member. Pack.rar matches too but is an archive itself and stays.
    QTest::newRow("an archive's own supplementary files")
        << "Pack.zip"
        << "D.tap" << QStringList{"Pack.nfo", "Pack.rar"} << false << QStringList{"D.nfo", "D.tap"}
        << QStringList{"Pack.nfo", "Pack.rar", "Pack.zip"};
  }
  void supplementaryFiles() {
    QFETCH(QString, source);
    QFETCH(QString, dest);
    QFETCH(QStringList, present);
    QFETCH(bool, delete_sources);
    QFETCH(QStringList, sorted);
    QFETCH(QStringList, left);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/") + source), "source"));
    for (const QString& path : present)
      QVERIFY(fixture::writeFile(at(QStringLiteral("in/") + path), path.toUtf8()));
    QVERIFY(fixture::writeFile(at(QStringLiteral("out/") + dest), "written"));

    const auto run = sorter(delete_sources);
    run->copySupplementaryFiles(
        record(at(QStringLiteral("in/") + source), at(QStringLiteral("out/") + dest)));
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), sorted);
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("in"))), left);
    // Each file was filled with its path relative to "in", so reading a sorted file names the one
    // it came from. The destination holds "written" instead and is passed over.
    for (const QString& path : sorted) {
      if (path == dest) continue;
      const QByteArray content = fixture::readFile(at(QStringLiteral("out/") + path));
      QVERIFY2(present.contains(QString::fromUtf8(content)), qPrintable(path));
    }
  }

  // Copies keep the permissions of the file they copy.
  void supplementaryCopiesKeepPermissions() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Game.tap")), "source"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Game.sh")), "#!/bin/sh"));
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QVERIFY(QFile::setPermissions(at(QStringLiteral("in/Game.sh")), permissions));
    sorter()->copySupplementaryFiles(
        record(at(QStringLiteral("in/Game.tap")), at(QStringLiteral("out/D.tap"))));
    // On Unix QFile::permissions() also reports the flags of the current user and of the group,
    // which were not set here, so only the owner's bits are compared.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QCOMPARE(QFile::permissions(at(QStringLiteral("out/D.sh"))) & owner, permissions);
  }

  // The destination has two dots, "Name (1985).v1.tap", to show that only the last extension gives
  // way to .pok. A game without cheats must not leave an empty cheat file or an empty name behind.
  void cheatFiles_data() {
    QTest::addColumn<bool>("pokes_folders");
    QTest::addColumn<bool>("cheats");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("in POKES") << true << true
                              << QStringList{"G/Name (1985).v1.tap", "G/POKES/Name (1985).v1.pok"};
    QTest::newRow("beside the file")
        << false << true << QStringList{"G/Name (1985).v1.pok", "G/Name (1985).v1.tap"};
    QTest::newRow("no cheats, no cheat file")
        << true << false << QStringList{"G/Name (1985).v1.tap"};
  }
  void cheatFiles() {
    QFETCH(bool, pokes_folders);
    QFETCH(bool, cheats);
    QFETCH(QStringList, sorted);
    const QString dest = at(QStringLiteral("out/G/Name (1985).v1.tap"));
    QVERIFY(fixture::writeFile(dest, "written"));
    tw::Game* game = arena_.make<tw::Game>(QStringLiteral("Name"), 7);
    if (cheats) {
      tw::Cheat cheat(QStringLiteral("Infinite lives"));
      cheat.addPoke(35136, 0);
      game->addCheat(cheat);
    }
    tw::GameFile* file = record(at(QStringLiteral("in/x.tap")), dest);
    file->game = game;
    // The lists are sorted, so the cheat file is last when it lies in POKES and first when it lies
    // beside the game, .pok coming before .tap. In the row without cheats the value is the .tap
    // itself and is not used.
    const QString pok =
        sorted.first().endsWith(QLatin1String(".pok")) ? sorted.first() : sorted.last();
    sorter(false, pokes_folders)->extractPokFile(file);
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), sorted);
    if (cheats) {
      QCOMPARE(fixture::readFile(at(QStringLiteral("out/") + pok)),
               tw::cheatsToPokText(game->cheats).toUtf8());
    }
  }

  // Supplementary files whose names differ only after the game's name all
  // arrive; a different file at a name stays, and a source that is moved
  // goes only once its content is there.
  void supplementaryFilesAllArrive_data() {
    QTest::addColumn<bool>("delete_sources");
    QTest::newRow("copied") << false;
    QTest::newRow("moved") << true;
  }
  void supplementaryFilesAllArrive() {
    QFETCH(bool, delete_sources);
    const QStringList beside = {"Game.tap",       "Game.txt",     "Game.manual.txt", "Game.jpg",
                                "Game.inlay.jpg", "scr/Game.scr", "scr/Game.alt.scr"};
    for (const QString& path : beside)
      QVERIFY(fixture::writeFile(at(QStringLiteral("in/") + path), path.toUtf8()));
    QVERIFY(fixture::writeFile(at(QStringLiteral("out/D.tap")), "written"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("out/D.jpg")), "another game's"));
    // The same bytes as in/Game.txt, whose content is its own path. This file therefore counts as
    // having arrived: no D_2.txt appears, and a moving run still deletes the source.
    QVERIFY(fixture::writeFile(at(QStringLiteral("out/D.txt")), "Game.txt"));
    sorter(delete_sources)
        ->copySupplementaryFiles(
            record(at(QStringLiteral("in/Game.tap")), at(QStringLiteral("out/D.tap"))));
    // Each item is a name and the content found under it. D.jpg was taken by other content, so
    // Game.jpg arrives as D_2.jpg, while Game.inlay.jpg has a free name of its own and needs no
    // number.
    const QStringList arrived = {"D.inlay.jpg=Game.inlay.jpg",
                                 "D.jpg=another game's",
                                 "D.manual.txt=Game.manual.txt",
                                 "D.tap=written",
                                 "D.txt=Game.txt",
                                 "D_2.jpg=Game.jpg",
                                 "scr/D.alt.scr=scr/Game.alt.scr",
                                 "scr/D.scr=scr/Game.scr"};
    QStringList found;
    for (const QString& path : fixture::filesBelow(at(QStringLiteral("out"))))
      found << path + QLatin1Char('=') +
                   QString::fromUtf8(fixture::readFile(at(QStringLiteral("out/") + path)));
    QCOMPARE(found, arrived);
    // Moving leaves only the game file, whose deletion belongs to another step. Copying leaves
    // everything, including the file whose content was already at the destination.
    QStringList kept = delete_sources ? QStringList{"Game.tap"} : beside;
    kept.sort();
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("in"))), kept);
  }

  // Where the catalogue writes a cheat file, the collector's own of other
  // content is kept beside it under a numbered name; one alike is not doubled.
  void ownCheatFilesBesideTheCatalogues_data() {
    QTest::addColumn<bool>("alike");
    QTest::newRow("other content: numbered") << false;
    QTest::newRow("the same content: once") << true;
  }
  void ownCheatFilesBesideTheCatalogues() {
    QFETCH(bool, alike);
    tw::Game* game = arena_.make<tw::Game>(QStringLiteral("Name"), 7);
    tw::Cheat cheat(QStringLiteral("Infinite lives"));
    cheat.addPoke(35136, 0);
    game->addCheat(cheat);
    // Made with the same function the sorter's output is checked against, so the "alike" row
    // matches the generated file byte for byte.
    const QByteArray catalogues = tw::cheatsToPokText(game->cheats).toUtf8();
    const QByteArray own = alike ? catalogues : QByteArray("N\nY own pokes");
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/x.tap")), "x"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/POKES/x.pok")), own));
    QVERIFY(fixture::writeFile(at(QStringLiteral("out/G/Name.tap")), "written"));
    tw::GameFile* file =
        record(at(QStringLiteral("in/x.tap")), at(QStringLiteral("out/G/Name.tap")));
    file->game = game;
    // The catalogue's text has first claim on the plain name, and the collector's own file takes
    // _2 only if it differs. The run does not delete sources, so the original in in/POKES must
    // still be there at the end.
    sorter()->extractPokFile(file);
    QStringList expected{"G/Name.tap", "G/POKES/Name.pok"};
    if (!alike) expected << "G/POKES/Name_2.pok";
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), expected);
    QCOMPARE(fixture::readFile(at(QStringLiteral("out/G/POKES/Name.pok"))), catalogues);
    if (!alike) QCOMPARE(fixture::readFile(at(QStringLiteral("out/G/POKES/Name_2.pok"))), own);
    QCOMPARE(fixture::readFile(at(QStringLiteral("in/POKES/x.pok"))), own);
  }

  // Partial files that a run which ended left among the cheat files and in
  // the supplementary subfolders go when a run writes there again; a
  // running one's stay.
  void partialFilesOfEndedRunsGoFromEveryFolder() {
    tw::Game* game = arena_.make<tw::Game>(QStringLiteral("Name"), 7);
    tw::Cheat cheat(QStringLiteral("Infinite lives"));
    cheat.addPoke(35136, 0);
    game->addCheat(cheat);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Name.tap")), "x"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/scr/Name.scr")), "screen"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("out/G/Name.tap")), "written"));
    // No process has such a number: the run that wrote these is gone.
    const QString ended = QStringLiteral(".2147480000.tw-partial");
    // The number in the name is a process id. This test's own process is certainly alive while the
    // check runs, so files bearing its id must be taken for work still in progress.
    const QString running =
        QStringLiteral(".%1.tw-partial").arg(QCoreApplication::applicationPid());
    for (const QString& folder : {QStringLiteral("out/G/POKES/"), QStringLiteral("out/G/scr/")}) {
      QVERIFY(fixture::writeFile(at(folder + QStringLiteral(".Name.pok") + ended), "half"));
      QVERIFY(fixture::writeFile(at(folder + QStringLiteral(".Other.pok") + running), "half"));
    }
    tw::GameFile* file =
        record(at(QStringLiteral("in/Name.tap")), at(QStringLiteral("out/G/Name.tap")));
    file->game = game;
    const auto run = sorter();
    // Both calls are needed: extractPokFile() writes into POKES and copySupplementaryFiles() into
    // scr, and each folder is expected to be cleared when it is written to. The leftovers go by
    // process id, whatever file they were meant for.
    run->extractPokFile(file);
    run->copySupplementaryFiles(file);
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))),
             (QStringList{"G/Name.tap", "G/POKES/.Other.pok" + running, "G/POKES/Name.pok",
                          "G/scr/.Other.pok" + running, "G/scr/Name.scr"}));
  }

  // A write cut short never leaves a file under the final name, and a write
  // never replaces what lies there.
  void failedWriteLeavesNoTrace_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("new destination") << false;
    QTest::newRow("destination taken") << true;
  }
  // Both rows expect the error thrown inside the callback, so a taken destination does not spare
  // the callback from running. Afterwards the folder must hold exactly what it held before, with
  // no partial file.
  void failedWriteLeavesNoTrace() {
    QFETCH(bool, existing);
    const QString destination = at(QStringLiteral("out/G.tap"));
    if (existing) QVERIFY(fixture::writeFile(destination, "before"));
    QVERIFY_THROWS_EXCEPTION(tw::Error, tw::writeNewFile(destination, [](const QString& partial) {
                               QVERIFY(fixture::writeFile(partial, "half"));
                               throw tw::Error(QStringLiteral("cut short"));
                             }));
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))),
             existing ? QStringList{"G.tap"} : QStringList());
    if (existing) QCOMPARE(fixture::readFile(destination), QByteArray("before"));

    // A destination already taken is reported by the return value false, not by an exception, and
    // the old content stays. Callers must check the result to know whether their data was placed.
    const bool written = tw::writeNewFile(
        destination, [](const QString& partial) { QVERIFY(fixture::writeFile(partial, "whole")); });
    QCOMPARE(written, !existing);
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), QStringList{"G.tap"});
    QCOMPARE(fixture::readFile(destination), QByteArray(existing ? "before" : "whole"));
  }

  // The partial files of a run that ended go when a later run writes into
  // their folder; those of a run still writing stay. Both forms of name: the
  // process id alone, and with the number of the write.
  void partialFilesOfEndedRunsGo() {
    // Forking a child that ends at once gives a process id that really existed and is now free.
    // Waiting for it matters, since an ended child that has not been waited for still holds its id
    // and would look alive.
    std::fflush(stdout);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    QVERIFY(ended > 0);
    QCOMPARE(waitpid(ended, nullptr, 0), ended);
    const QString gone = QString::number(ended);
    const QString live = QString::number(QCoreApplication::applicationPid());
    QStringList live_names{".G.tap." + live + "-7.tw-partial", ".G.tap." + live + ".tw-partial"};
    for (const QString& name : live_names + QStringList{".G.tap." + gone + "-0.tw-partial",
                                                        ".G.tap." + gone + ".tw-partial"})
      QVERIFY(fixture::writeFile(at(QStringLiteral("out/") + name), "partial"));
    tw::removeStalePartialFiles(at(QStringLiteral("out")));
    live_names.sort();
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), live_names);
  }

  // An output folder inside the input folder: a source may be its own
  // destination, and a destination may be the source of another entry. A
  // file in the way is never replaced: the entry takes the next free name.
  void writesNeverDestroyFilesStillNeeded_data() {
    QTest::addColumn<QStringList>("entries");  // "src>dest", in the order of `dest`
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("sorted");
    QTest::newRow("a source that is its destination")
        << QStringList{"in/out/G.tap>in/out/G.tap"} << QStringList{"in/out/G.tap"} << 0;
    // The first entry wants a.tap, which still holds the source of the second, so x.tap is placed
    // as a_2.tap. Then a.tap moves to b.tap. The number stays although a.tap has become free by
    // the end.
    QTest::newRow("the source of an entry written later")
        << QStringList{"in/x.tap>in/out/a.tap", "in/out/a.tap>in/out/b.tap"}
        << QStringList{"in/out/a_2.tap", "in/out/b.tap"} << 2;
    // The order reversed: c.tap is copied to a.tap and deleted before the second entry is written,
    // so x.tap finds the name c.tap free and needs no number.
    QTest::newRow("the source of an entry written before")
        << QStringList{"in/out/c.tap>in/out/a.tap", "in/x.tap>in/out/c.tap"}
        << QStringList{"in/out/a.tap", "in/out/c.tap"} << 2;
    QTest::newRow("one destination for two entries")
        << QStringList{"in/a.tap>in/out/G.tap", "in/b.tap>in/out/G.tap"}
        << QStringList{"in/out/G.tap", "in/out/G_2.tap"} << 2;
  }
  void writesNeverDestroyFilesStillNeeded() {
    QFETCH(QStringList, entries);
    QFETCH(QStringList, left);
    QFETCH(int, sorted);
    const auto run = sorter(true);
    QSet<QByteArray> contents;
    for (int i = 0; i < entries.size(); ++i) {
      const QStringList ends = entries.at(i).split(QLatin1Char('>'));
      // Each source is written once, with its own path as content. The check keeps a path that
      // already exists from being written again and counted twice.
      if (!QFileInfo::exists(at(ends.at(0)))) {
        QVERIFY(fixture::writeFile(at(ends.at(0)), ends.at(0).toUtf8()));
        contents.insert(ends.at(0).toUtf8());
      }
      run->collected_files[QString::number(i)].push_back(record(at(ends.at(0)), at(ends.at(1))));
    }
    // All sources are reported before the first write, as in a real sort, where examining ends
    // before placing begins. Reporting them one by one in between would record states that the run
    // itself had already changed.
    for (const QString& entry : entries) run->noteExamined(at(entry.split(QLatin1Char('>')).at(0)));
    run->redistributeFiles();
    QCOMPARE(files(), left);
    QCOMPARE(run->files_sorted, sorted);
    // An entry whose source is its destination is counted as in place, not as sorted: in the first
    // row 1 - 0 = 1, in the others 2 - 2 = 0.
    QCOMPARE(run->counts.already_in_place, entries.size() - sorted);
    QCOMPARE(run->files_skipped, 0);
    // Every content is still there, once.
    QSet<QByteArray> found;
    for (const QString& path : files()) found.insert(fixture::readFile(at(path)));
    // The listing has already fixed the number of files, and it equals the number of contents in
    // every row, so equal sets mean that no content is lost or doubled.
    QCOMPARE(found, contents);
  }

  // A sort that deletes its sources, with the output folder inside the input
  // folder, killed part-way again and again and then run to its end: every
  // file is there once, whole, and no partial file is left.
  void killedSortRunAgain() {
    // The catalogue is about to be written over, so the database opened on it in init() has to be
    // closed first.
    db_.reset();
    QList<CatalogueGame> games;
    QList<QByteArray> contents;
    for (int i = 0; i < 60; ++i) {
      // Large enough that copying takes a while.
      QByteArray content(200 * 1024, char('a' + i % 26));
      // The filler letters repeat after 26 games; the number in front keeps all 60 contents
      // distinct. The position in "contents" matters later: 0 to 49 are loose, 50 to 59 in the
      // archive, and 60 to 64 unknown to the catalogue.
      content.prepend(QByteArray::number(i) + ' ');
      contents << content;
      games << CatalogueGame{i + 1,
                             QStringLiteral("Game %1").arg(i, 2, 10, QLatin1Char('0')),
                             QStringLiteral("Pub"),
                             QStringLiteral("1985"),
                             QStringLiteral("Arcade Game - Action"),
                             {CatalogueFile{content}}};
    }
    QVERIFY(fixture::writeCatalogue(at(QStringLiteral("catalogue.db")), games));
    for (int i = 0; i < 50; ++i)
      QVERIFY(fixture::writeFile(at(QStringLiteral("in/sub%1/f%2.tap").arg(i % 4).arg(i)),
                                 contents.at(i)));
    // A duplicate, an archive of catalogued entries and a note, unknown files.
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/sub0/again.tap")), contents.at(0)));
    // The note is no game file, so the archive can never be emptied and must still exist at the
    // end with this one entry.
    fixture::Members members = {{"notes.txt", "notes"}};
    for (int i = 50; i < 60; ++i)
      members.push_back({QStringLiteral("m%1.tap").arg(i), contents.at(i)});
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.zip")), members));
    for (int i = 0; i < 5; ++i) {
      const QByteArray content = "unknown " + QByteArray::number(i) + QByteArray(50000, 'u');
      contents << content;
      QVERIFY(fixture::writeFile(at(QStringLiteral("in/u%1.tap").arg(i)), content));
    }

    tw::SortOptions options;
    options.input_locations = QStringList{at(QStringLiteral("in"))};
    options.output_location = at(QStringLiteral("in/sorted"));
    options.delete_source_files = true;
    options.max_archive_size = 100;

    // Every game file below "in", loose or in the archive: each must be one
    // of the contents, whole.
    const auto gameFiles = [&]() {
      QList<QByteArray> found;
      for (const QString& path : fixture::filesBelow(at(QStringLiteral("in")))) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("zip")) {
          for (const tw::ArchivedFile& entry :
               tw::Archive(at(QStringLiteral("in/") + path)).listFiles()) {
            if (entry.path.endsWith(QLatin1String(".tap")))
              found << QByteArray("member of ") + entry.crc32.toUtf8();
          }
        } else if (tw::GAME_EXTENSIONS.contains(suffix)) {
          found << fixture::readFile(at(QStringLiteral("in/") + path));
        }
      }
      return found;
    };
    QStringList member_crcs;
    for (int i = 50; i < 60; ++i) member_crcs << fixture::crc32Of(contents.at(i));
    // A run killed between writing a file and deleting its source leaves two copies, so during the
    // kills at least one copy is asked for. Only after a finished run must there be exactly one,
    // including content 0, which started out with a duplicate.
    const auto check = [&](bool finished) {
      const QList<QByteArray> found = gameFiles();
      for (const QByteArray& file : found) {
        // mid(10) cuts off "member of ", which is ten characters long, and leaves the CRC32.
        // Anything that is neither a full content nor a known member is a truncated or mixed file
        // under a final name.
        const bool whole =
            contents.contains(file) || (file.startsWith("member of ") &&
                                        member_crcs.contains(QString::fromUtf8(file.mid(10))));
        QVERIFY2(whole, file.left(40).constData());
      }
      for (int i = 0; i < contents.size(); ++i) {
        // An archived content may be loose, still in the archive, or both. For i = 53 the loose
        // copies are added to the members with the checksum at index 3.
        const int copies =
            int(found.count(contents.at(i))) +
            (i >= 50 && i < 60 ? int(found.count("member of " + member_crcs.at(i - 50).toUtf8()))
                               : 0);
        if (finished)
          QVERIFY2(copies == 1, qPrintable(QStringLiteral("content %1: %2").arg(i).arg(copies)));
        else
          QVERIFY2(copies >= 1, qPrintable(QStringLiteral("content %1 lost").arg(i)));
      }
    };

    int kills = 0;
    // Hidden files are counted, so a partial file counts as soon as it appears and the kill can
    // strike in the middle of a write. A folder that does not exist yet gives 0.
    const auto writtenSoFar = [&]() {
      return QDir(at(QStringLiteral("in/sorted"))).entryList(QDir::Files | QDir::Hidden).size();
    };
    // The number is how many more files must appear before the kill, counted from the state the
    // previous run left. With 4 there at the start and a value of 6, the child is killed once 10
    // are seen.
    for (const int written_before_kill : {1, 3, 6, 10, 10, 10}) {
      const int written_at_start = writtenSoFar();
      std::fflush(stdout);
      const pid_t child = fork();
      QVERIFY(child >= 0);
      if (child == 0) {
        // The sort alone, in the child; its diagnostics are not wanted here.
        std::freopen("/dev/null", "w", stdout);
        int status = 0;
        try {
          tw::Database database(at(QStringLiteral("catalogue.db")));
          tw::Sorter(database, options).sortFiles();
        } catch (const std::exception&) {
          status = 1;
        }
        _exit(status);
      }
      QElapsedTimer timer;
      timer.start();
      int status = 0;
      bool ended = false;
      // Three ways out: the child has ended, enough files have appeared, or two minutes have
      // passed. After the last two the child is killed, so a hanging sort cannot hang the test.
      while (!ended && timer.elapsed() < 120000) {
        // With WNOHANG waitpid() returns 0 while the child is running and its id once it has
        // ended. That call also reaps the child, so it must not be waited for again.
        if (waitpid(child, &status, WNOHANG) == child) {
          ended = true;
          break;
        }
        if (writtenSoFar() >= written_at_start + written_before_kill) break;
        QThread::usleep(200);
      }
      if (!ended) {
        // SIGKILL cannot be caught, so the sort gets no chance to tidy up. The wait that follows
        // makes sure the process is gone before the folder is examined and before the next run
        // judges whose partial files are stale.
        QCOMPARE(::kill(child, SIGKILL), 0);
        QCOMPARE(waitpid(child, &status, 0), child);
        ++kills;
      } else {
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      check(false);
    }
    // On a machine where every child finished before it could be stopped, the test would have
    // shown nothing about interrupted runs, so that counts as a failure.
    QVERIFY(kills > 0);

    {
      // The last run takes place in this process. The block closes the sorter and the database
      // before the folder is checked.
      tw::Database database(at(QStringLiteral("catalogue.db")));
      tw::Sorter run(database, options);
      run.sortFiles();
      QCOMPARE(run.files_skipped, 0);
    }
    check(true);
    // Every game file lies in the output under its final name, and the
    // archive keeps only its note.
    for (const QString& path : fixture::filesBelow(at(QStringLiteral("in")))) {
      if (tw::GAME_EXTENSIONS.contains(QFileInfo(path).suffix().toLower()))
        QVERIFY2(path.startsWith(QLatin1String("sorted/")), qPrintable(path));
      QVERIFY2(!path.endsWith(QLatin1String(".tw-partial")), qPrintable(path));
    }
    // The staging folders the killed runs left are gone.
    QDirIterator folders(at(QStringLiteral("in")), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
      const QString folder = folders.next();
      QVERIFY2(!folders.fileName().startsWith(tw::STAGING_FOLDER_PREFIX), qPrintable(folder));
    }
    QCOMPARE(entriesOf(at(QStringLiteral("in/pack.zip"))), QStringList{"notes.txt"});
  }

  // Two runs started at once into one output, over batches whose names and
  // some contents are alike, both deleting their sources: every content
  // ends up in the output once.
  void twoRunsAtOnceLoseNothing() {
    // Closed because a new catalogue is written below, and before the forks, so that neither child
    // inherits an open database.
    db_.reset();
    const QByteArray dump_a = "game, one dump " + QByteArray(100000, 'a');
    const QByteArray dump_b = "game, another dump " + QByteArray(100000, 'b');
    QVERIFY(
        fixture::writeCatalogue(at(QStringLiteral("catalogue.db")),
                                {CatalogueGame{1,
                                               "Game",
                                               "Pub",
                                               "1985",
                                               "Arcade Game - Action",
                                               {CatalogueFile{dump_a}, CatalogueFile{dump_b}}}}));
    // Of the 40 numbered files in a batch, the ten with i divisible by 4 are the same in both.
    // That makes 10 shared and 2 x 30 separate contents, and with the two dumps 72 in all.
    QSet<QString> contents;
    for (int batch = 0; batch < 2; ++batch) {
      const QString folder = QStringLiteral("in%1/").arg(batch);
      for (int i = 0; i < 40; ++i) {
        // Names alike in both batches, and every fourth content too.
        QByteArray content = "alike " + QByteArray::number(i);
        if (i % 4 != 0)
          content = "batch " + QByteArray::number(batch) + " file " + QByteArray::number(i);
        content += QByteArray(50000, 'x');
        QVERIFY(fixture::writeFile(at(folder + QStringLiteral("t%1.tap").arg(i)), content));
        contents.insert(fixture::md5Of(content));
      }
      // Each batch gets a different dump of the one catalogued game under the same file name, so
      // the two runs compete for names that belong to the same game.
      const QByteArray dump = batch == 0 ? dump_a : dump_b;
      QVERIFY(fixture::writeFile(at(folder + QStringLiteral("g.tap")), dump));
      contents.insert(fixture::md5Of(dump));
    }
    // Both children are started before either is waited for; waiting inside the loop would run
    // them one after the other and test nothing shared.
    std::vector<pid_t> children;
    for (int batch = 0; batch < 2; ++batch) {
      tw::SortOptions options;
      options.input_locations = QStringList{at(QStringLiteral("in%1").arg(batch))};
      options.output_location = at(QStringLiteral("out"));
      options.delete_source_files = true;
      children.push_back(startSort(options));
    }
    for (const pid_t child : children) {
      QVERIFY(child > 0);
      int status = 0;
      QCOMPARE(waitpid(child, &status, 0), child);
      QVERIFY(WIFEXITED(status));
      QCOMPARE(WEXITSTATUS(status), 0);
    }
    QCOMPARE(contentsBelow(QStringLiteral("out")), contents);
    // Equal sets alone would allow doubles. The number of files must match too, 72 here, and as
    // this listing includes partial files, one left behind would also fail.
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))).size(), contents.size());
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("in0"))), QStringList());
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("in1"))), QStringList());
  }

  // Generated sequences of runs into one output: batches with names alike,
  // further dumps, duplicates and archives, sources deleted or kept, the
  // same input again, one run killed midway. The contents under input and
  // output together never shrink.
  void contentsNeverShrinkOverRuns_data() {
    QTest::addColumn<unsigned>("seed");
    for (const unsigned seed : {1u, 2u, 3u}) QTest::addRow("seed %u", seed) << seed;
  }
  void contentsNeverShrinkOverRuns() {
    QFETCH(unsigned, seed);
    // The standard fixes the sequence of mt19937 for a given seed, so a failing seed repeats the
    // same batches and options everywhere. Only the moment of the kill varies.
    std::mt19937 random(seed);
    // Gives 0 to limit - 1, so limit must be above 0. A plain remainder is used because the
    // results of the standard distributions differ between libraries.
    const auto below = [&random](int limit) {
      return static_cast<int>(random() % static_cast<unsigned>(limit));
    };
    db_.reset();
    QList<QByteArray> dumps;
    QList<CatalogueGame> games;
    for (int game = 0; game < 3; ++game) {
      QList<CatalogueFile> files;
      for (int dump = 0; dump < 2; ++dump) {
        dumps << QStringLiteral("game %1 dump %2 ").arg(game).arg(dump).toUtf8() +
                     QByteArray(20000, char('a' + game));
        files << CatalogueFile{dumps.last()};
      }
      games << CatalogueGame{game + 1,
                             QStringLiteral("Game %1").arg(game),
                             QStringLiteral("Pub"),
                             QStringLiteral("1985"),
                             QStringLiteral("Arcade Game - Action"),
                             files};
    }
    QVERIFY(fixture::writeCatalogue(at(QStringLiteral("catalogue.db")), games));
    const QStringList names = {"a.tap", "b.tap", "Game 0.tap", "tape.tap", "x.tap"};

    // Everything found after the previous run. It is carried into the next comparison, so a
    // content once seen must still exist after every later run.
    QSet<QString> known;
    int unknown_made = 0;
    const int runs = 6;
    // Lies between 2 and 4 of the runs 0 to 5, so the killed run always finds earlier output and
    // is always followed by at least one run that has to cope with what it left.
    const int killed_run = 2 + below(3);
    QStringList batches;
    for (int run = 0; run < runs; ++run) {
      const QString batch = QStringLiteral("in%1").arg(run);
      // Large files make the killed run last long enough to be stopped.
      const int count = run == killed_run ? 24 : 6;
      fixture::Members members;
      for (int i = 0; i < count; ++i) {
        QByteArray content;
        // Kind 0 is one of the six catalogued dumps, 1 a new unknown content, and 2 a repeat of an
        // earlier unknown one, which becomes a new one while none has been made.
        const int kind = below(3);
        if (kind == 0) {
          content = dumps.at(below(int(dumps.size())));
        } else {
          content = "unknown " + QByteArray::number(kind == 1 || unknown_made == 0
                                                        ? ++unknown_made
                                                        : 1 + below(unknown_made));
        }
        // The size gives the kill time to land, and the index at the end makes all 24 contents
        // differ, so none is a duplicate and none equals a catalogued dump.
        if (run == killed_run) content += QByteArray(300000, 'k') + QByteArray::number(i);
        // The index is a folder of its own, so files of the same name can stand in one batch and
        // meet only in the output.
        const QString name = QStringLiteral("%1/%2").arg(i).arg(names.at(below(int(names.size()))));
        // About a quarter of the files go into the archive. The random number is drawn first, even
        // in the killed run, where all files stay loose.
        if (below(4) == 0 && run != killed_run)
          members.emplace_back(name, content);
        else
          QVERIFY(fixture::writeFile(at(batch + QLatin1Char('/') + name), content));
      }
      if (!members.empty())
        QVERIFY(fixture::makeArchive(at(batch + QStringLiteral("/pack.zip")), members));
      batches << batch;

      tw::SortOptions options;
      // Now and then the input of an earlier run comes again.
      options.input_locations = QStringList{at(batch)};
      // The test for run > 0 comes first because below(0) would divide by zero. The earlier batch
      // may be whole, partly sorted or already emptied by a run that deleted its sources.
      if (run > 0 && below(2) == 0) options.input_locations << at(batches.at(below(run)));
      options.output_location = at(QStringLiteral("out"));
      options.delete_source_files = below(2) == 0 || run == killed_run;
      options.include_alternate = below(2) == 0;

      // Taken before the child starts, as the run begins to move files at once. The new batch is
      // already on disk and in "batches", so its contents are included.
      QSet<QString> before = known;
      for (const QString& folder : batches) before += contentsBelow(folder);
      before += contentsBelow(QStringLiteral("out"));

      const pid_t child = startSort(options);
      QVERIFY(child > 0);
      int status = 0;
      if (run == killed_run) {
        const int written_at_start = int(fixture::filesBelow(at(QStringLiteral("out"))).size());
        QElapsedTimer timer;
        timer.start();
        bool ended = false;
        while (timer.elapsed() < 120000) {
          if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
          }
          // One file more than at the start is enough, partial ones included, so the kill falls
          // early in the run, with most sources still to be placed.
          if (fixture::filesBelow(at(QStringLiteral("out"))).size() > written_at_start) break;
          QThread::usleep(100);
        }
        if (ended) {
          // A machine fast enough lets the run end before it is caught.
          QVERIFY(WIFEXITED(status));
          QCOMPARE(WEXITSTATUS(status), 0);
        } else {
          QCOMPARE(::kill(child, SIGKILL), 0);
          QCOMPARE(waitpid(child, &status, 0), child);
        }
      } else {
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
      }

      QSet<QString> after = contentsBelow(QStringLiteral("out"));
      for (const QString& folder : batches) after += contentsBelow(folder);
      // Only losses count: the contents from before must be a subset of those after. Copies may
      // merge or multiply, and no file is tied to a name or place.
      for (const QString& content : std::as_const(before))
        QVERIFY2(after.contains(content),
                 qPrintable(QStringLiteral("run %1 lost %2").arg(run).arg(content)));
      known = after;
    }
  }
};

// No application object is created; applicationPid(), which the partial file tests use, is static
// and works without one.
QTEST_APPLESS_MAIN(TestCleanup)
#include "test_cleanup.moc"
