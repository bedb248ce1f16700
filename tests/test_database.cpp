/*
 * Checks the SQLite game catalogue: opening it, reading games with their releases and files,
 * looking games up by hash, id, name and file name, and writing them back. Tests run in a fresh
 * folder made the current one, where the default catalogue and the alias files are found. Reading
 * tests insert rows by plain SQL, so they do not depend on Database::addGame; writing tests build
 * a Game in a record arena, add it, and check the rows, the caches or a newly opened catalogue.
 * Lookups work from the file until loadCache is called and from memory afterwards, and several
 * tests run both ways to hold them to the same answers.
 */
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "classes/base/errors.h"
#include "classes/base/sqlite_connection.h"
#include "classes/catalogue/database.h"
#include "classes/records/cheat.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"

using tw::Database;
using tw::DatabaseError;
using tw::Game;
using tw::GameFile;
using tw::GameRelease;
using tw::RecordArena;

namespace {

// Made-up hash: the number in hex, padded with zeros to 32 digits, so md5Of(600) ends in 258.
// Different numbers give different hashes, and sorting by hash sorts by number.
QString md5Of(int n) {
  return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

// The same scheme with the 8 digits of a CRC-32: crcOf(61) is 0000003d.
QString crcOf(int n) {
  return QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0'));
}

// QVERIFY returns from this helper alone, so after a failure the calling test is marked as failed
// but runs on. The file is closed as it leaves scope, so its content is on disk for the caller.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Hand-made rows, by column name, so that they also fit catalogues that lack
// the optional columns.
void addGameRow(Database& db, int zxdb_id, const QString& name, const QString& year = {},
                const QString& publisher = {}, const QString& pok_text = {}) {
  // The statement takes the publisher before the year while the parameters come the other way
  // round, so keep the bound list in step with the columns and not with the signature.
  db.execute(QStringLiteral("INSERT INTO game (zxdb_id, name, publisher, year, genre, x_rated, "
                            "number_of_players, machine_type, language, availability, "
                            "pok_file_contents) VALUES (?, ?, ?, ?, 'Arcade', 0, 1, "
                            "'ZX-Spectrum 48K', 'en', 'A', ?)"),
             {zxdb_id, name, publisher, year, pok_text});
}

// The names argument may hold several titles of one release joined by a slash, as in "Alpha/Beta
// Gamma".
void addReleaseRow(Database& db, int zxdb_id, int release_seq, const QString& names = {},
                   const QString& year = {}, const QString& publisher = {}) {
  db.execute(QStringLiteral("INSERT INTO game_release (zxdb_id, release_seq, name, year, "
                            "publisher, country) VALUES (?, ?, ?, ?, ?, '')"),
             {zxdb_id, release_seq, names, year, publisher});
}

// Format tap and size 100 are fixed here, and tests compare against them. The part is bound ahead
// of the hashes, although it is the last parameter.
void addFileRow(Database& db, int zxdb_id, int release_seq, const QString& md5,
                const QString& crc32 = {}, int part = 0) {
  db.execute(QStringLiteral("INSERT INTO game_file (game_zxdb_id, game_release_seq, "
                            "machine_type, format, size, content_desc, is_demo, release_date, "
                            "part, side, language, mod_flags, notes, md5, crc32, sha1) VALUES "
                            "(?, ?, '', 'tap', 100, '', 0, '', ?, 0, '', '', '', ?, ?, '')"),
             {zxdb_id, release_seq, part, md5, crc32});
}

// Tables as a foreign catalogue may have them: none of the optional columns,
// and no unique key on the files.
void createBareTables(Database& db) {
  // The author, cheat page and archive name columns are among those left out. The columns that
  // remain are the ones addGameRow, addReleaseRow and addFileRow fill, so those helpers work on
  // these tables too.
  db.execute(
      QStringLiteral("CREATE TABLE game (zxdb_id INTEGER PRIMARY KEY, name, publisher, "
                     "year, genre, x_rated, number_of_players, machine_type, language, "
                     "availability, pok_file_contents)"));
  db.execute(QStringLiteral(
      "CREATE TABLE game_release (zxdb_id, release_seq, name, year, publisher, country)"));
  db.execute(
      QStringLiteral("CREATE TABLE game_file (game_zxdb_id, game_release_seq, "
                     "machine_type, format, size, content_desc, is_demo, release_date, "
                     "part, side, language, mod_flags, notes, md5, crc32, sha1)"));
}

// Titles for the match by file name: one "Robin of the Wood"; two "Zorro"
// of different publishers; two "Twin" of one publisher and different years.
void addNameMatchGames(Database& db) {
  // Each game's id also seeds the hashes of its one file, so md5Of(20) belongs to game 20.
  addGameRow(db, 10, QStringLiteral("Robin of the Wood"), QStringLiteral("1985"),
             QStringLiteral("Odin Computer Graphics"));
  addReleaseRow(db, 10, 0, QStringLiteral("Robin of the Wood"));
  addFileRow(db, 10, 0, md5Of(10), crcOf(10));
  addGameRow(db, 20, QStringLiteral("Zorro"), QStringLiteral("1985"), QStringLiteral("US Gold"));
  addReleaseRow(db, 20, 0, QStringLiteral("Zorro"));
  addFileRow(db, 20, 0, md5Of(20), crcOf(20));
  // The two Zorro games differ in publisher as well as year, so a publisher alone can settle which
  // one is meant.
  addGameRow(db, 21, QStringLiteral("Zorro"), QStringLiteral("1986"), QStringLiteral("Datasoft"));
  addReleaseRow(db, 21, 0, QStringLiteral("Zorro"));
  addFileRow(db, 21, 0, md5Of(21), crcOf(21));
  // The two Twin games share the publisher, so a file name can tell them apart by the year alone.
  addGameRow(db, 30, QStringLiteral("Twin"), QStringLiteral("1984"), QStringLiteral("Ocean"));
  addReleaseRow(db, 30, 0, QStringLiteral("Twin"));
  addFileRow(db, 30, 0, md5Of(30), crcOf(30));
  addGameRow(db, 31, QStringLiteral("Twin"), QStringLiteral("1986"), QStringLiteral("Ocean"));
  addReleaseRow(db, 31, 0, QStringLiteral("Twin"));
  addFileRow(db, 31, 0, md5Of(31), crcOf(31));
}

// A game to write: two releases, a file with every field, a file without
// archive name, and a file whose content cannot be found.
Game* makeGameToWrite(RecordArena& arena, int zxdb_id, int first_file) {
  // An id of 0 means that the game has none yet and addGame must assign one. The tape and the
  // budget file take their hashes from first_file and first_file + 1, so two games made for one
  // catalogue need numbers at least two apart.
  Game* game = arena.make<Game>(QStringLiteral("Knightlore"), zxdb_id);
  game->setPublisher(QStringLiteral("Ultimate Play The Game"));
  game->setAuthor(QStringLiteral("Ultimate Play The Game"));
  game->setYear(QStringLiteral("1984"));
  // Some values go in here in a form that does not come back: this genre reads back as "Arcade -
  // Adventure", the machine type below as "48K", the country "UK" as "GB", and the flags "[h][cr]"
  // as "[cr][h]". A change here needs the matching change in writtenGameReadsBack.
  game->setGenre(QStringLiteral("Arcade: Adventure"));
  game->setMachineType(QStringLiteral("ZX-Spectrum 48K"));
  game->setMultiplayerType(QStringLiteral("v"));
  game->x_rated = true;
  game->number_of_players = 2;
  game->tipshop_multiface_pokes_section = QStringLiteral("kept as is");
  tw::Cheat cheat(QStringLiteral("Infinite lives"));
  cheat.addPoke(40000, 0);
  game->addCheat(cheat);
  // Releases are added in number order from 0 before any file, because addFile names the release
  // it goes to by number.
  game->addRelease(arena.make<GameRelease>(0, QString(), QString(), QString(), game));
  game->addRelease(arena.make<GameRelease>(1, QStringLiteral("1986"), QStringLiteral("Ricochet"),
                                           QStringLiteral("UK"), game,
                                           QStringList{QStringLiteral("Knightlore Budget")}));
  // A publisher of "-" stands for none given; the release reads back with the publisher of the
  // game.
  game->addRelease(arena.make<GameRelease>(2, QString(), QStringLiteral("-"), QString(), game));

  GameFile* tape = arena.make<GameFile>();
  tape->md5 = md5Of(first_file);
  tape->crc32 = crcOf(first_file);
  tape->sha1 = QString(40, QLatin1Char('a'));
  tape->wos_name = QStringLiteral("KnightLore.tap");
  tape->wos_path = QStringLiteral("/pub/sinclair/games/k/KnightLore.tap.zip");
  tape->tosec_path = QStringLiteral("Knight Lore (1984)(Ultimate).tap");
  tape->machine_type = QStringLiteral("48K");
  tape->format = QStringLiteral("tap");
  tape->size = 45000;
  tape->content_desc = QStringLiteral(" - Side A");
  tape->is_demo = 1;
  tape->release_date = QStringLiteral("1984-11");
  tape->part = 2;
  tape->side = tw::SIDE_A;
  tape->language = QStringLiteral("es");
  tape->mod_flags = QStringLiteral("[h][cr]");
  tape->notes = QStringLiteral("[aka Filmation]");
  game->addFile(tape, 0);
  GameFile* budget = arena.make<GameFile>();
  budget->md5 = md5Of(first_file + 1);
  // This file has an archive path but no archive name, and the path is expected to read back
  // empty.
  budget->wos_path = QStringLiteral("/pub/no-name.zip");
  budget->format = QStringLiteral("tzx");
  game->addFile(budget, 1);
  // Without a hash, and with no such file in the test folder to compute one from, this file gets
  // no row: three files are added but two are stored.
  GameFile* lost = arena.make<GameFile>();
  lost->wos_name = QStringLiteral("Lost.tap");
  game->addFile(lost, 1);
  return game;
}

// A missing game becomes -1, so a data row can state "no match" as a number and a failed
// comparison prints ids in place of pointers.
int idOf(const Game* game) {
  return game ? game->zxdb_id : -1;
}

// Keeps order and repeats, as the CRC-32 lookup is checked for both. The pointers must not be
// null.
std::vector<int> idsOf(const std::vector<Game*>& games) {
  std::vector<int> ids;
  for (const Game* game : games) ids.push_back(game->zxdb_id);
  return ids;
}

}  // namespace

// The members hold what init sets up and cleanup takes down around every test; no catalogue or
// record passes from one test to the next.
class TestDatabase : public QObject {
  Q_OBJECT

