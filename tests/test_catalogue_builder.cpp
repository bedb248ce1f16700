/*
 * Builds catalogues from small DATs and reads them back, to check what is grouped, named, skipped,
 * refused and left untouched. Options go into tw::buildCatalogue, which returns a summary of
 * counts and problems and writes a database; tw::Database then opens that file, and the tests walk
 * from games to releases to files. Where exit codes, messages or leftover files matter, the
 * command-line program is run instead. Tests that build write to a temporary folder of their own,
 * and those about failure compare the output's bytes or the folder's contents before and after.
 */
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "classes/base/sqlite_connection.h"
#include "classes/catalogue/catalogue_builder.h"
#include "classes/catalogue/dat_reader.h"
#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "support/dat_fixtures.h"
#include "support/files.h"

using tw::CatalogueBuildOptions;
using tw::CatalogueBuildSummary;

namespace {

// The two paths below are made from this one, so it must stay first: constants of one source file
// are initialised in the order they are written. The folder also holds broken DATs, so a test that
// needs a clean input names a single DAT.
const QString DAT_FOLDER = fixture::datFolder();
const QString TAP_DAT = DAT_FOLDER + QLatin1Char('/') + fixture::TAP_DAT_NAME;
const QString TZX_DAT = DAT_FOLDER + QLatin1Char('/') + fixture::TZX_DAT_NAME;
// The program from this build's own folder, not one found on the search path.
const QString CLI = QStringLiteral(TAPEWRIGHT_BINARY_DIR "/tapewright-cli");

// Whatever is not set here keeps its default; tests that need a filter, aliases or cheats add them
// to the result.
CatalogueBuildOptions optionsFor(const QStringList& inputs, const QString& output) {
  CatalogueBuildOptions options;
  options.inputs = inputs;
  options.output = output;
  return options;
}

// Matches the exact spelling, case included, and gives null when no game has that name, so callers
// check the pointer before using it.
const tw::Game* gameNamed(const std::vector<tw::Game*>& games, const QString& name) {
  for (const tw::Game* game : games) {
    if (game->name == name) return game;
  }
  return nullptr;
}

// Entries of one game in its editions, and a two-part set of another.
QStringList datEntries() {
  // The rows of filesKeepTheirDatNames_data pick these by position, so a new entry belongs at the
  // end. Another entry may also change the numbers of games and releases that test expects.
  return {
      QStringLiteral("Pssst (1983)(Ultimate Play the Game).tap"),
      QStringLiteral("Pssst (1983)(Ultimate Play the Game)(16K)[aka Psst].tap"),
      QStringLiteral("Pssst (1983)(Ultimate Play the Game)[h Vasyl][tr ru].tap"),
      QStringLiteral("Pssst (1983)(Ultimate Play the Game)(ES).tap"),
      QStringLiteral("Pssst (1983)(Erbe)(ES)[re-release].tap"),
      QStringLiteral("Pssst (1983)(Ultimate Play the Game)(RU).tap"),
      QStringLiteral("Pssst (19xx)(-).tap"),
      QStringLiteral("PSSST (1983)(Ultimate Play the Game).tap"),
      QStringLiteral("Stormlord II - Deliverance (1990)(Hewson)(Part 1 of 2)[aka Deliverance].z80"),
      QStringLiteral(
          "Stormlord II - Deliverance (1990)(Hewson)(Part 2 of 2)[aka Deliverance].z80")};
}

// Waits up to two minutes and hands the process to the caller, who can then read its exit code and
// both of its output streams. A QProcess cannot be copied, hence the pointer.
std::unique_ptr<QProcess> runCli(const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->start(CLI, arguments);
  process->waitForFinished(120000);
  return process;
}

// Every file below `folder`, with its content.
QMap<QString, QByteArray> contentsOf(const QString& folder) {
  // Keyed by relative path, so two snapshots of a folder are equal only if no file was added,
  // removed, renamed or altered.
  QMap<QString, QByteArray> contents;
  // Hidden files are listed too, so a leftover with a leading dot does not go unnoticed. A link to
  // a file is listed as well and gives the content of its target.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    contents.insert(QDir(folder).relativeFilePath(path), fixture::readFile(path));
  }
  return contents;
}

