/*
 * Checks how a release record takes its fields from its game, cleans titles and publishers, takes
 * in and drops files, and reads hashes from zips on disk. Each test builds its records in a local
 * arena, acts on one or two releases and compares public fields or returned strings, so no records
 * pass from one test to the next. Functions ending in _data fill a table, and Qt Test then runs
 * the function of the same name once per row, where QFETCH reads the inputs and QTEST compares a
 * result with a named column. The test of the local mirror also needs a temporary folder and
 * captured console output.
 */
#include <QtTest>

#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "record_fixtures.h"

using tw::Game;
using tw::GameFile;
using tw::GameRelease;
using tw::RecordArena;

namespace {

// A file of the given game, as the name parser or the catalogue makes it.
GameFile* fileOf(RecordArena& arena, Game* game, const QString& md5 = {}) {
  GameFile* file = arena.make<GameFile>();
  // Set directly rather than through addFile, so a test can hand the release a file that belongs
  // to another game, or to none when game is null.
  file->game = game;
  file->md5 = md5;
  return file;
}

}  // namespace

// Qt Test finds the tests through the meta-object, so a new test must be a private slot. A slot
// whose name ends in _data is treated as the table of its partner and is not run as a test.
class TestGameRelease : public QObject {
  Q_OBJECT

 private slots:
  // Each row must supply its values in the order and with the types of the addColumn calls, since
  // QFETCH and QTEST look them up by column name and type.
  void countryAndPublisherOnConstruction_data() {
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("stored_publisher");
    QTest::addColumn<QString>("stored_country");
    QTest::newRow("UK") << "Ocean"
                        << "UK"
                        << "Ocean"
                        << "GB";
    // JP is expected as GB just as UK is, while ES in the next row passes through unchanged: only
    // particular codes are mapped.
    QTest::newRow("JP") << "Ocean"
                        << "JP"
                        << "Ocean"
                        << "GB";
    QTest::newRow("other country kept") << "Erbe"
                                        << "ES"
                                        << "Erbe"
                                        << "ES";
    // The publisher outranks the country given here: GB is passed in, yet PT is stored. The next
    // row expects the same result from an empty country.
    QTest::newRow("Timex Portugal") << "Timex Portugal"
                                    << "GB"
                                    << "Timex Portugal"
                                    << "PT";
    QTest::newRow("Timex Portugal without country") << "Timex Portugal"
                                                    << ""
                                                    << "Timex Portugal"
                                                    << "PT";
    // An empty publisher is filled from the game, which the test below sets to Odin. The country
    // has no such source here and stays empty.
    QTest::newRow("publisher of the game") << ""
                                           << ""
                                           << "Odin"
                                           << "";
    // The bracketed part and the company words both go, which leaves Ocean out of "Ocean Software
    // Ltd [budget]".
    QTest::newRow("publisher normalised") << "Ocean Software Ltd [budget]"
                                          << ""
                                          << "Ocean"
                                          << "";
  }
  void countryAndPublisherOnConstruction() {
    QFETCH(QString, publisher);
    QFETCH(QString, country);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    // This must be set before the release is made, because the constructor copies it: the check
    // below reads the stored field, not getPublisher, which could fall back later.
    game->publisher = QStringLiteral("Odin");
    GameRelease* release = arena.make<GameRelease>(1, QString(), publisher, country, game);
    QTEST(release->publisher, "stored_publisher");
    QTEST(release->country, "stored_country");
  }