 private:
  // Held by pointer so that init can make a new folder each time and cleanup can delete it at a
  // set moment.
  std::unique_ptr<QTemporaryDir> dir_;
  // The working directory before the test, restored by cleanup.
  QString previous_dir_;

  // A catalogue with the full tables in this test's folder.
  std::unique_ptr<Database> newCatalogue() {
    // Uses the default path, so a Database declared later in the same test opens the same file.
    // Records made in its arena belong to it and must not be used once it is gone.
    auto db = std::make_unique<Database>();
    db->createTables();
    return db;
  }

 private slots:
  // Each test runs in its own folder, which holds the default catalogue and
  // the alias files.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Must be read before the change of directory below, or cleanup would return to the temporary
    // folder.
    previous_dir_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_->path()));
  }

  void cleanup() {
    // The process leaves the folder before it is deleted; some systems refuse to remove a current
    // directory, and elsewhere the process would be left in one that no longer exists.
    QDir::setCurrent(previous_dir_);
    dir_.reset();
  }

  // Rows list the catalogues present, the path asked for and the path that must be opened. The
  // order is the given one, then the small one, then the full one.
  void opensTheFirstCatalogueThatExists_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("opened");
    const QString full = tw::TAPEWRIGHT_DB_PATH;
    const QString small = tw::TAPEWRIGHT_MIN_DB_PATH;
    const QString own = QStringLiteral("own.db");
    QTest::newRow("given") << QStringList{own, small} << own << own;
    QTest::newRow("small when the full one is missing") << QStringList{small} << full << small;
    // Both fallbacks exist in this row, which settles that the small catalogue goes before the
    // full one.
    QTest::newRow("small when the given one is missing")
        << QStringList{small, full} << own << small;
    QTest::newRow("full when the given one is missing") << QStringList{full} << own << full;
    QTest::newRow("full, created, when none is there") << QStringList{} << full << full;
  }

  void opensTheFirstCatalogueThatExists() {
    QFETCH(QStringList, existing);
    QFETCH(QString, given);
    QFETCH(QString, opened);
    // SQLite creates a missing database file but not a missing folder, so the folder has to be
    // there first.
    QVERIFY(QDir().mkpath(QStringLiteral("minified_database")));
    for (const QString& path : existing)
      tw::SqliteConnection{path}.execute(QStringLiteral("VACUUM"));
    Database db(given);
    QCOMPARE(db.path(), opened);
    // This matters for the row without any catalogue, where opening has to create the file.
    QVERIFY(QFileInfo::exists(opened));
    // The mode "off" belongs to the connection and is not stored in the file, so it is asked of
    // this very connection. It means that SQLite keeps no rollback journal.
    QCOMPARE(db.execute(QStringLiteral("PRAGMA journal_mode"))[0].at(0).toString(),
             QStringLiteral("off"));
  }

  // A new, empty catalogue has no tables: reads fail clearly, with or
  // without caches.
  void catalogueWithoutTablesFailsToRead() {
    // Opening makes the file but not the tables; those take a separate call to createTables. The
    // lookups must throw here, because returning null would look like an unknown game.
    Database db;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.loadCache());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.getGameByFileMD5(md5Of(1)));
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db.getGameByFilePath(QStringLiteral("Zorro (1985).tap")));
  }

  void fileThatIsNotSQLiteIsRefused() {
    writeFile(tw::TAPEWRIGHT_DB_PATH, QByteArray(2048, 'z'));
    try {
      // The refusal has to come from the constructor: no statement is run here, and reaching QFAIL
      // means that it opened.
      Database db;
      QFAIL("opened");
    } catch (const DatabaseError& error) {
      QVERIFY2(error.message().contains(tw::TAPEWRIGHT_DB_PATH), qPrintable(error.message()));
    }
  }

  void missingRequiredColumnIsNamed() {
    Database db;
    db.execute(QStringLiteral("CREATE TABLE game (zxdb_id INTEGER PRIMARY KEY, name)"));
    db.execute(
        QStringLiteral("CREATE TABLE game_release (zxdb_id, release_seq, name, year, "
                       "publisher, country)"));
    // This table lacks required columns as well, but the error expected is the one for the game
    // table.
    db.execute(
        QStringLiteral("CREATE TABLE game_file (game_zxdb_id, game_release_seq, "
                       "machine_type, language, md5)"));
    db.execute(QStringLiteral("INSERT INTO game VALUES (1, 'Zorro')"));
    try {
      db.loadCache();
      QFAIL("loaded");
    } catch (const DatabaseError& error) {
      // Column and table are both named, since several tables share column names.
      QVERIFY2(error.message().contains(QStringLiteral("\"publisher\" in table game")),
               qPrintable(error.message()));
    }
  }

  void malformedCheatTextNamesTheGame() {
    auto db = newCatalogue();
    // The same cheat text with address 30000 loads in readsGamesWithTheirReleasesAndFiles; here
    // the address 100 is rejected.
    addGameRow(*db, 4242, QStringLiteral("Zorro"), {}, {},
               QStringLiteral("NLives\nZ 8 100 0 0\nY"));
    addReleaseRow(*db, 4242, 0);
    try {
      // Cheat texts are parsed during loading, so one malformed text stops the whole load. The
      // message therefore needs the game id to lead to the row, and the parser's own reason to
      // tell what is wrong in it.
      db->loadCache();
      QFAIL("loaded");
    } catch (const DatabaseError& error) {
      QVERIFY2(error.message().contains(QStringLiteral("4242")), qPrintable(error.message()));
      QVERIFY2(error.message().contains(QStringLiteral("Wrong address:100")),
               qPrintable(error.message()));
    }
  }

  void readsGamesWithTheirReleasesAndFiles() {
    auto db = newCatalogue();
    addGameRow(*db, 7, QStringLiteral("Alpha"), QStringLiteral("1984"), QStringLiteral("Ocean"),
               QStringLiteral("NLives\nZ 8 30000 0 0\nY"));
    addReleaseRow(*db, 7, 0, QStringLiteral("Alpha/Beta Gamma"));
    addReleaseRow(*db, 7, 1, QStringLiteral("Alpha Re"), QStringLiteral("1987"),
                  QStringLiteral("Hit Squad"));
    // A release without files has to survive the reading, and game 8 below has no release rows at
    // all.
    addReleaseRow(*db, 7, 2);
    addFileRow(*db, 7, 0, md5Of(1), crcOf(1), 1);
    addFileRow(*db, 7, 0, md5Of(2), crcOf(2), 3);
    addFileRow(*db, 7, 1, md5Of(3), crcOf(3), 2);
    addGameRow(*db, 8, QStringLiteral("Lonely"));

    // Read straight from the file, as no cache is loaded yet.
    const std::vector<Game*> games = db->getAllGames();
    QCOMPARE(idsOf(games), (std::vector<int>{7, 8}));
    const Game* game = games[0];
    QCOMPARE(game->name, QStringLiteral("Alpha"));
    QCOMPARE(game->getYear(), QStringLiteral("1984"));
    QCOMPARE(game->cheats.size(), std::size_t(1));
    // The highest part number counts, not the last one read: the files have parts 1, 3 and 2.
    QCOMPARE(game->parts, 3);
    QCOMPARE(game->releases.size(), std::size_t(3));
    for (int seq = 0; seq < 3; ++seq) {
      QCOMPARE(game->releases[seq]->release_seq, seq);
      // Records link both ways, and a wrong back link would go unnoticed when walking down from
      // the game.
      QCOMPARE(game->releases[seq]->game, game);
    }
    // The stored name "Alpha/Beta Gamma" is split at the slash into two titles.
    QCOMPARE(game->releases[0]->aliases,
             (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta Gamma")}));
    QCOMPARE(game->releases[1]->getYear(), QStringLiteral("1987"));
    QCOMPARE(game->releases[1]->getPublisher(), QStringLiteral("Hit Squad"));
    QCOMPARE(game->releases[0]->files.size(), std::size_t(2));
    QCOMPARE(game->releases[1]->files.size(), std::size_t(1));
    QVERIFY(game->releases[2]->files.empty());
    const GameFile* file = game->releases[1]->files[0];
    QCOMPARE(file->md5, md5Of(3));
    QCOMPARE(file->crc32, crcOf(3));
    // A file names its release by pointer and by number, and its game as well; the three must
    // agree.
    QCOMPARE(file->release, game->releases[1]);
    QCOMPARE(file->release_seq, 1);
    QCOMPARE(file->game, game);
    QCOMPARE(file->format, QStringLiteral("tap"));
    QCOMPARE(file->size, qint64(100));

    // A game without release rows still has its release 0 and is found.
    QCOMPARE(games[1]->releases.size(), std::size_t(1));
    QVERIFY(games[1]->releases[0]->files.empty());
    // A game without any file counts as having one part.
    QCOMPARE(games[1]->parts, 1);
    db->loadCache();
    // The second title of a release and the title of a later release lead to the game as well as
    // its main name does.
    QCOMPARE(idOf(db->getGameByName(QStringLiteral("Beta Gamma"))), 7);
    QCOMPARE(idOf(db->getGameByName(QStringLiteral("Alpha Re"))), 7);
    QCOMPARE(idOf(db->getGameByName(QStringLiteral("Lonely"))), 8);
    QCOMPARE(idOf(db->getGameByWosID(8)), 8);
  }

  void foreignCatalogueWithoutOptionalColumnsLoads() {
    Database db;
    createBareTables(db);
    addGameRow(db, 5, QStringLiteral("Zorro"), QStringLiteral("1985"), QStringLiteral("US Gold"));
    addReleaseRow(db, 5, 0, QStringLiteral("Zorro"));
    // Two rows of one file in one release make one record.
    addFileRow(db, 5, 0, md5Of(5), crcOf(5), 2);
    // Possible here because the bare table has no unique key.
    addFileRow(db, 5, 0, md5Of(5), crcOf(5), 2);
    db.loadCache();
    const Game* game = db.getGameByFileMD5(md5Of(5));
    QVERIFY(game);
    // Values of columns the catalogue does not have read as empty strings and raise no error.
    QCOMPARE(game->author, QString());
    QCOMPARE(game->multiplayer_type, QString());
    QCOMPARE(game->tipshop_page, QString());
    QVERIFY(game->cheats.empty());
    // One file is left after the repeat is dropped, so 2 is its part number and not a count of
    // files.
    QCOMPARE(game->parts, 2);
    QCOMPARE(game->releases[0]->files.size(), std::size_t(1));
    const GameFile* file = game->releases[0]->files[0];
    QCOMPARE(file->wos_name, QString());
    QCOMPARE(file->wos_path, QString());
    QCOMPARE(file->tosec_path, QString());
    QCOMPARE(file->size, qint64(100));
  }

  // Releases that do not start at 0 or skip a number are numbered by their
  // order; every file keeps its place.
  void releaseNumbersWithGapsAreRenumbered() {
    Database db;
    createBareTables(db);
    // Releases 1 and 3 are stored and must become 0 and 1. The files stored under release 3 then
    // belong to index 1; using the stored number as an index would miss the list of two.
    addGameRow(db, 9, QStringLiteral("Gappy"));
    addReleaseRow(db, 9, 1, QStringLiteral("Gappy"));
    addReleaseRow(db, 9, 3, QStringLiteral("Gappy Deluxe"));
    addFileRow(db, 9, 1, md5Of(91));
    addFileRow(db, 9, 3, md5Of(93));
    addFileRow(db, 9, 3, md5Of(94));
    db.loadCache();
    const Game* game = db.getGameByWosID(9);
    QVERIFY(game);
    QCOMPARE(game->releases.size(), std::size_t(2));
    // All three files must still be there, so none was lost with a release number that no longer
    // exists.
    QCOMPARE(game->getFiles().size(), std::size_t(3));
    for (int seq = 0; seq < 2; ++seq) {
      QCOMPARE(game->releases[seq]->release_seq, seq);
      for (const GameFile* file : game->releases[seq]->files) {
        QCOMPARE(file->release_seq, seq);
        QCOMPARE(file->release, game->releases[seq]);
      }
    }
    // The hash numbers 91, 93 and 94 show which stored release a file came from.
    QCOMPARE(game->releases[0]->files[0]->md5, md5Of(91));
    QCOMPARE(game->releases[1]->files.size(), std::size_t(2));
    QCOMPARE(idOf(db.getGameByName(QStringLiteral("Gappy Deluxe"))), 9);
  }

  void lookupsAgreeWithAndWithoutCaches_data() {
    QTest::addColumn<bool>("cached");
    QTest::newRow("from the file") << false;
    QTest::newRow("from the caches") << true;
  }

  // Shared MD5: the higher id. Repeated CRC-32: one entry per file.
  void lookupsAgreeWithAndWithoutCaches() {
    // File 600 is in both games, and CRC-32 number 6 is on three files: two of game 60 and one of
    // game 61.
    QFETCH(bool, cached);
    auto db = newCatalogue();
    addGameRow(*db, 60, QStringLiteral("Sixty"));
    addReleaseRow(*db, 60, 0);
    addFileRow(*db, 60, 0, md5Of(600), crcOf(6));
    addFileRow(*db, 60, 0, md5Of(601), crcOf(6));
    addGameRow(*db, 61, QStringLiteral("Sixty-one"));
    addReleaseRow(*db, 61, 0);
    addFileRow(*db, 61, 0, md5Of(600), crcOf(6));
    addFileRow(*db, 61, 0, md5Of(611), crcOf(61));
    if (cached) db->loadCache();

    QCOMPARE(idOf(db->getGameByFileMD5(md5Of(600))), 61);
    QCOMPARE(idOf(db->getGameByFileMD5(md5Of(601))), 60);
    QCOMPARE(db->getGameByFileMD5(md5Of(999)), nullptr);
    // An empty hash finds nothing, so a file whose hash is not known matches no game.
    QCOMPARE(db->getGameByFileMD5(QString()), nullptr);
    // Game 60 is listed twice because two of its files carry this checksum; callers must expect
    // repeats.
    QCOMPARE(idsOf(db->getGamesByFileCRC32(crcOf(6))), (std::vector<int>{60, 60, 61}));
    QCOMPARE(idsOf(db->getGamesByFileCRC32(crcOf(61))), (std::vector<int>{61}));
    QVERIFY(db->getGamesByFileCRC32(crcOf(999)).empty());
    QVERIFY(db->getGamesByFileCRC32(QString()).empty());
    QCOMPARE(idOf(db->getGameByWosID(60)), 60);
    QCOMPARE(db->getGameByWosID(62), nullptr);
    QCOMPARE(idOf(db->getGameByName(QStringLiteral("Sixty-one"))), 61);
    QCOMPARE(db->getGameByName(QStringLiteral("Seventy")), nullptr);
  }

  void cachedLookupsReturnTheCachedRecords() {
    auto db = newCatalogue();
    addNameMatchGames(*db);
    db->loadCache();
    // Pointers are compared from here on, not ids: the caches must hand out one shared record
    // however it is looked up.
    Game* game = db->getGameByWosID(10);
    QCOMPARE(db->getGameByFileMD5(md5Of(10)), game);
    QCOMPARE(db->getGamesByFileCRC32(crcOf(10)).front(), game);
    // A leading "The" does not count in a name lookup.
    QCOMPARE(db->getGameByName(QStringLiteral("The Robin of the Wood")), game);
    // The change is made in memory and not written, so seeing it in the next lookup shows that the
    // file was not read again.
    game->releases[0]->country = QStringLiteral("GB");
    QCOMPARE(db->getGameByWosID(10)->releases[0]->country, QStringLiteral("GB"));
  }

  // Borrows the two rows, with and without caches, from the lookup test.
  void nameLookupIsAmbiguousForTwoGames_data() { lookupsAgreeWithAndWithoutCaches_data(); }

  void nameLookupIsAmbiguousForTwoGames() {
    QFETCH(bool, cached);
    auto db = newCatalogue();
    addNameMatchGames(*db);
    if (cached) db->loadCache();
    // Two different games carry this name, so the answer is null and not a pick of either.
    QCOMPARE(db->getGameByName(QStringLiteral("Zorro")), nullptr);
    QCOMPARE(idOf(db->getGameByName(QStringLiteral("Robin of the Wood"))), 10);
  }

  // Catalogued games that are equal (name without blanks, year, publisher)
  // share one place under their search string; both keep their ids.
  void nameCacheListsEqualGamesOnce() {
    auto db = newCatalogue();
    // Games 40 and 41 differ by a blank alone and count as equal; game 42 has another year and
    // does not.
    addGameRow(*db, 40, QStringLiteral("Double Game"), QStringLiteral("1985"),
               QStringLiteral("Ocean"));
    addGameRow(*db, 41, QStringLiteral("DoubleGame"), QStringLiteral("1985"),
               QStringLiteral("Ocean"));
    addGameRow(*db, 42, QStringLiteral("Double Game"), QStringLiteral("1986"),
               QStringLiteral("Ocean"));
    addReleaseRow(*db, 40, 0);
    addFileRow(*db, 40, 0, md5Of(40));
    db->loadCache();
    QCOMPARE(idOf(db->getGameByWosID(41)), 41);
    // Two distinct games remain under the name, the equal pair and game 42, so the lookup is
    // ambiguous.
    QCOMPARE(db->getGameByName(QStringLiteral("Double Game")), nullptr);
    db->execute(QStringLiteral("DELETE FROM game WHERE zxdb_id=42"));
    // Deleting the row leaves the loaded cache as it was, so the reload has to be forced. With
    // game 42 gone the equal pair counts as one game, and 40 is returned.
    db->loadCache(true);
    QCOMPARE(idOf(db->getGameByName(QStringLiteral("Double Game"))), 40);
  }

  void cacheIsLoadedOnceUnlessForced() {
    auto db = newCatalogue();
    addNameMatchGames(*db);
    db->loadCache();
    // Removes the row behind the back of the cache. The plain loadCache that follows does nothing,
    // so game 10 is still found; the forced one rebuilds and drops it from each kind of lookup.
    db->execute(QStringLiteral("DELETE FROM game WHERE zxdb_id=10"));
    db->loadCache();
    QCOMPARE(idOf(db->getGameByFileMD5(md5Of(10))), 10);
    db->loadCache(true);
    QCOMPARE(db->getGameByFileMD5(md5Of(10)), nullptr);
    QCOMPARE(db->getGameByWosID(10), nullptr);
    QCOMPARE(db->getGameByName(QStringLiteral("Robin of the Wood")), nullptr);
    QCOMPARE(idOf(db->getGameByFileMD5(md5Of(20))), 20);
  }

  // Values are bound, never spliced into the statement.
  void quotesInNamesAreData() {
    auto db = newCatalogue();
    // Spliced into a statement, the single quote would end the string and the rest would run as
    // SQL.
    const QString name = QStringLiteral("Dan's \"Best\"'); DROP TABLE game; --");
    addGameRow(*db, 3, name);
    addReleaseRow(*db, 3, 0, QStringLiteral("Dan's Best"));
    QCOMPARE(idOf(db->getGameByName(name)), 3);
    // The file name has the placeholders 19xx and - for date and publisher; they do not rule out
    // the game. The title matches through the release name.
    QCOMPARE(idOf(db->getGameByFilePath(QStringLiteral("Dan's Best (19xx)(-).tap"))), 3);
    // Counting the games also shows that the table is still there.
    QCOMPARE(db->getAllGames().size(), std::size_t(1));
  }

  // Columns are the cache setting, the path and the id expected, with -1 for no match. Part of a
  // publisher name is enough: "Odin" fits "Odin Computer Graphics". For a title held by one game,
  // a different year alone is tolerated, but a different year together with a different publisher
  // is not. So Robin of the Wood (1987) gives 10, and the same with (Mastertronic) added gives -1.
  void matchesFileNames_data() {
    QTest::addColumn<bool>("cached");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");
    // Among games of one title the publisher goes first and then the year. Zorro (1990)(US Gold)
    // gives 20 although no Zorro is from 1990, while Twin (1990)(Ocean) gives -1 because both Twin
    // games are by Ocean and neither year fits.
    for (const bool cached : {false, true}) {
      // Returns a pointer because an auto return type would drop the reference and copy the test
      // data. The cache setting is streamed in first, and the caller dereferences the result to
      // add the path and the id.
      const auto row = [cached](const char* name) {
        return &(QTest::newRow(qPrintable(
                     QString::fromUtf8(name) +
                     (cached ? QStringLiteral(", cached") : QStringLiteral(", from the file"))))
                 << cached);
      };
      *row("title, year and publisher")
          << QStringLiteral("in/Robin of the Wood (1985)(Odin Computer Graphics).tap") << 10;
      *row("backslash folders") << QStringLiteral("C:\\games\\Robin of the Wood (1985)(Odin).tzx")
                                << 10;
      *row("version mark") << QStringLiteral("Robin of the Wood v1.2 (1985)(Odin).tap") << 10;
      *row("first of two titles joined by -")
          << QStringLiteral("Robin of the Wood - Extra (1985)(Odin).tap") << 10;
      *row("first of two titles joined by +")
          << QStringLiteral("Robin of the Wood + Zorro (1985)(Odin).tap") << 10;
      *row("one title, other year and publisher")
          << QStringLiteral("Robin of the Wood (1987)(Mastertronic).tap") << -1;
      *row("one title, other year, no publisher")
          << QStringLiteral("Robin of the Wood (1987).tap") << 10;
      *row("publisher decides") << QStringLiteral("Zorro (1990)(US Gold).tap") << 20;
      *row("publisher decides, other") << QStringLiteral("Zorro (1990)(Datasoft).tap") << 21;
      *row("year decides among the publisher's") << QStringLiteral("Twin (1986)(Ocean).tap") << 31;
      *row("no year of the publisher's") << QStringLiteral("Twin (1990)(Ocean).tap") << -1;
      *row("unknown title") << QStringLiteral("Nothing Like It (1985)(Ocean).tap") << -1;
      *row("bare title, no TOSEC groups") << QStringLiteral("Robin of the Wood.tap") << -1;
      *row("groups, but no date first") << QStringLiteral("Robin of the Wood (Odin).tap") << -1;
      *row("past the demo group") << QStringLiteral("Robin of the Wood (demo) (1985).tap") << 10;
      *row("extension with a shorter one as prefix")
          << QStringLiteral("Robin of the Wood (1985)(Odin).spg") << 10;
      *row("upper-case extension") << QStringLiteral("Robin of the Wood (1985)(Odin).TAP") << 10;
      *row("no path") << QString() << -1;
    }
  }

  void matchesFileNames() {
    QFETCH(bool, cached);
    QFETCH(QString, path);
    QFETCH(int, expected);
    auto db = newCatalogue();
    addNameMatchGames(*db);
    if (cached) db->loadCache();
    QCOMPARE(idOf(db->getGameByFilePath(path)), expected);
  }

  // Every field goes in and comes back; a game without id takes the next row
  // id, and its release and file rows carry it.
  void writtenGameReadsBack() {
    {
      // The inner block closes this catalogue before the next one is opened, so the values checked
      // below come from the file and not from records in memory.
      auto db = newCatalogue();
      // With 500 as the highest id in use, the game to write must get 501.
      addGameRow(*db, 500, QStringLiteral("Earlier"));
      Game* game = makeGameToWrite(db->arena(), 0, 1);
      db->addGame(game);
      // The new id is also set on the caller's object.
      QCOMPARE(game->zxdb_id, 501);
      // Commits while the connection is still open; the block ends right after.
      db->commit();
    }
    Database db;
    // Asks the tables directly, because a game read back through Database would hide a wrong id in
    // the release or file rows.
    const std::vector<tw::SqlRow> releases = db.execute(QStringLiteral(
        "SELECT zxdb_id, release_seq, name, publisher FROM game_release ORDER BY release_seq"));
    QCOMPARE(releases.size(), std::size_t(3));
    for (const tw::SqlRow& row : releases) QCOMPARE(row.at(0).toInt(), 501);
    const std::vector<tw::SqlRow> files =
        db.execute(QStringLiteral("SELECT game_zxdb_id, game_release_seq, wos_path FROM game_file "
                                  "ORDER BY md5"));
    // The third file, which has no hash, was not stored.
    QCOMPARE(files.size(), std::size_t(2));
    QCOMPARE(files[0].at(0).toInt(), 501);
    // Sorting by hash puts the tape first and the budget file, of release 1, second.
    QCOMPARE(files[1].at(1).toInt(), 1);
    // The path went in without an archive name and is not kept.
    QCOMPARE(files[1].at(2).toString(), QString());

    const Game* game = db.getGameByWosID(501);
    QVERIFY(game);
    QCOMPARE(game->name, QStringLiteral("Knightlore"));
    QCOMPARE(game->publisher, QStringLiteral("Ultimate Play The Game"));
    QCOMPARE(game->author, QStringLiteral("Ultimate Play The Game"));
    QCOMPARE(game->year, QStringLiteral("1984"));
    // From here on some values differ from those set in makeGameToWrite, as they come back in
    // their normalised form.
    QCOMPARE(game->genre, QStringLiteral("Arcade - Adventure"));
    QCOMPARE(game->machine_type, QStringLiteral("48K"));
    QCOMPARE(game->multiplayer_type, QStringLiteral("v"));
    QCOMPARE(game->x_rated, true);
    QCOMPARE(game->number_of_players, 2);
    QCOMPARE(game->tipshop_multiface_pokes_section, QStringLiteral("kept as is"));
    QCOMPARE(game->cheats.size(), std::size_t(1));
    QCOMPARE(game->cheats[0].description, QStringLiteral("Infinite lives"));
    QCOMPARE(game->parts, 2);
    QCOMPARE(game->releases.size(), std::size_t(3));
    QCOMPARE(game->releases[1]->getYear(), QStringLiteral("1986"));
    QCOMPARE(game->releases[1]->publisher, QStringLiteral("Ricochet"));
    QCOMPARE(game->releases[1]->country, QStringLiteral("GB"));
    QCOMPARE(game->releases[1]->aliases, QStringList{QStringLiteral("Knightlore Budget")});
    // This release was given "-" as its publisher and falls back on that of the game.
    QCOMPARE(game->releases[2]->publisher, QStringLiteral("Ultimate Play The Game"));
    QCOMPARE(game->releases[1]->files.size(), std::size_t(1));
    const GameFile* tape = game->releases[0]->files.at(0);
    QCOMPARE(tape->md5, md5Of(1));
    QCOMPARE(tape->crc32, crcOf(1));
    QCOMPARE(tape->sha1, QString(40, QLatin1Char('a')));
    QCOMPARE(tape->wos_name, QStringLiteral("KnightLore.tap"));
    QCOMPARE(tape->wos_path, QStringLiteral("/pub/sinclair/games/k/KnightLore.tap.zip"));
    QCOMPARE(tape->tosec_path, QStringLiteral("Knight Lore (1984)(Ultimate).tap"));
    QCOMPARE(tape->machine_type, QStringLiteral("48K"));
    QCOMPARE(tape->format, QStringLiteral("tap"));
    QCOMPARE(tape->size, qint64(45000));
    QCOMPARE(tape->content_desc, QStringLiteral(" - Side A"));
    QCOMPARE(tape->is_demo, 1);
    QCOMPARE(tape->release_date, QStringLiteral("1984-11"));
    QCOMPARE(tape->part, 2);
    QCOMPARE(tape->side, tw::SIDE_A);
    QCOMPARE(tape->language, QStringLiteral("es"));
    // The flags went in as "[h][cr]" and come back in a fixed order.
    QCOMPARE(tape->mod_flags, QStringLiteral("[cr][h]"));
    QCOMPARE(tape->notes, QStringLiteral("[aka Filmation]"));
  }

  // Every machine type a name can give a file is read back as written.
  void fileMachineTypesReadBack_data() {
    QTest::addColumn<QString>("machine_type");
    // Some types are contained in others, such as "+2" in "+2A" and "+2A-+3", so a reader that
    // settled for a partial match would fail here.
    for (const char* type : {"48K", "16K", "48K-128K", "+2", "+2A", "+2A-+3", "+3", "ATM", "Next",
                             "Vega", "ZX-UNO", "Pentagon 128K", "TC2048-TS2068"}) {
      QTest::newRow(type) << QString::fromLatin1(type);
    }
  }

  void fileMachineTypesReadBack() {
    QFETCH(QString, machine_type);
    {
      auto db = newCatalogue();
      Game* game = db->arena().make<Game>(QStringLiteral("Tape"), 40);
      // Release 0 must exist before the file is added to it.
      game->addRelease(db->arena().make<GameRelease>(0, QString(), QString(), QString(), game));
      GameFile* file = db->arena().make<GameFile>();
      file->md5 = md5Of(40);
      file->format = QStringLiteral("tzx");
      file->machine_type = machine_type;
      game->addFile(file, 0);
      db->addGame(game);
      db->commit();
    }
    // A second catalogue on the same file, so the type is read back and not taken from the record
    // written above.
    Database db;
    const Game* game = db.getGameByWosID(40);
    QVERIFY(game);
    QCOMPARE(game->releases[0]->files.at(0)->machine_type, machine_type);
  }

  void writingAGameTwiceReplacesItsRows() {
    auto db = newCatalogue();
    Game* game = makeGameToWrite(db->arena(), 77, 1);
    db->addGame(game);
    // The second write must replace the first. If rows were added instead, the counts below would
    // be 2, 6 and 4.
    db->addGame(game);
    db->commit();
    QCOMPARE(db->execute(QStringLiteral("SELECT count(*) FROM game"))[0].at(0).toInt(), 1);
    QCOMPARE(db->execute(QStringLiteral("SELECT count(*) FROM game_release"))[0].at(0).toInt(), 3);
    QCOMPARE(db->execute(QStringLiteral("SELECT count(*) FROM game_file"))[0].at(0).toInt(), 2);
  }

  // Alias tables end at the first line without a replacement.
  void aliasFilesRenamePublishersAndTitles() {
    // The first line has a third field, which is ignored, and the second has blanks around it,
    // which are trimmed. The lone separator ends the table, so the "Later" line is not read and
    // two aliases remain.
    writeFile(QStringLiteral("publisher_aliases.csv"),
              "Ultimate Play The Game;Ultimate;extra field\n"
              "  Ricochet;Ricochet Budget  \n"
              ";\n"
              "Later;Never\n");
    // The last line has a name but nothing after the separator, which ends this table too, again
    // with two aliases. The files are written before the catalogue is opened.
    writeFile(QStringLiteral("game_name_aliases.csv"),
              "Knightlore;Knight Lore\nKnightlore Budget;Knight Lore - Budget\nNone;\n");
    auto db = newCatalogue();
    Game* game = makeGameToWrite(db->arena(), 0, 1);
    db->addGame(game);
    QCOMPARE(db->publisher_aliases.size(), 2);
    QCOMPARE(db->game_name_aliases.size(), 2);
    // addGame renames the caller's own object, not just the rows it writes.
    QCOMPARE(game->name, QStringLiteral("Knight Lore"));
    QCOMPARE(game->publisher, QStringLiteral("Ultimate"));
    QCOMPARE(game->author, QStringLiteral("Ultimate"));
    // Release 0 was made without titles and takes the game's name, already renamed. Release 1 has
    // a title with an alias of its own.
    QCOMPARE(game->releases[0]->aliases, QStringList{QStringLiteral("Knight Lore")});
    QCOMPARE(game->releases[1]->aliases, QStringList{QStringLiteral("Knight Lore - Budget")});
    QCOMPARE(game->releases[1]->publisher, QStringLiteral("Ricochet Budget"));
    // The release given "-" takes the publisher of the game after the renaming.
    QCOMPARE(game->releases[2]->publisher, QStringLiteral("Ultimate"));
    db->commit();
    QCOMPARE(db->execute(QStringLiteral("SELECT name, publisher FROM game"))[0].at(1).toString(),
             QStringLiteral("Ultimate"));
  }

  // Loaded caches follow the writes. A game of the caller's arena is cached
  // as read back, so the cache never points into an arena that goes first.
  void writingKeepsLoadedCachesCurrent() {
    auto db = newCatalogue();
    addNameMatchGames(*db);
    db->loadCache();
    Game* own = makeGameToWrite(db->arena(), 0, 1);
    db->addGame(own);
    // This game lives in the arena of the catalogue, so the cache may hold the very object that
    // was passed in.
    QCOMPARE(db->getGameByFileMD5(md5Of(1)), own);
    QCOMPARE(db->getGameByWosID(own->zxdb_id), own);
    QCOMPARE(db->getGamesByFileCRC32(crcOf(1)), std::vector<Game*>{own});
    {
      // This arena and its records are destroyed at the end of the block, so a cache that kept the
      // pointer would be left with a dead record.
      RecordArena caller;
      db->addGame(makeGameToWrite(caller, 900, 5));
    }
    Game* cached = db->getGameByFileMD5(md5Of(5));
    QVERIFY(cached);
    // The cached record must be a different one, made in the arena of the catalogue, with its
    // releases and files complete.
    QCOMPARE(&cached->arena(), &db->arena());
    QCOMPARE(cached->zxdb_id, 900);
    QCOMPARE(cached->releases[0]->files.at(0)->wos_name, QStringLiteral("KnightLore.tap"));
    QCOMPARE(db->getGameByWosID(900), cached);
  }

  // The content decides first; the name only when the content is unknown.
  void identifiesFilesByContentThenName() {
    auto db = newCatalogue();
    addNameMatchGames(*db);
    const QByteArray content("known tape content");
    const QString known_md5 =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    // Files the content under game 31, a Twin, while the file on disk is named after Zorro of US
    // Gold, which is game 20. The answer 31 can therefore come from the content alone.
    addFileRow(*db, 31, 0, known_md5);
    writeFile(QStringLiteral("Zorro (1985)(US Gold).tap"), content);
    // No row has the hash of this content, so the name has to decide.
    writeFile(QStringLiteral("Robin of the Wood (1985)(Odin).tap"), "unknown content");
    for (const bool cached : {false, true}) {
      if (cached) db->loadCache();
      // A new arena in each pass gives new file records, so nothing worked out without caches
      // carries over to the cached pass.
      RecordArena run;
      GameFile* by_content = run.make<GameFile>(QStringLiteral("Zorro (1985)(US Gold).tap"));
      QCOMPARE(idOf(db->getGameByFile(*by_content)), 31);
      GameFile* by_name = run.make<GameFile>(QStringLiteral("Robin of the Wood (1985)(Odin).tap"));
      QCOMPARE(idOf(db->getGameByFile(*by_name)), 10);
    }
  }
};

QTEST_APPLESS_MAIN(TestDatabase)
#include "test_database.moc"
