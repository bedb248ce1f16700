/*
 * Exercises the Game record from end to end: text cleaned on the way in, defaults supplied on the
 * way out, files attached to releases, facts derived from file paths and tables, comparison, and
 * cheats moved to and from POK text. A slot whose name ends in _data fills a table, and the slot
 * without that ending runs once per row, fetching inputs with QFETCH and checking results against
 * named columns with QTEST. Each running test builds its records in its own local RecordArena, so
 * no state passes from one test to another. Many tests write fields directly instead of calling
 * setters, so that raw values reach the method under test.
 */
#include <QtTest>

#include "classes/base/errors.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "record_fixtures.h"
#include "settings.h"

using tw::Game;
using tw::GameFile;
using tw::GameRelease;
using tw::RecordArena;

namespace {

// Makes the release in the game's own arena and attaches it. Callers add releases in ascending
// order from 0, so seq matches the index in game->releases that the tests use later.
GameRelease* addRelease(Game* game, int seq, const QString& publisher = {}) {
  // The two empty strings stand in the year and country positions. Tests that need those values
  // set the fields afterwards or build the release themselves.
  GameRelease* release =
      game->arena().make<GameRelease>(seq, QString(), publisher, QString(), game);
  game->addRelease(release);
  return release;
}

// Fills in the MD5 and path before attaching the file, then leaves it to Game::addFile to set the
// links to game and release. The seq may lie beyond the existing releases, in which case addFile
// makes the ones in between.
GameFile* addFile(Game* game, int seq, const QString& md5 = {}, const QString& tosec_path = {}) {
  GameFile* file = game->arena().make<GameFile>();
  file->md5 = md5;
  file->tosec_path = tosec_path;
  game->addFile(file, seq);
  return file;
}

}  // namespace

// QTest finds the private slots through the meta-object and runs them in order of declaration. The
// class has no data members, so a slot can be added, moved or run alone without affecting the
// others.
class TestGame : public QObject {
  Q_OBJECT