// A zip whose member `name` claims `size` bytes in both its headers.
bool claimSize(const QString& zip, const QByteArray& name, quint32 size) {
  // Only the sizes stated for the unpacked data change. The packed data and its stated length stay
  // as they were, so the archive can still be listed and its other members read.
  QByteArray bytes = fixture::readFile(zip);
  // Both offsets count from the header's signature: where the member's name starts, and where the
  // four bytes of its unpacked size start.
  const auto patch = [&](const QByteArray& signature, int name_at, int size_at) {
    // An archive has one such header for each member, and the same bytes could turn up inside
    // packed data, so the search goes on until the name fits too.
    for (int at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
      if (bytes.mid(at + name_at, name.size()) != name) continue;
      // Zip numbers are stored with the lowest byte first: 0x7ffffff0 is written as f0 ff ff 7f.
      for (int i = 0; i < 4; ++i) bytes[at + size_at + i] = static_cast<char>(size >> (8 * i));
      return true;
    }
    // No header bears that name. The caller's check then fails, and the test does not go on with
    // an archive that claims nothing unusual.
    return false;
  };
  // First the member's local header, with the name at 30 and the size at 22, then its entry in the
  // central directory, at 46 and 24. Both are patched, as a reader may trust either one. The file
  // is written only if both were found.
  return patch(QByteArray("PK\x03\x04"), 30, 22) && patch(QByteArray("PK\x01\x02"), 46, 24) &&
         fixture::writeFile(zip, bytes);
}

}  // namespace

// There is no init, no cleanup and no member: each test sets up what it needs, so any of them can
// be run alone.
class TestCatalogueBuilder : public QObject {
  Q_OBJECT
 private slots:
  // Each spaced hyphen in the DAT's name starts a new folder level. The entry's name is added
  // whole, so the hyphen in "Coin-Op" splits nothing.
  void tosecPathTurnsDatLevelsIntoFolders() {
    QCOMPARE(
        tw::tosecPathForEntry(QStringLiteral("Sinclair ZX Spectrum - Compilations - Games - [TZX]"),
                              QStringLiteral("Coin-Op Hits (1990)(US Gold).tzx")),
        QStringLiteral("Sinclair ZX Spectrum\\Compilations\\Games\\[TZX]\\Coin-Op Hits "
                       "(1990)(US Gold).tzx"));
  }

  void buildsGamesReleasesAndFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("tapewright.db"));
    QStringList phases;
    // The mask belongs to the whole process. It is fixed at 022 for the build, so that the
    // permissions checked below do not depend on the user who runs the tests, and put back right
    // after.
    const mode_t user_mask = ::umask(022);
    const CatalogueBuildSummary summary = tw::buildCatalogue(
        optionsFor({DAT_FOLDER}, output), [&](const QString& phase, int, int, const QString&) {
          // The callback comes many times in a phase, so only new names are kept, in the order
          // they first appear. Returning true lets the build go on.
          if (!phases.contains(phase)) phases.append(phase);
          return true;
        });
    ::umask(user_mask);
    // The extra parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE(phases, (QStringList{QStringLiteral("Reading"), QStringLiteral("Grouping"),
                                  QStringLiteral("Writing")}));

    // The two broken fixtures are named with their line and skipped whole.
    QCOMPARE(summary.dats, 2);
    // Broken DATs are counted apart: two were read and two more were not.
    QCOMPARE(summary.malformed_dats, 2);
    QCOMPARE(summary.problems.size(), 2);
    QVERIFY(summary.problems[0].contains(QStringLiteral("Broken Text - [TAP].dat, line 12")));
    QVERIFY(summary.problems[1].contains(QStringLiteral("Broken XML - [TAP].dat, line 11")));
    // The numbers fit together: 8 entries less the 1 skipped leave 7 files, and the 4 games have 5
    // releases because one of them, Tujad, has two.
    QCOMPARE(summary.entries, 8);
    QCOMPARE(summary.skipped_entries, 1);  // the "$b" file
    QCOMPARE(summary.games, 4);
    QCOMPARE(summary.releases, 5);
    QCOMPARE(summary.files, 7);
    // Readable by others as any file the user makes, not private as a temporary file.
    QCOMPARE(QFileInfo(output).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::ReadGroup | QFile::ReadOther);

    tw::Database database(output);
    const std::vector<tw::Game*> games = database.getAllGames();
    QCOMPARE(games.size(), std::size_t{4});
    // Ids above the ZXDB range, given in the order of the titles' search strings.
    QCOMPARE(games[0]->zxdb_id, 9000001);
    QCOMPARE(games[0]->name, QStringLiteral("Coin-Op Hits"));
    QCOMPARE(games[3]->zxdb_id, 9000004);
    QCOMPARE(games[3]->name, QStringLiteral("Tujad"));

    const tw::Game* tujad = games[3];
    // The game takes the year of its earliest release, 1986, not that of the 1987 one.
    QCOMPARE(tujad->getYear(), QStringLiteral("1986"));
    QCOMPARE(tujad->releases.size(), std::size_t{2});
    QCOMPARE(tujad->releases[0]->getYear(), QStringLiteral("1986"));
    QCOMPARE(tujad->releases[0]->getPublisher(), QStringLiteral("Ariolasoft UK"));
    // Releases are numbered from 0, so the second one has 1.
    QCOMPARE(tujad->releases[1]->release_seq, 1);
    QCOMPARE(tujad->releases[1]->getYear(), QStringLiteral("1987"));
    QCOMPARE(tujad->releases[1]->getPublisher(), QStringLiteral("Ricochet"));
    // The DAT gives no genre of its own. One is made from its category: a games DAT gives this,
    // and a compilations DAT the "Compilation - Games" checked further down.
    QCOMPARE(tujad->genre, QStringLiteral("Various Games"));

    tw::GameFile* first = tujad->releases[0]->files.at(0);
    QCOMPARE(first->tosec_path,
             QStringLiteral("Sinclair ZX Spectrum\\Games\\[TAP]\\Tujad (1986)(Ariolasoft UK).tap"));
    QCOMPARE(first->md5, QStringLiteral("200c35cb8984a40257dd8b317263d752"));
    QCOMPARE(first->crc32, QStringLiteral("d6957c03"));
    QCOMPARE(first->sha1, QStringLiteral("800ca6596ae75e06b6603bfb50a7cee799420d4b"));
    // QCOMPARE wants the same type on both sides, hence the qint64 around the number.
    QCOMPARE(first->size, qint64{47809});
    QCOMPARE(first->format, QStringLiteral("tap"));
    QCOMPARE(first->getTOSECName(), QStringLiteral("Tujad (1986)(Ariolasoft UK).tap"));
    QCOMPARE(tujad->releases[0]->files.size(), std::size_t{2});

    const tw::Game* compilation = games[0];
    QCOMPARE(compilation->genre, QStringLiteral("Compilation - Games"));
    QCOMPARE(compilation->parts, 1);
    // Stays null if no file was marked as side B, which the check after the loop reports before
    // the pointer is used.
    const tw::GameFile* side_b = nullptr;
    for (const tw::GameFile* file : compilation->releases[0]->files) {
      if (file->side == tw::SIDE_B) side_b = file;
    }
    QVERIFY(side_b);
    // A second side is not a second part: the file is still part 1, as the game has only one.
    QCOMPARE(side_b->part, 1);
    QCOMPARE(side_b->notes, QStringLiteral("[Bionic Commando]"));
    // The ampersand of the title must come through as a plain character.
    QVERIFY(gameNamed(games, QStringLiteral("Stranded & Lost")));
  }

  // Each file keeps its own name: releases part by country, translation and
  // spelling of the title, "[aka]" and "[re-release]" notes stay on the files
  // that state them, and a set whose parts share their title keeps it whole.
  void filesKeepTheirDatNames_data() {
    // The entry is both the input and the expected name. The other two columns say what the
    // catalogue should hold about it besides that name.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("notes");
    const QStringList entries = datEntries();
    const QString none;
    QTest::newRow("original") << entries[0] << none << none;
    QTest::newRow("stated aka") << entries[1] << none << QStringLiteral("[aka Psst]");
    // The name states no country, yet the release gets GB. That sets the translation apart from
    // the original without adding a country to the file's name.
    QTest::newRow("translation") << entries[2] << QStringLiteral("GB") << none;
    QTest::newRow("other country") << entries[3] << QStringLiteral("ES") << none;
    // The country belongs to the release and the note to the file, so one entry fills both
    // columns.
    QTest::newRow("stated re-release")
        << entries[4] << QStringLiteral("ES") << QStringLiteral("[re-release]");
    QTest::newRow("Russian") << entries[5] << QStringLiteral("RU") << none;
    QTest::newRow("unknown publisher") << entries[6] << none << none;
    QTest::newRow("other spelling") << entries[7] << none << none;
    // Both parts state the same other title, and each must keep the note on its own file.
    QTest::newRow("set part 1") << entries[8] << none << QStringLiteral("[aka Deliverance]");
    QTest::newRow("set part 2") << entries[9] << none << QStringLiteral("[aka Deliverance]");
  }

  void filesKeepTheirDatNames() {
    QFETCH(QString, entry);
    QFETCH(QString, country);
    QFETCH(QString, notes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The DAT is written in the clrmamepro text form, with the platform, category and format in
    // its header name.
    QByteArray dat = "clrmamepro ( name \"Sinclair ZX Spectrum - Games - [TAP]\" )\n";
    for (const QString& name : datEntries()) {
      // The MD5 is taken from the entry's name and not from any content, so each file can be
      // looked up later by hashing its name. Set name, size and CRC-32 are the same throughout, so
      // they cannot be what tells the entries apart.
      dat += "game ( name \"x\" rom ( name \"" + name.toUtf8() + "\" size 1 crc 01020304 md5 " +
             fixture::md5Of(name.toUtf8()).toLatin1() + " ) )\n";
    }
    const QString dat_path =
        dir.filePath(QStringLiteral("Sinclair ZX Spectrum - Games - [TAP].dat"));
    QVERIFY(fixture::writeFile(dat_path, dat));
    const QString output = dir.filePath(QStringLiteral("tapewright.db"));
    const CatalogueBuildSummary summary = tw::buildCatalogue(optionsFor({dat_path}, output));
    // All spellings of Pssst make one game, and Stormlord II is the other.
    QCOMPARE(summary.games, 2);
    // Ten entries make eight releases: the one with a stated aka joins the original, and the two
    // parts of the set share a release.
    QCOMPARE(summary.releases, 8);

    tw::Database database(output);
    tw::Game* game = database.getGameByFileMD5(fixture::md5Of(entry.toUtf8()));
    QVERIFY(game);
    tw::GameFile* file = game->findFileByMD5(fixture::md5Of(entry.toUtf8()));
    // The name is put together again from what the catalogue stores, and it has to match the DAT
    // letter for letter.
    QCOMPARE(file->getTOSECName(), entry);
    QCOMPARE(file->release->country, country);
    QCOMPARE(file->notes, notes);
  }

  // Ids are handed out by title once everything has been read, so the same DATs must give the same
  // ids however they are listed.
  void idsDoNotDependOnTheInputOrder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString one = dir.filePath(QStringLiteral("one.db"));
    const QString two = dir.filePath(QStringLiteral("two.db"));
    tw::buildCatalogue(optionsFor({TAP_DAT, TZX_DAT}, one));
    tw::buildCatalogue(optionsFor({TZX_DAT, TAP_DAT}, two));
    tw::Database first(one);
    tw::Database second(two);
    const std::vector<tw::Game*> a = first.getAllGames();
    const std::vector<tw::Game*> b = second.getAllGames();
    // Checked before the loop, which uses positions of the first list in the second.
    QCOMPARE(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      QCOMPARE(a[i]->zxdb_id, b[i]->zxdb_id);
      QCOMPARE(a[i]->name, b[i]->name);
    }
  }

  void filterAliasesAndCheats() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pokes = dir.filePath(QStringLiteral("pokes"));
    // The cheat file is matched to the game by its name. It holds one cheat made of two pokes,
    // which is why a single cheat is expected below.
    QVERIFY(fixture::writeFile(pokes + QStringLiteral("/T/Tujad (1986)(Ariolasoft UK).pok"),
                               "NInfinite lives\nM 8 40000 0 0\nZ 8 40001 201 0\nY\n"));
    // This one names a game of the DAT as well, but the cheat reader rejects its content.
    QVERIFY(fixture::writeFile(pokes + QStringLiteral("/R/Robin of the Wood (1985).pok"),
                               "NBad\nZ 8 100 0 0\nY\n"));
    const QString publishers = dir.filePath(QStringLiteral("publishers.csv"));
    // The spelling used in the DATs comes first and the one the catalogue should show second.
    QVERIFY(fixture::writeFile(publishers, "Ariolasoft UK;Ariolasoft\n"));

    CatalogueBuildOptions options = optionsFor({TAP_DAT}, dir.filePath(QStringLiteral("c.db")));
    options.pokes_folder = pokes;
    options.publisher_aliases_path = publishers;
    // Applied to the names of entries: those that start with neither word are left out and counted
    // as filtered. One entry of this DAT is, so two of its three games remain.
    options.entry_filter = QRegularExpression(QStringLiteral("^(Tujad|Robin)"));
    const CatalogueBuildSummary summary = tw::buildCatalogue(options);
    QCOMPARE(summary.games, 2);
    QCOMPARE(summary.filtered_entries, 1);
    // An unreadable cheat file is reported; the game is still written.
    QCOMPARE(summary.problems.size(), 1);
    QVERIFY(summary.problems[0].contains(QStringLiteral("Robin of the Wood (1985).pok")));

    tw::Database database(options.output);
    const std::vector<tw::Game*> games = database.getAllGames();
    const tw::Game* tujad = gameNamed(games, QStringLiteral("Tujad"));
    QVERIFY(tujad);
    QCOMPARE(tujad->cheats.size(), std::size_t{1});
    // The DAT says "Ariolasoft UK"; the alias has replaced it.
    QCOMPARE(tujad->releases[0]->getPublisher(), QStringLiteral("Ariolasoft"));
    QVERIFY(gameNamed(games, QStringLiteral("Robin of the Wood")));
  }

  void failedOrCancelledBuildLeavesOutputAlone() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("tapewright.db"));
    tw::buildCatalogue(optionsFor({TZX_DAT}, output));
    // The catalogue a user would already have. Each failure below must leave these exact bytes in
    // place.
    const QByteArray previous = fixture::readFile(output);

    // An input that does not exist raises an error before anything is put in place of the output.
    QVERIFY_THROWS_EXCEPTION(tw::DatError, tw::buildCatalogue(optionsFor(
                                               {dir.filePath(QStringLiteral("missing"))}, output)));
    QVERIFY_THROWS_EXCEPTION(tw::BuildCancelled,
                             tw::buildCatalogue(optionsFor({TAP_DAT}, output),
                                                [](const QString& phase, int, int, const QString&) {
                                                  // The callback cancels by returning false. Waiting
                                                  // for the last phase makes this the hardest case, as
                                                  // reading and grouping are done and the build has
                                                  // turned to its output.
                                                  return phase != QLatin1String("Writing");
                                                }));
    // DATs that give no file to catalogue would make an empty catalogue.
    const QString no_games = dir.filePath(QStringLiteral("no games.dat"));
    // A well-formed DAT whose only file is a text file, which is nothing to catalogue.
    QVERIFY(fixture::writeFile(no_games, "game ( name \"Notes\" rom ( name notes.txt ) )\n"));
    // Caught by hand and not with the macro, because the exception's own list of problems is
    // checked as well.
    try {
      tw::buildCatalogue(optionsFor({no_games, fixture::datFolder() + "/broken"}, output));
      QFAIL("no failure");
    } catch (const tw::NothingToCatalogue& error) {
      // One problem for each of the two broken DATs; the DAT with only a text file is not itself a
      // problem.
      QCOMPARE(error.problems().size(), 2);
    }
    // Removed so that the folder listing below can be expected to hold the catalogue alone.
    QVERIFY(QFile::remove(no_games));
    QCOMPARE(fixture::readFile(output), previous);
    // A partial catalogue left by one of the failed builds would show up here beside the real one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tapewright.db")});

    // After all the failures a good build still replaces the catalogue: the three games now come
    // from the other DAT.
    tw::buildCatalogue(optionsFor({TAP_DAT}, output));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tapewright.db")});
    QCOMPARE(tw::Database(output).getAllGames().size(), std::size_t{3});
  }

  // A swapped argument or a slip of the keyboard names a file that is no
  // catalogue, or an input, as the output: refused, and nothing changes.
  void outputThatIsNoCatalogueIsRefused_data() {
    QTest::addColumn<QString>("output");  // in the test's folder
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("reason");
    const QString dat = QStringLiteral("dats/") + fixture::TAP_DAT_NAME;
    // The plainest slip: the same path given as both input and output.
    QTest::newRow("its own DAT") << dat << dat << "is the input";
    // The paths differ, so the link has to be followed to see that both are one file.
    QTest::newRow("a link to its DAT") << "link.db" << dat << "is the input";
    // A hard link has no target to follow. Only the identity of the file on disk shows that both
    // names mean the same data.
    QTest::newRow("a hard link to its DAT") << "hard.db" << dat << "is the input";
    // The input is a folder here, so the output must be compared with the DATs found in it and not
    // just with the argument itself.
    QTest::newRow("a DAT in its folder") << dat << "dats"
                                         << "is the input";
    // An archive counts as an input too, although the DAT is inside it.
    QTest::newRow("its pack") << "pack.zip"
                              << "pack.zip"
                              << "is the input";
    QTest::newRow("notes") << "notes.txt" << dat << "is not a catalogue";
    QTest::newRow("a folder") << "dats" << dat << "is not a catalogue";
    // A true SQLite file, even with a table called game, is still not a catalogue and may belong
    // to another program.
    QTest::newRow("another database") << "other.db" << dat << "is not a catalogue";
  }

  void outputThatIsNoCatalogueIsRefused() {
    QFETCH(QString, output);
    QFETCH(QString, input);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dat = dir.filePath(QStringLiteral("dats/") + fixture::TAP_DAT_NAME);
    // A copy, so that a build which wrongly wrote to its input would spoil this one and not the
    // fixture the other tests read.
    QVERIFY(fixture::writeFile(dat, fixture::readFile(TAP_DAT)));
    QVERIFY(QFile::link(dat, dir.filePath(QStringLiteral("link.db"))));
    // A hard link needs both names on one file system, which the shared temporary folder ensures.
    QVERIFY(::link(QFile::encodeName(dat).constData(),
                   QFile::encodeName(dir.filePath(QStringLiteral("hard.db"))).constData()) == 0);
    QVERIFY(fixture::makeArchive(dir.filePath(QStringLiteral("pack.zip")),
                                 {{fixture::TAP_DAT_NAME, fixture::readFile(TAP_DAT)}}));
    QVERIFY(fixture::writeFile(dir.filePath(QStringLiteral("notes.txt")), "my notes"));
    {
      // The braces close the connection, so the database is complete on disk before the snapshot
      // is taken.
      tw::SqliteConnection other(dir.filePath(QStringLiteral("other.db")));
      other.execute(QStringLiteral("CREATE TABLE game (name TEXT)"));
    }
    // Taken after everything is set up. Every row finds the same files, whichever of them it uses.
    const QMap<QString, QByteArray> before = contentsOf(dir.path());

    auto refused = runCli({QStringLiteral("catalogue"), QStringLiteral("build"),
                           QStringLiteral("--output"), dir.filePath(output), dir.filePath(input)});
    QCOMPARE(refused->exitCode(), 2);
    const QString message = QString::fromUtf8(refused->readAllStandardError());
    // The message must give the expected reason and also tell the user that no harm was done.
    QVERIFY2(message.contains(reason) && message.contains(QStringLiteral("nothing was changed")),
             qPrintable(message));
    // Covers the file named as output, the inputs and anything the refused build might have added.
    QCOMPARE(contentsOf(dir.path()), before);
  }

  // A member that claims to be huge is passed over with its reason, and a
  // failed build leaves no partial catalogue behind.
  void hugeMemberIsPassedOver() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pack = dir.filePath(QStringLiteral("pack.zip"));
    const QByteArray huge_name = "Sinclair ZX Spectrum - Huge - [TAP].dat";
    QVERIFY(fixture::makeArchive(pack, {{fixture::TAP_DAT_NAME, fixture::readFile(TAP_DAT)},
                                        {QString::fromLatin1(huge_name), "clrmamepro ( )\n"}}));
    // The member holds a few bytes but now claims 0x7ffffff0, or 2,147,483,632, where the limit of
    // 256 MB is 268,435,456. It has to be refused on its claim alone.
    QVERIFY(claimSize(pack, huge_name, 0x7ffffff0));
    // A second archive with nothing but the oversized member, so that passing it over leaves
    // nothing to catalogue.
    const QString huge_only = dir.filePath(QStringLiteral("huge.zip"));
    QVERIFY(
        fixture::makeArchive(huge_only, {{QString::fromLatin1(huge_name), "clrmamepro ( )\n"}}));
    QVERIFY(claimSize(huge_only, huge_name, 0x7ffffff0));
    // The folder "out" does not exist yet; the build has to make it.
    const QString output = dir.filePath(QStringLiteral("out/catalogue.db"));
    const QStringList build = {QStringLiteral("catalogue"), QStringLiteral("build"),
                               QStringLiteral("--quiet"), QStringLiteral("--output"), output};

    auto built = runCli(build + QStringList{pack});
    // Tells a crash from an ordinary exit, whose code is only meaningful if the program ended by
    // itself.
    QCOMPARE(built->exitStatus(), QProcess::NormalExit);
    // A member passed over is a warning and not a failure, as the other DAT in the archive was
    // read.
    QCOMPARE(built->exitCode(), 0);
    const QString skipped = QString::fromUtf8(built->readAllStandardError());
    QVERIFY2(
        skipped.contains(QStringLiteral("Skipped: ") + pack + QLatin1Char('/') +
                         QString::fromLatin1(huge_name) + QStringLiteral(": larger than 256 MB")),
        qPrintable(skipped));
    QCOMPARE(tw::Database(output).getAllGames().size(), std::size_t{3});

    const QByteArray good = fixture::readFile(output);
    auto refused = runCli(build + QStringList{huge_only});
    QCOMPARE(refused->exitStatus(), QProcess::NormalExit);
    QCOMPARE(refused->exitCode(), 2);
    QCOMPARE(fixture::readFile(output), good);
    // The listing includes hidden files, so a partial catalogue under any name would be seen.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("catalogue.db")});
  }

  // A build killed outright leaves its partial catalogue; the next build of
  // that output removes it, but not one that a build under way holds.
  void abandonedPartialCataloguesAreRemoved() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString output = dir.filePath(QStringLiteral("tapewright.db"));
    // A partial catalogue is named after its output, with a dot, six characters and ".part" added.
    const QString abandoned = output + QStringLiteral(".aB3dE5.part");
    const QString held = output + QStringLiteral(".Zx81Zx.part");
    // The same pattern for a different output. The build must not clear away what belongs to
    // another catalogue.
    const QString other = dir.filePath(QStringLiteral("notes.db.aB3dE5.part"));
    for (const QString& path : {abandoned, held, other}) QVERIFY(fixture::writeFile(path, "half"));
    QFile live(held);
    QVERIFY(live.open(QIODevice::ReadOnly));
    // The lock marks the file as in use for as long as this handle is open. An flock lock belongs
    // to the opened file and not to the process, so the build meets it even though it runs in this
    // same process.
    QCOMPARE(::flock(live.handle(), LOCK_EX | LOCK_NB), 0);

    tw::buildCatalogue(optionsFor({TAP_DAT}, output));
    // Listed by name: the other output's file, the new catalogue and the partial one still held.
    // The abandoned one is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("notes.db.aB3dE5.part"), QStringLiteral("tapewright.db"),
                          QStringLiteral("tapewright.db.Zx81Zx.part")}));
  }

  void shippedCataloguesHoldTheExampleFiles_data() {
    QTest::addColumn<QString>("path");
#ifdef TAPEWRIGHT_FULL_CATALOGUE
    // This row exists only when the build is set up to make the full catalogue; otherwise its file
    // would be missing and the test would fail.
    QTest::newRow("full") << QStringLiteral(TAPEWRIGHT_BINARY_DIR "/tapewright.db");
#endif
    QTest::newRow("small") << QStringLiteral(TAPEWRIGHT_BINARY_DIR
                                             "/minified_database/tapewright.db");
  }

  void shippedCataloguesHoldTheExampleFiles() {
    QFETCH(QString, path);
    // Checked first so that a catalogue not yet built is reported by its path.
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    tw::Database database(path);
    // The first of these is the Tujad tape that buildsGamesReleasesAndFiles checks in detail.
    for (const char* md5 : {"200c35cb8984a40257dd8b317263d752", "93dfecdd9c7db7c39d0c10f2f155f938",
                            "a951bc3a62f00454eaeb6373395de185"}) {
      tw::Game* game = database.getGameByFileMD5(QString::fromLatin1(md5));
      QVERIFY2(game, md5);
      // Ids above this bound are the builder's own, so a number from ZXDB here would mean that the
      // catalogue was made in some other way.
      QVERIFY(game->zxdb_id > tw::FIRST_NON_ZXDB_ID);
      // The game found by a file's MD5 must also list that very file.
      QVERIFY(game->findFileByMD5(QString::fromLatin1(md5)));
    }
  }

  void commandLineBuildsAndIdentifies() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // These are 25 bytes, the size written in the DAT below. Change the text and that number has
    // to change too.
    const QByteArray content = "a tape image of some kind";
    const QString md5 = fixture::md5Of(content);
    const QString crc = fixture::crc32Of(content);
    const QString dat =
        dir.filePath(QStringLiteral("dats/Sinclair ZX Spectrum - Games - [TAP].dat"));
    // Three games of one file each. By title, 32K XRAM comes first, so Test Game gets the id
    // 9000002 that the identified lines show.
    QVERIFY(fixture::writeFile(
        dat,
        "clrmamepro ( name \"Sinclair ZX Spectrum - Games - [TAP]\" )\n"
        "game ( name \"Test Game (1985)(Test Soft)\"\n"
        " rom ( name \"Test Game (1985)(Test Soft)(ES).tap\" size 25 crc " +
            crc.toLatin1() + " md5 " + md5.toLatin1() +
            " ) )\n"
            // Another file of that CRC-32: an archive's listing cannot tell them apart.
            "game ( name \"Twin (1986)(Test Soft)\"\n"
            " rom ( name \"Twin (1986)(Test Soft).tap\" size 25 crc " +
            crc.toLatin1() +
            " md5 00000000000000000000000000000001 ) )\n"
            "game ( name \"32K XRAM (19xx)(-)(TC2068-TS2068)\"\n"
            " rom ( name \"32K XRAM (19xx)(-)(TC2068-TS2068).dck\" size 9 crc 6f5f0023 "
            "md5 5bcd73a11b32436f65eb172b811641f1 ) )\n"));
    const QString catalogue = dir.filePath(QStringLiteral("out/catalogue.db"));
    // Like runCli above, but it can start the program in a given folder, which the check for
    // leftover files needs.
    const auto run = [&](const QStringList& arguments, const QString& folder = QString()) {
      auto process = std::make_unique<QProcess>();
      if (!folder.isEmpty()) process->setWorkingDirectory(folder);
      process->start(CLI, arguments);
      process->waitForFinished(120000);
      return process;
    };
    const QStringList build = {QStringLiteral("catalogue"), QStringLiteral("build"),
                               QStringLiteral("--output"), catalogue};
    auto built = run(build + QStringList{dir.filePath(QStringLiteral("dats"))});
    QCOMPARE(built->exitCode(), 0);
    const QString summary = QString::fromUtf8(built->readAllStandardOutput());
    QVERIFY2(summary.contains(QStringLiteral("Games: 3\n")), qPrintable(summary));
    QVERIFY(summary.contains(QStringLiteral("Files: 3\n")));
    // Quiet: nothing but errors, and there are none.
    auto quiet = run(build + QStringList{QStringLiteral("--quiet"), dat});
    QCOMPARE(quiet->exitCode(), 0);
    QCOMPARE(quiet->readAllStandardOutput(), QByteArray());
    QCOMPARE(quiet->readAllStandardError(), QByteArray());
    // No file to catalogue: the catalogue in place stays as it was.
    const QByteArray good = fixture::readFile(catalogue);
    // A valid DAT with a header and no entries.
    const QString empty = dir.filePath(QStringLiteral("Sinclair ZX Spectrum - Empty.dat"));
    QVERIFY(fixture::writeFile(empty, "clrmamepro ( name \"Empty\" )\n"));
    auto refused_empty = run(build + QStringList{QStringLiteral("--quiet"), empty});
    QCOMPARE(refused_empty->exitCode(), 2);
    // The message has to tell the user that the old catalogue is still there; the next check
    // proves it.
    QVERIFY(refused_empty->readAllStandardError().contains("left as it was"));
    QCOMPARE(fixture::readFile(catalogue), good);

    // Its name says nothing, so it can only be recognised by its content.
    const QString image = dir.filePath(QStringLiteral("input/whatever.tap"));
    QVERIFY(fixture::writeFile(image, content));
    // Neither the content nor the title is in the catalogue, so the result must be "none", with
    // the file's own name kept.
    const QString unknown = dir.filePath(QStringLiteral("input/Other Game (1990)(Nobody).tap"));
    QVERIFY(fixture::writeFile(unknown, "something else"));
    // A sort files this as unknown: its name alone is no title the catalogue knows.
    // Known by its TOSEC-style name only: never under the name of the content it is not.
    const QString misnamed =
        dir.filePath(QStringLiteral("input/Test Game (1985)(Test Soft)(ES).tap"));
    // It bears the exact name of a catalogue file but holds other bytes. It is reported as known
    // by name, with "[a]" added to the proposed name to keep it apart from the real file.
    QVERIFY(fixture::writeFile(misnamed, "a mislabelled tape"));
    const QString rom = dir.filePath(QStringLiteral("input/x.rom"));
    QVERIFY(fixture::writeFile(rom, "hello\n"));
    const QString zip = dir.filePath(QStringLiteral("pack.zip"));
    QVERIFY(fixture::makeArchive(zip, {{QStringLiteral("whatever.tap"), content}}));
    const QString seven = dir.filePath(QStringLiteral("pack.7z"));
    // The member lies in a folder inside the archive, and that path must appear after the hash
    // sign.
    QVERIFY(
        fixture::makeArchive(seven, {{QStringLiteral("a/b.tap"), content}}, QStringLiteral("7z")));

    // An empty folder to run in, so that anything the program leaves behind can be seen.
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    // The results come in the order of these arguments, one line for each file or archive member.
    auto identify = run({QStringLiteral("identify"), QStringLiteral("--catalogue"), catalogue,
                         image, unknown, misnamed, rom, zip, seven},
                        work);
    QCOMPARE(identify->exitCode(), 0);
    const QString known = QStringLiteral("9000002\tTest Game (1985)(Test Soft)(ES).tap\t");
    // The fields are how the file was recognised, the game's id or a dash, the name and the path.
    // The output ends in a newline, so the split gives one empty string at the end.
    QCOMPARE(
        QString::fromUtf8(identify->readAllStandardOutput()).split(QLatin1Char('\n')),
        (QStringList{
            QStringLiteral("md5\t") + known + image,
            QStringLiteral("none\t-\tOther Game (1990)(Nobody).tap\t") + unknown,
            QStringLiteral("name\t9000002\tTest Game (1985)(Test Soft)(ES)[a].tap\t") + misnamed,
            QStringLiteral("none\t-\tx.rom\t") + rom,
            // The listed CRC-32 is that of two files: the content decides.
            QStringLiteral("md5\t") + known + zip + QStringLiteral("#whatever.tap"),
            QStringLiteral("md5\t") + known + seven + QStringLiteral("#a/b.tap"), QString()}));
    // Reading the two archives must leave nothing in the working folder, hidden files included.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());

    // Without --output there is nowhere to write, which is an error of use and gives exit code 2.
    auto refused = run({QStringLiteral("catalogue"), QStringLiteral("build"), dir.path()});
    QCOMPARE(refused->exitCode(), 2);
  }
};

// A main without a graphical application is enough here, so no display is needed. The moc output
// has to be included after the class because its Q_OBJECT stands in this source file.
QTEST_GUILESS_MAIN(TestCatalogueBuilder)
#include "test_catalogue_builder.moc"