  void constructionTakesYearAndTitles() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin of the Wood"));
    game->year = QStringLiteral("1985");
    // Traces the cleaning of titles: "Robin: Hood" becomes "Robin - Hood", the empty title is
    // dropped, and the third equals the cleaned first and is dropped too. The game's own name is
    // then added last, so three titles given end as two stored.
    GameRelease* first = arena.make<GameRelease>(
        0, QString(), QString(), QString(), game,
        QStringList{QStringLiteral("Robin: Hood"), QString(), QStringLiteral("Robin - Hood")});
    QCOMPARE(first->game, game);
    QCOMPARE(first->year, QStringLiteral("1985"));
    QCOMPARE(first->aliases, (QStringList{"Robin - Hood", "Robin of the Wood"}));
    // A year passed in wins over the game's 1985. With sequence 1 and no titles, the game's name
    // is not stored, so aliases stays empty; getAllAliases supplies the name when asked.
    GameRelease* second =
        arena.make<GameRelease>(1, QStringLiteral("1987"), QString(), QString(), game);
    QCOMPARE(second->year, QStringLiteral("1987"));
    QVERIFY(second->aliases.isEmpty());
    QVERIFY(second->files.empty());
  }

  void withoutGameANewOneIsMadeInTheSameArena() {
    RecordArena arena;
    GameRelease* release = arena.make<GameRelease>();
    QVERIFY(release->game != nullptr);
    QCOMPARE(&release->game->arena(), &arena);
    // The two records are the release and the game its constructor made. Comparing arena addresses
    // above shows that both have the same owner and so the same lifetime.
    QCOMPARE(arena.size(), std::size_t{2});
    QVERIFY(release->aliases.isEmpty());  // the new game has no name to add
    QCOMPARE(release->getName(), QString());
  }

  // Covers the order of titles and when the game's name is added. The name column is the same list
  // joined with slashes, so a change of order changes getName as well.
  void allAliases_data() {
    QTest::addColumn<QString>("game_name");
    QTest::addColumn<int>("release_seq");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<QStringList>("all_aliases");
    QTest::addColumn<QString>("name");
    // Sequence 0 stores the game's title after the given one, so getAllAliases has to bring it
    // forward: the longer title does not contain "Ghostbusters" and may not lead.
    QTest::newRow("game title before a longer other title")
        << "Ghostbusters" << 0 << QStringList{"A Much Longer Other Title"}
        << QStringList{"Ghostbusters", "A Much Longer Other Title"}
        << "Ghostbusters/A Much Longer Other Title";
    QTest::newRow("equal lengths keep their order")
        << "Elite" << 0 << QStringList{"Elite II", "Elite IV"}
        << QStringList{"Elite II", "Elite IV", "Elite"} << "Elite II/Elite IV/Elite";
    // "Elite Plus" contains the game's name and comes before the longer "Frontier Land", so length
    // alone does not decide the first place.
    QTest::newRow("first title bearing the name goes first")
        << "Elite" << 0 << QStringList{"Elite Plus", "Frontier Land"}
        << QStringList{"Elite Plus", "Frontier Land", "Elite"} << "Elite Plus/Frontier Land/Elite";
    // "Sherwood" does not contain the game's name, so that name is added at the end. In the next
    // row "Robin of the Wood II" does contain it, and nothing is added.
    QTest::newRow("re-release under another title")
        << "Robin of the Wood" << 1 << QStringList{"Sherwood"}
        << QStringList{"Sherwood", "Robin of the Wood"} << "Sherwood/Robin of the Wood";
    QTest::newRow("re-release bearing the name")
        << "Robin of the Wood" << 1 << QStringList{"Sherwood", "Robin of the Wood II"}
        << QStringList{"Sherwood", "Robin of the Wood II"} << "Sherwood/Robin of the Wood II";
    QTest::newRow("re-release without titles")
        << "Robin of the Wood" << 1 << QStringList{} << QStringList{"Robin of the Wood"}
        << "Robin of the Wood";
  }
  void allAliases() {
    QFETCH(QString, game_name);
    QFETCH(int, release_seq);
    QFETCH(QStringList, aliases);
    RecordArena arena;
    Game* game = arena.make<Game>(game_name);
    GameRelease* release =
        arena.make<GameRelease>(release_seq, QString(), QString(), QString(), game, aliases);
    QTEST(release->getAllAliases(), "all_aliases");
    QTEST(release->getName(), "name");
  }

  void addAliasSkipsEmptyAndRepeatedTitles() {
    RecordArena arena;
    // Sequence 0 already puts "Robin" into aliases at construction, so adding it again below must
    // leave a single entry.
    GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(),
                                                   arena.make<Game>(QStringLiteral("Robin")));
    release->addAlias(QString());
    release->addAlias(QStringLiteral("Robin"));
    // "Hood?" is stored as "Hood", and the second title then counts as a repeat: titles are
    // compared after cleaning, not as given.
    release->addAliases({QStringLiteral("Hood?"), QStringLiteral("Hood")});
    QCOMPARE(release->aliases, (QStringList{"Robin", "Hood"}));
  }

  void setPublisher_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // The word is stored as an empty string, the state in which getPublisher falls back to the
    // game.
    QTest::newRow("unknown") << "unknown"
                             << "";
    QTest::newRow("square brackets go, round brackets stay") << "Erbe (Spain) [budget]"
                                                             << "Erbe (Spain)";
    // Two rules act on one value: the slash becomes a hyphen and the trailing "Ltd" is dropped.
    QTest::newRow("slash and company form") << "Zeppelin/Mastertronic Ltd"
                                            << "Zeppelin-Mastertronic";
  }
  void setPublisher() {
    QFETCH(QString, given);
    RecordArena arena;
    GameRelease* release = arena.make<GameRelease>(1);
    release->setPublisher(given);
    QTEST(release->publisher, "stored");
  }

  void publisherAndYearFallBack() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    GameRelease* release = arena.make<GameRelease>(1, QString(), QString(), QString(), game);
    // With nothing known in the release or its game, the getters return placeholders, while the
    // fields themselves stay empty.
    QCOMPARE(release->getPublisher(), QStringLiteral("-"));
    QCOMPARE(release->getYear(), QStringLiteral("19xx"));
    // These are changed after the release was built, and the getters still see them, so the
    // fallback is looked up at each call and not fixed by the constructor.
    game->author = QStringLiteral("Steve Turner");
    game->year = QStringLiteral("1985");
    QCOMPARE(release->getPublisher(), QStringLiteral("Steve Turner"));
    QCOMPARE(release->getYear(), QStringLiteral("1985"));
    // Writing to the field skips setPublisher, so this shows that getPublisher cleans on its own:
    // the slash turns into a hyphen and the quotes vanish.
    release->publisher = QStringLiteral("Zeppelin/\"Kixx\"");
    release->setYear(QStringLiteral("1987-03"));
    QCOMPARE(release->getPublisher(), QStringLiteral("Zeppelin-Kixx"));
    QCOMPARE(release->getYear(), QStringLiteral("1987-03"));
  }

  void tosecNameAndTextForm() {
    RecordArena arena;
    Game* game = arena.make<Game>();
    // Assigned to the field, so the colon reaches getTOSECName as it stands and must be turned
    // into " - " there.
    game->name = QStringLiteral("Zorro: The Game");
    GameRelease* release = arena.make<GameRelease>(1, QStringLiteral("1985"),
                                                   QStringLiteral("US Gold"), QString(), game);
    QCOMPARE(release->getTOSECName(), QStringLiteral("Zorro - The Game (1985)(US Gold)"));
    // Only the title is cut: 120 characters become 100, and the year and publisher follow in full.
    game->name = QString(120, QLatin1Char('x'));
    QCOMPARE(release->getTOSECName(), QString(QString(100, QLatin1Char('x')) + " (1985)(US Gold)"));
    game->name = QStringLiteral("Zorro");
    QCOMPARE(release->toString(), QStringLiteral("<Release 1: Zorro, (1985)(US Gold), 0 files>"));
  }

  void addFileLinksTheFile() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    GameRelease* release = arena.make<GameRelease>(2, QString(), QString(), QString(), game);
    GameFile* file = arena.make<GameFile>();
    release->addFile(file);
    release->addFile(file);  // the same record twice is one file
    // A null pointer is ignored, so the list still holds one file afterwards.
    release->addFile(nullptr);
    QCOMPARE(release->files, std::vector<GameFile*>{file});
    // Adding a file sets its links back as well: game, release and release_seq all come from the
    // release and must agree with it.
    QCOMPARE(file->game, game);
    QCOMPARE(file->release, release);
    QCOMPARE(file->release_seq, 2);
  }

  void equalFileMergesIntoThePresentOne() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
    // Both records carry md5 "m1", which makes them the same file to the release. The one added
    // first stays in the list, and the later one only lends it values.
    GameFile* present = fileOf(arena, nullptr, QStringLiteral("m1"));
    present->notes = QStringLiteral("[kept]");
    release->addFile(present);
    GameFile* offered = fileOf(arena, nullptr, QStringLiteral("m1"));
    offered->machine_type = QStringLiteral("128K");
    offered->format = QStringLiteral("tzx");
    release->addFile(offered);
    QCOMPARE(release->files, std::vector<GameFile*>{present});
    QCOMPARE(present->machine_type, QStringLiteral("128K"));
    QCOMPARE(present->format, QStringLiteral("tzx"));
    // The offered file has no notes, and its empty value must not wipe out those already present.
    QCOMPARE(present->notes, QStringLiteral("[kept]"));
    // The merged record is never linked to the release; it merely lives on in the arena.
    QVERIFY(offered->release == nullptr);
  }

  // Each row gives the title of the game the file came with. It is compared with the titles of the
  // release, "Robin of the Wood" and "Sherwood II", and empty notes mean that it was accepted as
  // one of them or exempted.
  void akaNote_data() {
    QTest::addColumn<QString>("file_game_name");
    QTest::addColumn<QString>("content_desc");
    QTest::addColumn<QString>("notes");
    QTest::newRow("resembling title") << "Robin of the Wood II"
                                      << ""
                                      << "";
    QTest::newRow("title inside the file's") << "Robin of the Wood - Special"
                                             << ""
                                             << "";
    // Matches the other title "Sherwood II", because 2 and II count as the same number.
    QTest::newRow("roman and arabic numbers") << "Sherwood 2"
                                              << ""
                                              << "";
    QTest::newRow("unrelated title") << "Hood"
                                     << ""
                                     << "[aka Hood]";
    // Plain "Hood" earns a note in the row above. Here the ending " - Editor" is also found in the
    // content description, and no note is written.
    QTest::newRow("content description in the name") << "Hood - Editor"
                                                     << "ALT  - Editor"
                                                     << "";
    // This title resembles neither title of the release, yet gets no note: magazine issues are
    // exempt, and so is the "Dizzy X" title in the next row.
    QTest::newRow("magazine issue") << "Your Sinclair - Issue 12"
                                    << ""
                                    << "";
    QTest::newRow("Dizzy X") << "Dizzy X - Journey"
                             << ""
                             << "";
  }
  void akaNote() {
    QFETCH(QString, file_game_name);
    QFETCH(QString, content_desc);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin of the Wood"));
    GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game,
                                                   QStringList{QStringLiteral("Sherwood II")});
    GameFile* file = fileOf(arena, arena.make<Game>(file_game_name));
    file->content_desc = content_desc;
    // The title has to be compared before the link is replaced, because addFile also moves the
    // file to the release's game, as the last check shows.
    release->addFile(file);
    QTEST(file->notes, "notes");
    QCOMPARE(file->game, game);
  }

  void akaNoteIsAddedOnce() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin of the Wood"));
    GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
    Game* other = arena.make<Game>(QStringLiteral("Hood"));
    GameFile* file = fileOf(arena, other);
    release->addFile(file);
    GameRelease* second = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
    // The first addFile pointed the file at the release's own game. Without putting the other game
    // back, the second call would see matching titles and the test could not catch a doubled note.
    file->game = other;
    second->addFile(file);
    QCOMPARE(file->notes, QStringLiteral("[aka Hood]"));
  }

  void akaNoteRespectsLockedNotes() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin of the Wood"));
    GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
    GameFile* file = fileOf(arena, arena.make<Game>(QStringLiteral("Hood")));
    // The same title "Hood" gives "[aka Hood]" when the notes are empty; the value NONE keeps
    // addFile from writing one.
    file->notes = QStringLiteral("NONE");
    release->addFile(file);
    QCOMPARE(file->notes, QStringLiteral("NONE"));
  }

  void removeFileByNameAndPath() {
    RecordArena arena;
    GameRelease* release = arena.make<GameRelease>();
    GameFile* a = arena.make<GameFile>();
    a->wos_name = QStringLiteral("Robin.tap");
    a->wos_path = QStringLiteral("/pub/r/Robin.zip");
    // The md5 values differ because files with equal ones are merged, and this test needs two
    // entries.
    a->md5 = QStringLiteral("m1");
    GameFile* b = arena.make<GameFile>();
    b->wos_name = QStringLiteral("Robin.z80");
    b->wos_path = QStringLiteral("/pub/r/Robin.zip");
    b->md5 = QStringLiteral("m2");
    release->addFiles({a, b});
    // The key is name, bar, path. In the reverse order it matches nothing, and the call leaves
    // both files in place.
    release->removeFile(QStringLiteral("/pub/r/Robin.zip|Robin.tap"));
    QCOMPARE(release->files.size(), std::size_t{2});
    // Both files share the zip path, so the name part alone decides that a goes and b stays.
    release->removeFile(QStringLiteral("Robin.tap|/pub/r/Robin.zip"));
    QCOMPARE(release->files, std::vector<GameFile*>{b});
  }

  // The file's year, publisher and country are put on its own release, and its date on the file
  // itself. The three _after columns are what the receiving release should hold.
  void infoFromMatchedFile_data() {
    QTest::addColumn<QString>("release_year");
    QTest::addColumn<QString>("release_publisher");
    QTest::addColumn<QString>("release_country");
    QTest::addColumn<QString>("file_year");
    QTest::addColumn<QString>("file_date");
    QTest::addColumn<QString>("file_publisher");
    QTest::addColumn<QString>("file_country");
    QTest::addColumn<QString>("year_after");
    QTest::addColumn<QString>("publisher_after");
    QTest::addColumn<QString>("country_after");
    QTest::newRow("release without anything takes all") << ""
                                                        << ""
                                                        << ""
                                                        << "1985"
                                                        << ""
                                                        << "Odin"
                                                        << "GB"
                                                        << "1985"
                                                        << "Odin"
                                                        << "GB";
    // The date begins with the year the release already has, so 1985 is refined to 1985-03-02.
    // Publisher and country are already filled and are not replaced.
    QTest::newRow("full date of the same year") << "1985"
                                                << "Ocean"
                                                << "ES"
                                                << "1985"
                                                << "1985-03-02"
                                                << "Odin"
                                                << "GB"
                                                << "1985-03-02"
                                                << "Ocean"
                                                << "ES";
    // 1985-03 does not belong to 1986, so the release keeps its own year.
    QTest::newRow("date of another year") << "1986"
                                          << ""
                                          << ""
                                          << "1985"
                                          << "1985-03"
                                          << ""
                                          << ""
                                          << "1986"
                                          << ""
                                          << "";
    // 19xx stands for an unknown year and is not copied over an empty one.
    QTest::newRow("unknown year changes nothing") << ""
                                                  << ""
                                                  << ""
                                                  << "19xx"
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "";
  }
  void infoFromMatchedFile() {
    QFETCH(QString, release_year);
    QFETCH(QString, release_publisher);
    QFETCH(QString, release_country);
    QFETCH(QString, file_year);
    QFETCH(QString, file_date);
    QFETCH(QString, file_publisher);
    QFETCH(QString, file_country);
    RecordArena arena;
    // The game has no year or publisher, so the constructor cannot fill the empty columns before
    // the import runs.
    Game* game = arena.make<Game>(QStringLiteral("Robin"));
    GameRelease* release =
        arena.make<GameRelease>(0, release_year, release_publisher, release_country, game);
    Game* file_game = arena.make<Game>(QStringLiteral("Robin"));
    GameRelease* file_release =
        arena.make<GameRelease>(0, file_year, file_publisher, file_country, file_game);
    GameFile* file = arena.make<GameFile>();
    // Linked by hand, because addFile on the other release would go through its merging and note
    // rules first.
    file->release = file_release;
    file->game = file_game;
    file->release_date = file_date;
    release->importInfoFromGameFile(*file);
    QTEST(release->year, "year_after");
    QTEST(release->publisher, "publisher_after");
    QTEST(release->country, "country_after");
  }

  void hashesFromTheLocalMirror() {
    QTemporaryDir dir;
    const QString zip_path = QStringLiteral("/pub/sinclair/games/r/Robin (demo).zip");
    // The zip sits below "ftp" at the same path the record carries. Its readme.txt must not become
    // a file of the release; the other two entries must.
    QVERIFY(fixtures::makeZip(dir.filePath("ftp" + zip_path),
                              {{QStringLiteral("readme.txt"), QByteArrayLiteral("x")},
                               {QStringLiteral("Robin.tap"), QByteArrayLiteral("123456789")},
                               {QStringLiteral("Robin (128K).Z80"), QByteArrayLiteral("pad51")}}));
    const QString missing_path = QStringLiteral("/pub/sinclair/games/r/Missing.zip");
    const QString bad_path = QStringLiteral("/pub/sinclair/games/r/Bad.zip");
    // This path exists but holds no zip, so it takes a different way to failure than the missing
    // one.
    QVERIFY(fixtures::writeFile(dir.filePath("ftp" + bad_path), QByteArrayLiteral("no zip")));
    // Local files are looked up below the current folder, so this must stay alive until the
    // messages are checked. Declared after dir, it is destroyed before the temporary folder is
    // removed.
    fixtures::WorkingFolder working_folder(dir.path());

    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin"), 4125);
    // The release has to be in the game before the files are added, since game->addFile passes
    // them on to it; the count of three below confirms that.
    game->addRelease(arena.make<GameRelease>(0, QString(), QString(), QString(), game));
    GameRelease* release = game->releases.front();
    for (const QString& path : {zip_path, missing_path, bad_path}) {
      GameFile* file = arena.make<GameFile>(path, 0, game);
      // All three records claim tap, which is right for the first program in the zip and wrong for
      // the second, a Z80 file.
      file->format = QStringLiteral("tap");
      game->addFile(file);
    }
    QCOMPARE(release->files.size(), std::size_t{3});
    // Kept to check later that the existing record is updated in place and not replaced by a new
    // one.
    GameFile* first = release->files.front();

    fixtures::StdoutCapture output;
    release->getInfoFromLocalFiles();
    const QString console = output.text();

    // Three files become two: the missing and the bad zip lose their records, and the second
    // program in the good zip adds one.
    QCOMPARE(release->files.size(), std::size_t{2});
    QCOMPARE(release->files[0], first);
    QCOMPARE(first->wos_name, QStringLiteral("Robin.tap"));
    // The digests are those of the nine bytes "123456789" inside the zip, not of the zip file;
    // cbf43926 is the well-known CRC-32 check value for that text.
    QCOMPARE(first->md5, QStringLiteral("25f9e794323b453885f5181f1b624d0b"));
    QCOMPARE(first->sha1, QStringLiteral("f7c3bc1d808e04732adf679965ccc34ca7ae3441"));
    QCOMPARE(first->crc32, QStringLiteral("cbf43926"));
    QCOMPARE(first->size, qint64{9});
    QCOMPARE(first->format, QStringLiteral("tap"));
    // The demo mark comes from "(demo)" in the name of the zip, as the entry's own name has none.
    QCOMPARE(first->is_demo, 1);

    GameFile* second = release->files[1];
    QCOMPARE(second->wos_name, QStringLiteral("Robin (128K).Z80"));
    QCOMPARE(second->wos_path, zip_path);
    QCOMPARE(second->wos_zipped_name, QStringLiteral("Robin (demo).zip"));
    // The leading zeros matter: the checksum is kept as eight hex digits, and an unpadded number
    // would give 5b26c4.
    QCOMPARE(second->crc32, QStringLiteral("005b26c4"));
    QCOMPARE(second->size, qint64{5});
    // The format follows the entry's extension in lower case, not the tap claimed by the record
    // the zip came from. Likewise the machine type is read from "(128K)" in the entry name.
    QCOMPARE(second->format, QStringLiteral("z80"));
    QCOMPARE(second->machine_type, QStringLiteral("128K"));
    // The extra record is made by getInfoFromLocalFiles itself, so its links and its arena have to
    // match those of the first file.
    QCOMPARE(second->game, game);
    QCOMPARE(second->release, release);
    QCOMPARE(&second->arena(), &arena);

    // Read while the working folder is still in force, so the absolute paths built here equal
    // those in the messages.
    const QDir cwd = QDir::current();
    QVERIFY(console.contains(QString(cwd.absoluteFilePath("ftp" + missing_path) +
                                     " does not exist. Cannot get MD5 hashes.")));
    QVERIFY(console.contains(QString("Bad zip file: " + cwd.absoluteFilePath("ftp" + bad_path))));
    // A mismatch is only reported: the Z80 file stays in the release, as checked above.
    QVERIFY(console.contains(QString("FORMAT MISMATCH: " + zip_path + " Robin (128K).Z80")));
  }
};

// Supplies a main that creates no application object, so code tested here must not depend on one.
// The moc output included next has to follow the class, because the class is declared in a source
// file and not in a header.
QTEST_APPLESS_MAIN(TestGameRelease)
#include "test_game_release.moc"