 private slots:
  // The constructor is expected to clean the name it is given: the colon becomes " -" and the
  // question mark goes, so "Zorro: The Game?" is kept as "Zorro - The Game".
  void constructionKeepsNameInFileSystemFriendlyForm() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Zorro: The Game?"), 5860);
    QCOMPARE(game->name, QStringLiteral("Zorro - The Game"));
    QCOMPARE(game->zxdb_id, 5860);
    QVERIFY(game->releases.empty());
    QVERIFY(game->cheats.empty());
    // An empty name must leave the earlier one in place rather than blank it.
    game->setName(QString());
    QCOMPARE(game->name, QStringLiteral("Zorro - The Game"));
  }

  // Pairs the raw publisher with the text that should remain in the field. Bracketed parts and
  // company suffixes are expected to go without leaving a trailing space.
  void setPublisher_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // The word "unknown" is stored as an empty string, which is what lets getPublisher fall back
    // to the author later.
    QTest::newRow("unknown") << "unknown"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
    // Two removals meet here: "(UK)" goes from the middle and "Software" from the end, leaving
    // "Odin Computer Graphics".
    QTest::newRow("round brackets and company suffix") << "Odin Computer Graphics (UK) Software"
                                                       << "Odin Computer Graphics";
    QTest::newRow("square brackets") << "Ocean [re-release]"
                                     << "Ocean";
    QTest::newRow("slash") << "Zeppelin/Mastertronic"
                           << "Zeppelin-Mastertronic";
    QTest::newRow("limited, any case") << "Imagine LTD"
                                       << "Imagine";
    QTest::newRow("GmbH") << "Rainbow Arts GmbH"
                          << "Rainbow Arts";
    QTest::newRow("S.A.") << "Dinamic S.A."
                          << "Dinamic";
    // Guards against stripping the suffix wherever it occurs: only a trailing "Software" counts,
    // so this name must survive whole.
    QTest::newRow("Software not at the end") << "Software Projects"
                                             << "Software Projects";
  }
  void setPublisher() {
    QFETCH(QString, given);
    RecordArena arena;
    Game* game = arena.make<Game>();
    game->setPublisher(given);
    QTEST(game->publisher, "stored");
  }

  // The publisher falls back to the author and then to "-", while the author falls back straight
  // to "-".
  void publisherAndAuthorFallBack_data() {
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("get_publisher");
    QTest::addColumn<QString>("get_author");
    QTest::newRow("both") << "Ocean"
                          << "Jon Ritman"
                          << "Ocean"
                          << "Jon Ritman";
    // Depends on setPublisher turning "unknown" into an empty field. If the word were stored as it
    // is, getPublisher would return it instead of the author.
    QTest::newRow("author only") << "unknown"
                                 << "Jon Ritman"
                                 << "Jon Ritman"
                                 << "Jon Ritman";
    QTest::newRow("neither") << ""
                             << ""
                             << "-"
                             << "-";
  }
  void publisherAndAuthorFallBack() {
    QFETCH(QString, publisher);
    QFETCH(QString, author);
    RecordArena arena;
    Game* game = arena.make<Game>();
    game->setPublisher(publisher);
    game->setAuthor(author);
    game->setAuthor(QString());  // an empty author changes nothing
    QTEST(game->getPublisher(), "get_publisher");
    QTEST(game->getAuthor(), "get_author");
  }

  // Expects the "ZX-Spectrum" prefix to go and a slash to become a hyphen, so "ZX-Spectrum
  // 48K/128K" gives "48K-128K".
  void setMachineType_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // A missing machine type counts as a 48K machine.
    QTest::newRow("empty") << ""
                           << "48K";
    QTest::newRow("48K") << "ZX-Spectrum 48K"
                         << "48K";
    QTest::newRow("48K and 128K") << "ZX-Spectrum 48K/128K"
                                  << "48K-128K";
    // With +2 or +3 present the "128" is redundant and dropped. The Pentagon row below shows that
    // it stays otherwise.
    QTest::newRow("+2") << "ZX-Spectrum 128 +2"
                        << "+2";
    QTest::newRow("+3") << "ZX-Spectrum 128 +3"
                        << "+3";
    QTest::newRow("128 kept without +2 or +3") << "ZX-Spectrum 128 Pentagon"
                                               << "128 Pentagon";
    QTest::newRow("TS2068") << "Timex TS2068"
                            << "TC2048-TS2068";
    // Either Timex model gives the same combined value, and it wins even when the text also names
    // the 48K Spectrum.
    QTest::newRow("TC2048") << "Timex Computer TC2048/ZX-Spectrum 48K"
                            << "TC2048-TS2068";
  }
  void setMachineType() {
    QFETCH(QString, given);
    RecordArena arena;
    Game* game = arena.make<Game>();
    game->setMachineType(given);
    QTEST(game->machine_type, "stored");
  }

  // Separates what the field holds from what getLanguage returns. The setter lower-cases and cuts
  // to two characters, so "Spanish" becomes "sp", while the getter replaces unusable codes with
  // "en".
  void language_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("upper case") << "ES"
                                << "es"
                                << "es";
    QTest::newRow("empty") << ""
                           << "en"
                           << "en";
    QTest::newRow("long text") << "Spanish"
                               << "sp"
                               << "sp";
    // The odd value stays in the field, and only reading it yields English.
    QTest::newRow("unknown") << "?"
                             << "?"
                             << "en";
    // "e-" has the right length for a code, so a check on length alone would let it through; the
    // getter must still answer "en".
    QTest::newRow("dangling hyphen") << "e-"
                                     << "e-"
                                     << "en";
  }
  void language() {
    QFETCH(QString, given);
    RecordArena arena;
    Game* game = arena.make<Game>();
    game->setLanguage(given);
    QTEST(game->language, "stored");
    QTEST(game->getLanguage(), "read");
  }

  // Covers a game whose setter was never called, unlike the empty row above, where setLanguage
  // itself stores "en".
  void unsetLanguageReadsEnglish() {
    RecordArena arena;
    QCOMPARE(arena.make<Game>()->getLanguage(), QStringLiteral("en"));
  }

  // An empty genre stays empty in the field and only reads as "Unknown", so code that tests the
  // field can still tell that no genre was set.
  void genre_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("empty") << ""
                           << ""
                           << "Unknown";
    QTest::newRow("colon") << "Arcade Game: Action"
                           << "Arcade Game - Action"
                           << "Arcade Game - Action";
    // "I/O" has to shrink to "IO" before the remaining slash becomes a hyphen. In the other order
    // "Utility: I/O/Hardware" would end as "Utility - I-O-Hardware".
    QTest::newRow("I/O and slash") << "Utility: I/O/Hardware"
                                   << "Utility - IO-Hardware"
                                   << "Utility - IO-Hardware";
  }
  void genre() {
    QFETCH(QString, given);
    RecordArena arena;
    Game* game = arena.make<Game>();
    game->setGenre(given);
    QTEST(game->genre, "stored");
    QTEST(game->getGenre(), "read");
  }

  // The count is taken from the front of the text, so "2 (alternating)" gives 2. Empty text leaves
  // the initial value of 1.
  void numberOfPlayers_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("number and words") << "2 (alternating)" << 2;
    QTest::newRow("number only") << "4" << 4;
    QTest::newRow("empty keeps the default") << "" << 1;
  }
  void numberOfPlayers() {
    QFETCH(QString, given);
    RecordArena arena;
    Game* game = arena.make<Game>();
    game->setNumberOfPlayers(given);
    QTEST(game->number_of_players, "stored");
  }

  // Text without a leading number raises ValueError, whereas empty text is accepted. The overload
  // that takes an int stores the number directly and works after the failed call.
  void numberOfPlayersThatIsNoNumberFails() {
    RecordArena arena;
    Game* game = arena.make<Game>();
    QVERIFY_THROWS_EXCEPTION(tw::ValueError,
                             game->setNumberOfPlayers(QStringLiteral("two players")));
    game->setNumberOfPlayers(3);
    QCOMPARE(game->number_of_players, 3);
  }

  // One call must give the same results as the single setters: "Ocean Software" is stored as
  // "Ocean" and "2 simultaneous" as 2. The POK text and the Multiface section, by contrast, have
  // to come through unchanged.
  void setParamsNormalisesEachValue() {
    RecordArena arena;
    Game* game = arena.make<Game>();
    Game::Params params;
    params.publisher = QStringLiteral("Ocean Software");
    params.year = QStringLiteral("1987");
    params.genre = QStringLiteral("Arcade: Maze");
    params.number_of_players = QStringLiteral("2 simultaneous");
    params.machine_type = QStringLiteral("ZX-Spectrum 48K/128K");
    params.language = QStringLiteral("EN");
    params.availability = QStringLiteral("D");
    params.pok_file_contents = QStringLiteral("NLives\nZ 8 30000 0 0\nY");
    params.tipshop_multiface_pokes_section = QStringLiteral("30000,0");
    game->setParams(params);
    QCOMPARE(game->publisher, QStringLiteral("Ocean"));
    QCOMPARE(game->year, QStringLiteral("1987"));
    QCOMPARE(game->genre, QStringLiteral("Arcade - Maze"));
    QCOMPARE(game->number_of_players, 2);
    QCOMPARE(game->machine_type, QStringLiteral("48K-128K"));
    QCOMPARE(game->language, QStringLiteral("en"));
    QCOMPARE(game->availability, QStringLiteral("D"));
    QCOMPARE(game->pok_file_contents, params.pok_file_contents);
    QCOMPARE(game->tipshop_multiface_pokes_section, params.tipshop_multiface_pokes_section);
  }

  // The id is padded with zeros to seven digits, so 32 reads "0000032", but a longer id is not
  // cut. The rows at 9000000 and 9000001 fix the upper limit for ZXDB ids, which is inclusive.
  void identifiersAndAddresses_data() {
    QTest::addColumn<int>("zxdb_id");
    QTest::addColumn<QString>("wos_id");
    QTest::addColumn<QString>("spectrum_computing");
    QTest::newRow("short id") << 32 << "0000032"
                              << "https://spectrumcomputing.co.uk/index.php?cat=96&id=32";
    QTest::newRow("last ZXDB id") << 9000000 << "9000000"
                                  << "https://spectrumcomputing.co.uk/index.php?cat=96&id=9000000";
    QTest::newRow("not in ZXDB") << 9000001 << "9000001"
                                 << "This file is not in ZXDB";
    QTest::newRow("eight digits") << 12345678 << "12345678"
                                  << "This file is not in ZXDB";
  }
  void identifiersAndAddresses() {
    QFETCH(int, zxdb_id);
    QFETCH(QString, wos_id);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), zxdb_id);
    // QCOMPARE leaves the test function when it fails, so the address checks below run only if the
    // padded id is right. The first of them builds its expected value from that id.
    QCOMPARE(game->getWosID(), wos_id);
    QCOMPARE(game->getWosUrl(), QString(tw::WOS_SITE_ROOT + "/infoseekid.cgi?id=" + wos_id));
    QTEST(game->getSpectrumComputingURL(), "spectrum_computing");
  }

  // Shows that partial values are kept: with no year the getter answers "19xx", but "198x" is
  // returned as it was set.
  void yearTipshopAndMultiplayerFallBacks() {
    RecordArena arena;
    Game* game = arena.make<Game>();
    QCOMPARE(game->getYear(), QStringLiteral("19xx"));
    game->setYear(QStringLiteral("198x"));
    QCOMPARE(game->getYear(), QStringLiteral("198x"));
    QVERIFY(game->getTipshopUrl().isEmpty());
    game->tipshop_page = QStringLiteral("https://tips/robin");
    QCOMPARE(game->getTipshopUrl(), QStringLiteral("https://tips/robin"));
    QCOMPARE(game->getMultiplayerType(), QString());
    // The stored value is a code that is translated on reading: "m" gives "Vs+Coop", and a code
    // without a translation, such as "x", reads as empty text.
    game->setMultiplayerType(QStringLiteral("m"));
    QCOMPARE(game->getMultiplayerType(), QStringLiteral("Vs+Coop"));
    game->setMultiplayerType(QStringLiteral("x"));
    QCOMPARE(game->getMultiplayerType(), QString());
  }

  // The length limits the title alone. With 5, "Zorro - The Game" shrinks to "Zorro", while year
  // and publisher stay complete; -1 asks for the default, which keeps this title whole.
  void tosecName_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("tosec_name");
    QTest::newRow("default length")
        << -1 << "Zorro - The Game (1985)(Zeppelin-Mastertronic Added Dimension)";
    QTest::newRow("short title") << 5 << "Zorro (1985)(Zeppelin-Mastertronic Added Dimension)";
  }
  void tosecName() {
    QFETCH(int, length);
    RecordArena arena;
    Game* game = arena.make<Game>();
    // The fields are written directly, past the setters, so getTOSECName has to clean them itself:
    // colon to " -", slash to hyphen, quotation marks dropped.
    game->name = QStringLiteral("Zorro: The Game");
    game->year = QStringLiteral("1985");
    game->publisher = QStringLiteral("Zeppelin/Mastertronic \"Added\" Dimension");
    QTEST(game->getTOSECName(length), "tosec_name");
    // No id was given, so the padded form is seven zeros, followed by the name at its default
    // length.
    QCOMPARE(game->toString(), QString("<Game 0000000:" + game->getTOSECName() + ">"));
  }

  // The longest alias comes first, and those of equal length run in descending order, so "Bbb"
  // stands before "Aaa". "Bbb" appears twice although just one release is given it explicitly,
  // because the game's own name counts too and duplicates are not merged.
  void aliasesOfAllReleasesLongestFirst() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Bbb"));
    addRelease(game, 0)->addAliases({QStringLiteral("Aaa"), QStringLiteral("Cc")});
    addRelease(game, 1)->addAliases({QStringLiteral("Aaaa"), QStringLiteral("Bbb")});
    QCOMPARE(game->getAliases(), (QStringList{"Aaaa", "Bbb", "Bbb", "Aaa", "Cc"}));
  }

  // A null file must be dropped before its release number is looked at; otherwise the 3 would make
  // addFile create releases up to that index.
  void absentReleaseAndFileAreIgnored() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    game->addRelease(nullptr);
    game->addFile(nullptr, 3);
    QVERIFY(game->releases.empty());
  }

  // Attaching a file sets links both ways: the file gets its game, release and number, and the
  // release lists the file.
  void addFileLinksTheFileToTheRelease() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    addRelease(game, 0);
    GameRelease* second = addRelease(game, 1);
    GameFile* file = addFile(game, 1, QStringLiteral("m1"));
    QCOMPARE(file->game, game);
    QCOMPARE(file->release, second);
    QCOMPARE(file->release_seq, 1);
    QCOMPARE(second->files, std::vector<GameFile*>{file});
  }

  // Releases 1 and 2 do not exist yet, so adding a file to release 2 has to create both, numbered
  // without a gap and pointing back to the game.
  void addFileBeyondTheReleasesMakesThem() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    game->year = QStringLiteral("1985");
    addRelease(game, 0);
    GameFile* file = addFile(game, 2, QStringLiteral("m1"));
    QCOMPARE(game->releases.size(), std::size_t{3});
    for (int seq = 0; seq < 3; ++seq) {
      QCOMPARE(game->releases[seq]->release_seq, seq);
      QCOMPARE(game->releases[seq]->game, game);
    }
    // A release made this way has no year from the caller, so the game's 1985 must show through.
    QCOMPARE(game->releases[2]->getYear(), QStringLiteral("1985"));
    QCOMPARE(file->release, game->releases[2]);
    QCOMPARE(file->release_seq, 2);
    // Release 0 and the newly made release 1 hold no files and add nothing to the list.
    QCOMPARE(game->getFiles(), std::vector<GameFile*>{file});

    // The same filling must work from no releases at all, and the release made for it carries the
    // game's name as its alias.
    Game* empty = arena.make<Game>(QStringLiteral("Manic Miner"));
    addFile(empty, 0);
    QCOMPARE(empty->releases.size(), std::size_t{1});
    QCOMPARE(empty->releases[0]->aliases, QStringList{QStringLiteral("Manic Miner")});
  }

  // The negative number is refused before anything is created, so the game still has no releases
  // after the exception.
  void addFileWithNegativeReleaseFails() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    GameFile* file = arena.make<GameFile>();
    QVERIFY_THROWS_EXCEPTION(tw::ValueError, game->addFile(file, -1));
    QVERIFY(game->releases.empty());
  }

  // Files are ordered by release first and by time of adding within a release. File a is added
  // first but sits in release 1, so it comes after b and c.
  void filesAreFoundInReleaseOrder() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    addRelease(game, 0);
    addRelease(game, 1);
    GameFile* a = addFile(game, 1, QStringLiteral("m1"));
    GameFile* b = addFile(game, 0, QStringLiteral("m2"));
    GameFile* c = addFile(game, 0, QStringLiteral("m3"));
    // Two files share a checksum on purpose: the search follows the same order as getFiles, so b
    // is found and not a. A search without a match returns null.
    a->crc32 = QStringLiteral("0000000a");
    b->crc32 = QStringLiteral("0000000a");
    QCOMPARE(game->getFiles(), (std::vector<GameFile*>{b, c, a}));
    QCOMPARE(game->findFileByMD5(QStringLiteral("m1")), a);
    QCOMPARE(game->findFileByCRC32(QStringLiteral("0000000a")), b);
    QVERIFY(game->findFileByMD5(QStringLiteral("m9")) == nullptr);
    QVERIFY(game->findFileByCRC32(QStringLiteral("ffffffff")) == nullptr);
  }

  // The rows run through the ways to a match: a sole release, equal content, equal publisher, and
  // then the fallback that strict switches off.
  void findReleaseByFile_data() {
    QTest::addColumn<int>("release_count");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("file_game_publisher");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<int>("expected");  // -1: none
    // With a single release there is nothing to choose, so it is returned even in strict mode and
    // without a match.
    QTest::newRow("single release") << 1 << "nope"
                                    << "nobody" << true << 0;
    QTest::newRow("content in the second") << 3 << "m1"
                                           << "" << true << 1;
    // "u.s. gold" has to match "US Gold", so the comparison must overlook case and full stops.
    QTest::newRow("publisher of the third") << 3 << "nope"
                                            << "u.s. gold" << true << 2;
    // Without strict, a failed search ends at the first release; the strict row below expects null
    // for the same input.
    QTest::newRow("nothing matches") << 3 << "nope"
                                     << "nobody" << false << 0;
    QTest::newRow("nothing matches, strict") << 3 << "nope"
                                             << "nobody" << true << -1;
    QTest::newRow("file without MD5") << 3 << ""
                                      << "nobody" << true << -1;
  }
  void findReleaseByFile() {
    QFETCH(int, release_count);
    QFETCH(QString, md5);
    QFETCH(QString, file_game_publisher);
    QFETCH(bool, strict);
    QFETCH(int, expected);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    const QStringList publishers = {"Ocean", "Ocean", "US Gold"};
    for (int seq = 0; seq < release_count; ++seq) addRelease(game, seq, publishers[seq]);
    // Skipped for one release, because adding a file to release 1 would create that release and
    // spoil the single-release row.
    if (release_count > 1) {
      addFile(game, 1, QStringLiteral("m0"));
      addFile(game, 1, QStringLiteral("m1"));
    }
    addFile(game, 0);  // a file without MD5 must not match one without MD5

    // The file sought belongs to a separate game and is never attached to the one searched. Its
    // publisher is therefore read through file->game and not from one of the releases below.
    Game* file_game = arena.make<Game>(QStringLiteral("Robin"));
    file_game->publisher = file_game_publisher;
    GameFile* file = arena.make<GameFile>();
    file->game = file_game;
    file->md5 = md5;
    GameRelease* found = game->findReleaseByFile(file, strict);
    // The -1 in the table is turned into a null pointer before it could be used as an index.
    QCOMPARE(found, expected < 0 ? nullptr : game->releases[expected]);
  }

  // A match by content has a side effect: the release found takes year, publisher and country from
  // the file's own release. The second release starts with all three empty, so the values checked
  // can only have come from there.
  void releaseFoundByContentTakesTheFilesInformation() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    addRelease(game, 0, QStringLiteral("Odin"));
    GameRelease* second = addRelease(game, 1);
    addFile(game, 1, QStringLiteral("m1"));

    Game* file_game = arena.make<Game>(QStringLiteral("Robin"));
    GameRelease* file_release = arena.make<GameRelease>(
        0, QStringLiteral("1986"), QStringLiteral("Hit Squad"), QStringLiteral("GB"), file_game);
    GameFile* file = arena.make<GameFile>();
    file->game = file_game;
    file->release = file_release;
    file->md5 = QStringLiteral("m1");
    QCOMPARE(game->findReleaseByFile(file), second);
    QCOMPARE(second->year, QStringLiteral("1986"));
    QCOMPARE(second->publisher, QStringLiteral("Hit Squad"));
    QCOMPARE(second->country, QStringLiteral("GB"));
  }

  // Maps folder names in a path to a genre. Backslash and forward slash both occur as separators,
  // and the words are matched without regard to case.
  void genreFromFilePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("genre");
    // The path holds both "Compilations" and "Games". The compilation has to win and take its kind
    // from the other word, giving "Compilation - Games" and not "Various Games".
    QTest::newRow("compilation of games")
        << "Sinclair ZX Spectrum\\Compilations\\Games\\[TZX]\\Coin-Op Hits (1990)(US Gold)(Tape 1 "
           "of 2 Side A)[Spy Hunter]"
        << "Compilation - Games";
    QTest::newRow("covertape") << "Sinclair ZX Spectrum\\Covertapes\\[TZX]\\Snare (demo) "
                                  "(1992)(Beyond Belief - Sinclair User)[cr][48-128K]"
                               << "Covertape";
    QTest::newRow("games") << "Sinclair ZX Spectrum\\Games\\[TAP]\\Robin of the Wood "
                              "(1985)(Odin Computer Graphics).tap"
                           << "Various Games";
    QTest::newRow("compilation of books") << "Spectrum/Compilations/Books/x.tzx"
                                          << "Compilation - Books";
    QTest::newRow("compilation of demos") << "Compilations/Demos/x"
                                          << "Compilation - Demos";
    QTest::newRow("compilation, education") << "Compilations/Educational/x"
                                            << "Compilation - Educational";
    QTest::newRow("compilation of magazines") << "Compilations/Magazines/x"
                                              << "Compilation - Magazines";
    // The wording differs from the single case: applications give "Utilities" within a compilation
    // but "Utility" on their own.
    QTest::newRow("compilation of applications") << "Compilations/Applications/x"
                                                 << "Compilation - Utilities";
    QTest::newRow("compilation of music") << "Compilations/Music/x"
                                          << "Compilation - Music";
    QTest::newRow("mixed compilation") << "Compilations/Mixed/x"
                                       << "Compilation - Mixed";
    QTest::newRow("firmware") << "ZX/Firmware/x.rom"
                              << "Firmware";
    QTest::newRow("magazines") << "ZX/Magazines/x"
                               << "Electronic Magazine";
    QTest::newRow("applications") << "ZX/Applications/x"
                                  << "Utility";
    QTest::newRow("demos") << "ZX/Demos/x"
                           << "Scene Demo";
    QTest::newRow("education") << "ZX/Educational/x"
                               << "General - Education";
    QTest::newRow("documentation") << "ZX/Documentation/x"
                                   << "Documentation";
    QTest::newRow("music") << "ZX/Music/x"
                           << "Music";
    QTest::newRow("books") << "ZX/Books/x"
                           << "Books";
    QTest::newRow("case does not matter") << "ZX/GAMES/x"
                                          << "Various Games";
    // Neither "Demo" nor "s.tap" holds the word "Demos". The row expects a match as if the last
    // separator were not there.
    QTest::newRow("word across the last separator") << "ZX/Demo/s.tap"
                                                    << "Scene Demo";
    // A path without a known word must leave the genre alone, so the value preset in the test
    // comes back.
    QTest::newRow("no known word") << "ZX/Various/x.tap"
                                   << "Shoot-em-up";
  }
  void genreFromFilePath() {
    QFETCH(QString, path);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    game->genre = QStringLiteral("Shoot-em-up");
    game->setGenreFromFilePath(path);
    QTEST(game->genre, "genre");
  }

  // The publisher outranks the path here, since "ZX/Games" alone would give "Various Games".
  void demoScenePublisherMakesASceneDemo() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    game->publisher = tw::DEMOSCENE_PUBLISHER;
    game->setGenreFromFilePath(QStringLiteral("ZX/Games/x.tap"));
    QCOMPARE(game->genre, QStringLiteral("Scene Demo"));
  }

  // Derives the genre from the paths of all files, but only where the game has none or just the
  // bare word "Compilation".
  void typeFromFiles_data() {
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QStringList>("tosec_paths");
    QTest::addColumn<QString>("result");
    QTest::newRow("genre known") << "Arcade" << QStringList{"ZX/Games/a"} << "Arcade";
    // The compilation path is the second file, yet it decides, so compilation paths have to be
    // looked for before the others are tried in order.
    QTest::newRow("compilation paths first")
        << "" << QStringList{"ZX/Games/a", "ZX/Compilations/Demos/b"} << "Compilation - Demos";
    QTest::newRow("bare compilation refined")
        << "Compilation" << QStringList{"ZX/Compilations/Music/a"} << "Compilation - Music";
    // A plain games path must not overwrite "Compilation", which already says more.
    QTest::newRow("bare compilation without compilation paths")
        << "Compilation" << QStringList{"ZX/Games/a"} << "Compilation";
    // "Various" yields nothing, so the search goes on and stops at "Applications"; the later
    // "Games" path is not used.
    QTest::newRow("first path that tells")
        << "" << QStringList{"ZX/Various/a", "ZX/Applications/b", "ZX/Games/c"} << "Utility";
    QTest::newRow("no path tells") << "" << QStringList{"ZX/Various/a"} << "";
  }
  void typeFromFiles() {
    QFETCH(QString, genre);
    QFETCH(QStringList, tosec_paths);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 1);
    game->genre = genre;
    addRelease(game, 0);
    // The loop index serves as the MD5, which gives each file in the row a different one.
    for (int i = 0; i < tosec_paths.size(); ++i)
      addFile(game, 0, QString::number(i), tosec_paths[i]);
    game->setTypeFromFiles();
    QTEST(game->genre, "result");
  }

  // Three outcomes are covered. A release without a country takes it from the file's language; a
  // British or Spanish release keeps its country and the file is marked as a translation; in the
  // remaining rows nothing changes. In the first two the file's language is cleared once it has
  // been used.
  void countryFromFiles_data() {
    QTest::addColumn<QString>("file_language");
    QTest::addColumn<QString>("release_country");
    QTest::addColumn<QString>("game_language");
    QTest::addColumn<QString>("country_after");
    QTest::addColumn<QString>("language_after");
    QTest::addColumn<QString>("mod_flags_after");
    QTest::addColumn<QString>("game_language_after");
    QTest::newRow("polish release") << "pl"
                                    << ""
                                    << ""
                                    << "PL"
                                    << ""
                                    << ""
                                    << "pl";
    // Country and language codes differ here, "cs" giving "CZ" and not "CS". Slovenian "sl" giving
    // "SI" is a similar case.
    QTest::newRow("czech release") << "cs"
                                   << ""
                                   << ""
                                   << "CZ"
                                   << ""
                                   << ""
                                   << "cs";
    // The game's language is filled in only when empty, so the "en" already present stays although
    // the release becomes Slovenian.
    QTest::newRow("slovenian release") << "sl"
                                       << ""
                                       << "en"
                                       << "SI"
                                       << ""
                                       << ""
                                       << "en";
    QTest::newRow("russian release") << "ru"
                                     << ""
                                     << ""
                                     << "RU"
                                     << ""
                                     << ""
                                     << "ru";
    QTest::newRow("bosnian release") << "bs"
                                     << ""
                                     << ""
                                     << "BS"
                                     << ""
                                     << ""
                                     << "bs";
    // The country is known, so Czech must be a translation: the file gains "[tr cs]", and the
    // game's own language stays empty.
    QTest::newRow("czech translation of a British release") << "cs"
                                                            << "GB"
                                                            << ""
                                                            << "GB"
                                                            << ""
                                                            << "[tr cs]"
                                                            << "";
    QTest::newRow("russian translation of a Spanish release") << "ru"
                                                              << "ES"
                                                              << ""
                                                              << "ES"
                                                              << ""
                                                              << "[tr ru]"
                                                              << "";
    // Polish would set a country on a release without one, but "DE" is already there and does not
    // lead to a translation mark either, so the file keeps its language.
    QTest::newRow("other country") << "pl"
                                   << "DE"
                                   << ""
                                   << "DE"
                                   << "pl"
                                   << ""
                                   << "";
    QTest::newRow("other language") << "de"
                                    << ""
                                    << ""
                                    << ""
                                    << "de"
                                    << ""
                                    << "";
  }
  void countryFromFiles() {
    QFETCH(QString, file_language);
    QFETCH(QString, release_country);
    QFETCH(QString, game_language);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 1);
    // Written directly because setLanguage would store "en" for empty text, and the rows that need
    // a game without a language would be lost.
    game->language = game_language;
    GameRelease* release = addRelease(game, 0);
    release->country = release_country;
    GameFile* file = addFile(game, 0, QStringLiteral("m1"));
    file->language = file_language;
    game->setCountryFromFiles();
    QTEST(release->country, "country_after");
    QTEST(file->language, "language_after");
    QTEST(file->mod_flags, "mod_flags_after");
    QTEST(game->language, "game_language_after");
  }

  // Descriptions come from tables with two kinds of key: path and name joined by a bar for the
  // first call, the MD5 for the second. A file without an entry keeps the description it had.
  void contentDescriptionsFromTables() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 1);
    addRelease(game, 0);
    GameFile* listed = addFile(game, 0, QStringLiteral("m1"));
    listed->wos_path = QStringLiteral("/pub/r/Robin.zip");
    listed->wos_name = QStringLiteral("Robin.tap");
    GameFile* unlisted = addFile(game, 0, QStringLiteral("m2"));
    unlisted->wos_path = QStringLiteral("/pub/r/Robin.zip");
    unlisted->wos_name = QStringLiteral("Robin2.tap");
    unlisted->content_desc = QStringLiteral(" - Kept");

    // The second key names the right file but with its halves swapped. It must not match, which
    // fixes the order as path before name.
    game->setContentDescForZXDBFiles({{"/pub/r/Robin.zip|Robin.tap", " - Side A"},
                                      {"Robin2.tap|/pub/r/Robin.zip", " - Wrong key"}});
    QCOMPARE(listed->content_desc, QStringLiteral(" - Side A"));
    QCOMPARE(unlisted->content_desc, QStringLiteral(" - Kept"));

    // An entry found by MD5 replaces the description set a moment ago, so with both tables in use
    // the later call wins.
    game->setContentDescForFiles({{"m1", " - Editor"}});
    QCOMPARE(listed->content_desc, QStringLiteral(" - Editor"));
    QCOMPARE(unlisted->content_desc, QStringLiteral(" - Kept"));
  }

  // Called without a table, the method takes the text between the game's name and the first
  // bracket: "Robin - Level Editor (1985)(Odin).tap" gives " - Level Editor", leading separator
  // included. A file without a TOSEC path gets nothing.
  void contentDescriptionFromTosecName() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 1);
    addRelease(game, 0);
    GameFile* file = addFile(game, 0, QStringLiteral("m1"),
                             QStringLiteral("ZX/Games/Robin - Level Editor (1985)(Odin).tap"));
    GameFile* without_tosec = addFile(game, 0, QStringLiteral("m2"));
    game->setContentDescForFiles();
    QCOMPARE(file->content_desc, QStringLiteral(" - Level Editor"));
    QVERIFY(without_tosec->content_desc.isEmpty());
  }

  // A table entry replaces the old note completely. Files without an entry have their existing
  // notes edited and added to.
  void notesForFiles() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 1);
    game->year = QStringLiteral("1985");
    addRelease(game, 0, QStringLiteral("Odin"));
    GameRelease* covertape = addRelease(game, 1, QStringLiteral("Crash"));
    GameFile* listed = addFile(game, 0, QStringLiteral("m1"));
    listed->notes = QStringLiteral("[old]");
    GameFile* unlisted = addFile(game, 1, QStringLiteral("m2"));
    // The release's publisher is Crash, so "[Crash Covertape]" repeats what is known and goes,
    // while the note about another covertape stays. The aka and re-release notes are then
    // appended, in that order.
    unlisted->notes = QStringLiteral("[Crash Covertape][Other Covertape]");
    covertape->addAlias(QStringLiteral("Sherwood"));

    game->setNotesForFiles({{"m1", "[from table]"}});
    QCOMPARE(listed->notes, QStringLiteral("[from table]"));
    QCOMPARE(unlisted->notes, QStringLiteral("[Other Covertape][aka Robin][re-release]"));
  }

  // Equal ids settle the matter whatever the names say. Otherwise name, year and publisher are
  // compared, with blanks in the name ignored, so "Manic Miner" equals "ManicMiner".
  void equality_data() {
    QTest::addColumn<int>("id_a");
    QTest::addColumn<QString>("name_a");
    QTest::addColumn<QString>("year_a");
    QTest::addColumn<int>("id_b");
    QTest::addColumn<QString>("name_b");
    QTest::addColumn<QString>("year_b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same id, different names") << 7 << "A"
                                              << "1985" << 7 << "B"
                                              << "1990" << true;
    QTest::newRow("uncatalogued, blanks differ") << 0 << "Manic Miner"
                                                 << "1983" << 0 << "ManicMiner"
                                                 << "1983" << true;
    // The order of the operands matters. With the id on the left the games compare equal by name,
    // but the next row puts it on the right and expects false, so the two sides cannot be swapped
    // freely.
    QTest::newRow("catalogued equals uncatalogued") << 7 << "Manic Miner"
                                                    << "1983" << 0 << "Manic Miner"
                                                    << "1983" << true;
    QTest::newRow("uncatalogued does not equal catalogued") << 0 << "Manic Miner"
                                                            << "1983" << 7 << "Manic Miner"
                                                            << "1983" << false;
    // Ids that differ do not make games unequal by themselves; the comparison goes on to the names
    // and finds them the same.
    QTest::newRow("different ids, same name") << 7 << "Manic Miner"
                                              << "1983" << 8 << "Manic Miner"
                                              << "1983" << true;
    QTest::newRow("other year") << 0 << "Manic Miner"
                                << "1983" << 0 << "Manic Miner"
                                << "1984" << false;
    QTest::newRow("other name") << 0 << "Manic Miner"
                                << "1983" << 0 << "Manic Mine"
                                << "1983" << false;
  }
  void equality() {
    QFETCH(int, id_a);
    QFETCH(QString, name_a);
    QFETCH(QString, year_a);
    QFETCH(int, id_b);
    QFETCH(QString, name_b);
    QFETCH(QString, year_b);
    QFETCH(bool, equal);
    RecordArena arena;
    Game* a = arena.make<Game>(name_a, id_a);
    a->year = year_a;
    // Both games get the same publisher, so that only the columns of the table can decide the
    // result.
    a->publisher = QStringLiteral("Bug-Byte");
    Game* b = arena.make<Game>(name_b, id_b);
    b->year = year_b;
    b->publisher = QStringLiteral("Bug-Byte");
    QCOMPARE(*a == *b, equal);
    QCOMPARE(*a != *b, !equal);
  }

  // Name and year agree and neither game is given an id, which leaves the publisher as the only
  // difference.
  void gamesWithOtherPublishersDiffer() {
    RecordArena arena;
    Game* a = arena.make<Game>(QStringLiteral("Manic Miner"));
    Game* b = arena.make<Game>(QStringLiteral("Manic Miner"));
    a->publisher = QStringLiteral("Bug-Byte");
    b->publisher = QStringLiteral("Software Projects");
    QVERIFY(*a != *b);
  }

  // Two cheats count as the same when their pokes agree in address and value. The description
  // plays no part, nor do the further arguments passed to addPoke for the second cheat.
  void cheatsCollideOnTheirPokes() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    tw::Cheat lives(QStringLiteral("Infinite lives"));
    lives.addPoke(30000, 0);
    game->addCheat(lives);
    tw::Cheat same(QStringLiteral("Lives"));
    same.addPoke(30000, 0, 0, 3);
    // Without the second argument the cheat already present stays and the new one is dropped.
    game->addCheat(same);
    QCOMPARE(game->cheats.size(), std::size_t{1});
    QCOMPARE(game->cheats[0].description, QStringLiteral("Infinite lives"));
    // Passing true lets the new cheat take the place of the old one, so the description changes
    // but the count stays at 1.
    game->addCheat(same, true);
    QCOMPARE(game->cheats.size(), std::size_t{1});
    QCOMPARE(game->cheats[0].description, QStringLiteral("Lives"));
    tw::Cheat time(QStringLiteral("Infinite time"));
    time.addPoke(30001, 0);
    game->addCheat(time);
    QCOMPARE(game->cheats.size(), std::size_t{2});
  }

  // A game without cheats gives empty text and not a lone end mark. With one, the text has an N
  // line for the name, a Z line for the poke and a closing Y; 65535 is the highest 16-bit address
  // and has to be accepted.
  void pokTextOfTheGame() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    QCOMPARE(game->getPokFileContents(), QString());
    tw::Cheat lives(QStringLiteral("Infinite lives"));
    lives.addPoke(65535, 0);
    game->addCheat(lives);
    QCOMPARE(game->getPokFileContents(), QStringLiteral("NInfinite lives\nZ 8 65535 0 0\nY"));
  }

  // Imports from text, writes a file and reads it into a second game. In POK text an M line says
  // that more pokes of the same cheat follow, and a Z line holds its last one.
  void pokFileRoundTrip() {
    QTemporaryDir dir;
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 32);
    game->importPokFile({}, QStringLiteral("NLives\nM 8 30000 0 0\nZ 8 30001 ? 0\nN--hidden\nZ 8 "
                                           "30002 1 0\nNTime\nZ 0 40000 9 1\nY"));
    QCOMPARE(game->cheats.size(), std::size_t{3});
    const QString path = dir.filePath(QStringLiteral("Robin.pok"));
    game->exportPokFile(path);
    Game* reread = arena.make<Game>(QStringLiteral("Robin"), 32);
    reread->importPokFile(path);
    // Three cheats went in but two come back: the one whose description begins with "--" is kept
    // in memory and left out of the exported text.
    QCOMPARE(reread->cheats.size(), std::size_t{2});
    QCOMPARE(reread->getPokFileContents(), game->getPokFileContents());
    // The question mark in the text is held as 256, one above the largest byte, so it cannot be
    // confused with a real value. It has to survive writing and reading again.
    QCOMPARE(reread->cheats[0].pokes[1].value, 256);
  }

  // The import fills in the cheats page from the padded id, even when the text holds no cheats,
  // but leaves a page that was already set.
  void importSetsTheCheatsPageOnce() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 32);
    game->importPokFile({}, QStringLiteral(""));
    QCOMPARE(game->tipshop_page, QString(tw::TIPSHOP_SITE_ROOT + "/cgi-bin/info.pl?wosid=0000032"));
    QVERIFY(game->cheats.empty());
    game->tipshop_page = QStringLiteral("https://tips/robin");
    game->importPokFile({}, QStringLiteral("NLives\nZ 8 30000 0 0\nY"));
    QCOMPARE(game->tipshop_page, QStringLiteral("https://tips/robin"));
    QCOMPARE(game->cheats.size(), std::size_t{1});
  }

  // The import is not rolled back: "Lives" was added before the poke at address 100 was refused,
  // so it stays in the game when the exception arrives.
  void badPokeStopsTheImportAndKeepsEarlierCheats() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 32);
    // Must exist before the import starts, since the message about the bad poke is printed while
    // the import runs.
    fixtures::StdoutCapture output;
    QVERIFY_THROWS_EXCEPTION(
        tw::ValueError,
        game->importPokFile({}, QStringLiteral("NLives\nZ 8 30000 0 0\nNBad\nZ 8 100 0 0\nY")));
    QVERIFY(output.text().contains(QStringLiteral("Cannot add poke:")));
    QCOMPARE(game->cheats.size(), std::size_t{1});
  }

  // The search for a collected cheat file uses a path relative to the working folder, made of the
  // collection's name, the initial of the game's name and the name itself.
  void collectedCheatFiles() {
    QTemporaryDir dir;
    QVERIFY(fixtures::writeFile(dir.filePath(QStringLiteral("AllTipshopPokes/R/Robin.pok")),
                                QByteArrayLiteral("NLives\nZ 8 30000 0 0\nY\n")));
    // Declared after dir and so destroyed before it, while the temporary folder still exists.
    fixtures::WorkingFolder working_folder(dir.path());
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 32);
    QCOMPARE(game->findPokFile(), QStringLiteral("AllTipshopPokes/R/Robin.pok"));
    game->importPokFile({}, QStringLiteral(""));  // an empty text reads no file
    QVERIFY(game->cheats.empty());
    // This call does read the file that findPokFile located, so its one cheat reaches a game that
    // had none.
    game->mergeDescriptionsWithOldDBFile();
    QCOMPARE(game->cheats.size(), std::size_t{1});

    // A game without a collected file is no error: the path comes back empty, and an import
    // without arguments ends with no cheats and no exception.
    Game* without_file = arena.make<Game>(QStringLiteral("Manic Miner"), 33);
    QVERIFY(without_file->findPokFile().isEmpty());
    without_file->importPokFile();
    QVERIFY(without_file->cheats.empty());
  }
};

// Supplies a main function that creates no application object, so tests added here cannot rely on
// one. The moc include after it is needed because a class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_APPLESS_MAIN(TestGame)
#include "test_game.moc"
