/*
 * Checks how a GameFile reads its attributes out of TOSEC-style file names and how it tidies
 * flags, notes, publishers and descriptions. One large table sends whole names through the
 * GameFile constructor and compares the parsed values, while most other tests call a single setter
 * on a record prepared by hand. Records come from a RecordArena local to the test function, so no
 * row sees the records of another. Where a setter works on the game or the release, the release is
 * added to the game first and the file after it, and only then is the setter called.
 */
#include <QtTest>

#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"

using tw::Game;
using tw::GameFile;
using tw::GameRelease;
using tw::RecordArena;

namespace {

// Everything the parser fills, as text, so that one table row can state the
// values it expects and every other value is checked against its default.
QVariantMap describe(const GameFile& file) {
  // The keys have to match those of defaults(), because parsesNames() looks values up by key and a
  // missing one would read as empty text. The game and release pointers are used unchecked, so the
  // caller must make sure that they are set.
  return {
      {QStringLiteral("title"), file.game->name},
      {QStringLiteral("year"), file.game->getYear()},
      {QStringLiteral("release_year"), file.release->getYear()},
      {QStringLiteral("release_date"), file.release_date},
      {QStringLiteral("publisher"), file.game->publisher},
      {QStringLiteral("machine_type"), file.machine_type},
      {QStringLiteral("country"), file.release->country},
      {QStringLiteral("language"), file.language},
      {QStringLiteral("part"), file.part},
      {QStringLiteral("side"), file.side},
      {QStringLiteral("mod_flags"), file.mod_flags},
      {QStringLiteral("notes"), file.notes},
      {QStringLiteral("is_demo"), file.is_demo},
      {QStringLiteral("x_rated"), file.game->x_rated},
      {QStringLiteral("content_desc"), file.content_desc},
  };
}

// Holds what is expected of a record when the name says nothing about a value. The years are 19xx
// because describe() asks getYear(); the raw year field is empty in that case, as the "no date"
// row of releaseDate_data() shows.
QVariantMap defaults() {
  return {
      {QStringLiteral("title"), QString()},
      {QStringLiteral("year"), QStringLiteral("19xx")},
      {QStringLiteral("release_year"), QStringLiteral("19xx")},
      {QStringLiteral("release_date"), QString()},
      {QStringLiteral("publisher"), QString()},
      {QStringLiteral("machine_type"), QString()},
      {QStringLiteral("country"), QString()},
      {QStringLiteral("language"), QString()},
      {QStringLiteral("part"), 0},
      {QStringLiteral("side"), 0},
      {QStringLiteral("mod_flags"), QString()},
      {QStringLiteral("notes"), QString()},
      {QStringLiteral("is_demo"), 0},
      {QStringLiteral("x_rated"), false},
      {QStringLiteral("content_desc"), QString()},
  };
}

using Expected = QVariantMap;

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without that ending. A test with a table is called once per row and
// builds its records anew each time.
class TestTosecNames : public QObject {
  Q_OBJECT
 private slots:
  void parsesNames_data();
  void parsesNames();
  void parsedFileIsLinkedToItsOwnGameAndRelease();
  void genreComesFromFolderNames();
  void readsAttributesOnceMoreForTosecSource();

  void machineType_data();
  void machineType();
  void partAndSide_data();
  void partAndSide();
  void languageAndCountry_data();
  void languageAndCountry();
  void releaseDate_data();
  void releaseDate();

  void isModFlag_data();
  void isModFlag();
  void mergesModFlags_data();
  void mergesModFlags();
  void sortsModFlags_data();
  void sortsModFlags();
  void addsNotes_data();
  void addsNotes();
  void sortsNotes_data();
  void sortsNotes();

  void languageFromWosName_data();
  void languageFromWosName();
  void contentDescription_data();
  void contentDescription();
  void contentDescriptionOnlyForCatalogueGames();
  void reRelease();
  void akaNotes();
  void removesFirstAka();
  void sortsPublishers_data();
  void sortsPublishers();
};

// A row lists only the values that differ from defaults(), yet parsesNames() checks the others
// too. A row without "notes", for example, also claims that no bracket of the name ended up in the
// notes.
void TestTosecNames::parsesNames_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<Expected>("expected");

  // The literals are UTF-8 and some hold Cyrillic or Gothic letters, so they must not be converted
  // as Latin-1.
  const auto tap = [](const char* name) -> QString {
    return QString::fromUtf8(name) + QStringLiteral(".tap");
  };

  QTest::newRow("plain") << tap("Robin of the Wood (1985)(Odin Computer Graphics)")
                         << Expected{{"title", "Robin of the Wood"},
                                     {"year", "1985"},
                                     {"release_year", "1985"},
                                     {"publisher", "Odin Computer Graphics"}};
  // The group (demo) only sets is_demo and does not take the place of the date, so (1992) is still
  // read as the year. The machine text 48-128K is written out as 48K-128K.
  QTest::newRow("demo, flags, machine")
      << QStringLiteral("Snare (demo) (1992)(Beyond Belief - Sinclair User)[cr][48-128K].tzx")
      << Expected{{"title", "Snare"},
                  {"year", "1992"},
                  {"release_year", "1992"},
                  {"publisher", "Beyond Belief - Sinclair User"},
                  {"machine_type", "48K-128K"},
                  {"mod_flags", "[cr]"},
                  {"is_demo", 1}};
  // One group fills two values: part 1 and side 1, with the total of 2 ignored. A square bracket
  // that is neither a flag nor a machine becomes a note.
  QTest::newRow("media and a free note")
      << QStringLiteral("Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 Side A)[Spy Hunter].tzx")
      << Expected{{"title", "Coin-Op Hits"}, {"year", "1990"}, {"release_year", "1990"},
                  {"publisher", "US Gold"},  {"part", 1},      {"side", 1},
                  {"notes", "[Spy Hunter]"}};
  // release_date is filled only when more than the year is known; the plain (1985) above leaves it
  // empty.
  QTest::newRow("year and month") << tap("Game (1987-03)(Pub)")
                                  << Expected{{"title", "Game"},
                                              {"year", "1987"},
                                              {"release_year", "1987"},
                                              {"release_date", "1987-03"},
                                              {"publisher", "Pub"}};
  // An x in place of a digit is accepted and kept as written, so 2x is not rounded to a day.
  QTest::newRow("full date with unknown day digit") << tap("Game (1987-03-2x)(Pub)")
                                                    << Expected{{"title", "Game"},
                                                                {"year", "1987"},
                                                                {"release_year", "1987"},
                                                                {"release_date", "1987-03-2x"},
                                                                {"publisher", "Pub"}};
  // The unknown year equals the default, which is why release_year need not be listed here.
  QTest::newRow("unknown year") << tap("Game (19xx)(Pub)")
                                << Expected{
                                       {"title", "Game"}, {"year", "19xx"}, {"publisher", "Pub"}};
  // The first group is the place of the date even when it holds none, so "unreleased" becomes
  // neither publisher nor note and Pub remains the publisher.
  QTest::newRow("first group without date")
      << tap("Game (unreleased)(Pub)") << Expected{{"title", "Game"}, {"publisher", "Pub"}};
  // Unlike the exact (demo), this group sets is_demo and also takes the place of the date. The
  // second group, 1990, is then read as the publisher, the year stays unknown, and Pub in third
  // place fits no attribute.
  QTest::newRow("demo variant counts as a group")
      << tap("Game (demo-playable)(1990)(Pub)")
      << Expected{{"title", "Game"}, {"publisher", "1990"}, {"is_demo", 1}};
  // Even without any group the constructor has to create a game and a release, which parsesNames()
  // checks before it looks at the values.
  QTest::newRow("title only") << tap("Game") << Expected{{"title", "Game"}};
  // The version moves from the title to content_desc together with its leading blank. The blank
  // matters: setContentDesc() clears a description that lacks it, as contentDescription_data()
  // shows.
  QTest::newRow("version") << tap("Tool v1.2 (1986)(Pub)")
                           << Expected{{"title", "Tool"},
                                       {"year", "1986"},
                                       {"release_year", "1986"},
                                       {"publisher", "Pub"},
                                       {"content_desc", " v1.2"}};
  QTest::newRow("upper-case V is no version") << tap("Tool V1.2 (1986)(Pub)")
                                              << Expected{{"title", "Tool V1.2"},
                                                          {"year", "1986"},
                                                          {"release_year", "1986"},
                                                          {"publisher", "Pub"}};
  // The v follows an underscore and letters follow the digit, so nothing is cut off and the title
  // stays whole.
  QTest::newRow("v and a digit inside a word are no version")
      << tap("TK90X_v3CA") << Expected{{"title", "TK90X_v3CA"}};
  // The machine is looked for in the title as well, but the word that gave it away stays in the
  // title.
  QTest::newRow("machine in title") << tap("Timex Tetris (1984)(Pub)")
                                    << Expected{{"title", "Timex Tetris"},
                                                {"year", "1984"},
                                                {"release_year", "1984"},
                                                {"publisher", "Pub"},
                                                {"machine_type", "TC2048-TS2068"}};
  QTest::newRow("128K in title") << tap("Demo 128K (1988)(Pub)")
                                 << Expected{{"title", "Demo 128K"},
                                             {"year", "1988"},
                                             {"release_year", "1988"},
                                             {"publisher", "Pub"},
                                             {"machine_type", "128K"}};
  // The extension alone decides here; the same name ending in .tap leaves the machine type empty.
  QTest::newRow("disk image is +3") << QStringLiteral("Game (1987)(Pub).dsk")
                                    << Expected{{"title", "Game"},
                                                {"year", "1987"},
                                                {"release_year", "1987"},
                                                {"publisher", "Pub"},
                                                {"machine_type", "+3"}};
  // Capitals mean a country and small letters a language. The explicit (en) wins over the language
  // that a country brings along, which the next row shows for DE.
  QTest::newRow("country and language")
      << tap("Game (1987)(Pub)(ES)(en)")
      << Expected{{"title", "Game"},    {"year", "1987"},  {"release_year", "1987"},
                  {"publisher", "Pub"}, {"country", "ES"}, {"language", "en"}};
  QTest::newRow("country alone") << tap("Game (1987)(Pub)(DE)")
                                 << Expected{{"title", "Game"},        {"year", "1987"},
                                             {"release_year", "1987"}, {"publisher", "Pub"},
                                             {"country", "DE"},        {"language", "de"}};
  // Lower-casing the country code would give gb, so the language has to come from a mapping.
  QTest::newRow("GB speaks en") << tap("Game (1987)(Pub)(GB)")
                                << Expected{{"title", "Game"},        {"year", "1987"},
                                            {"release_year", "1987"}, {"publisher", "Pub"},
                                            {"country", "GB"},        {"language", "en"}};
  // PD consists of two capitals like a country code and has to be left out by name, or it would
  // fill both the country and the language.
  QTest::newRow("copyright status is no country")
      << tap("Game (1987)(Pub)(PD)")
      << Expected{
             {"title", "Game"}, {"year", "1987"}, {"release_year", "1987"}, {"publisher", "Pub"}};
  // Neither all capitals nor all small letters: such a group is no country and no language, and it
  // does not become a note either.
  QTest::newRow("mixed case group ignored")
      << tap("Game (1987)(Pub)(Es)")
      << Expected{
             {"title", "Game"}, {"year", "1987"}, {"release_year", "1987"}, {"publisher", "Pub"}};
  // M3 has the length of a country code but holds a digit; it goes to the language and leaves the
  // country empty.
  QTest::newRow("multilingual and paired languages") << tap("Game (1987)(Pub)(M3)")
                                                     << Expected{{"title", "Game"},
                                                                 {"year", "1987"},
                                                                 {"release_year", "1987"},
                                                                 {"publisher", "Pub"},
                                                                 {"language", "M3"}};
  QTest::newRow("language pair") << tap("Game (1987)(Pub)(en-de)")
                                 << Expected{{"title", "Game"},
                                             {"year", "1987"},
                                             {"release_year", "1987"},
                                             {"publisher", "Pub"},
                                             {"language", "en-de"}};
  // Flags for alternate dumps are recognised and thrown away; they may reach neither mod_flags nor
  // notes.
  QTest::newRow("alternate flags dropped")
      << tap("Game (1987)(Pub)[a][a2][a12]")
      << Expected{
             {"title", "Game"}, {"year", "1987"}, {"release_year", "1987"}, {"publisher", "Pub"}};
  // [cr Team] says all that [cr] says, so the shorter flag disappears. mergesModFlags_data()
  // covers the merging rules one by one.
  QTest::newRow("detailed flag replaces plain") << tap("Game (1987)(Pub)[cr][cr Team]")
                                                << Expected{{"title", "Game"},
                                                            {"year", "1987"},
                                                            {"release_year", "1987"},
                                                            {"publisher", "Pub"},
                                                            {"mod_flags", "[cr Team]"}};
  // A flag of one letter is not replaced by its longer form, so [h] and [h Team] stand side by
  // side.
  QTest::newRow("single-letter flag kept") << tap("Game (1987)(Pub)[h][h Team][t +2]")
                                           << Expected{{"title", "Game"},
                                                       {"year", "1987"},
                                                       {"release_year", "1987"},
                                                       {"publisher", "Pub"},
                                                       {"mod_flags", "[h][h Team][t +2]"}};
  // These four brackets are recognised and kept out of the notes. The last one also leaves the
  // machine type empty, although it holds the number 48.
  QTest::newRow("special notes are no notes")
      << tap("Game (1987)(Pub)[aka Other][re-release][ZXDB=0001234][48 only]")
      << Expected{
             {"title", "Game"}, {"year", "1987"}, {"release_year", "1987"}, {"publisher", "Pub"}};
  QTest::newRow("adult") << tap("Game (1987)(Pub)[adult]")
                         << Expected{{"title", "Game"},
                                     {"year", "1987"},
                                     {"release_year", "1987"},
                                     {"publisher", "Pub"},
                                     {"x_rated", true}};
  // Side numbers run on across the media: side 3 is the first side of the second one, hence part 2
  // and side 1.
  QTest::newRow("side 3") << tap("Game (1987)(Pub)(Side 3)")
                          << Expected{
                                 {"title", "Game"},    {"year", "1987"}, {"release_year", "1987"},
                                 {"publisher", "Pub"}, {"part", 2},      {"side", 1}};
  // The bracket is turned into the machine type, written with a K, and leaves no note behind.
  QTest::newRow("pentagon") << QStringLiteral("Game (1997)(Pub)[Pentagon 128].trd")
                            << Expected{{"title", "Game"},
                                        {"year", "1997"},
                                        {"release_year", "1997"},
                                        {"publisher", "Pub"},
                                        {"machine_type", "Pentagon 128K"}};
  // [16K] sets the machine type, while [1234] changes nothing; neither of them becomes a note.
  QTest::newRow("memory groups") << tap("Game (1983)(Pub)[16K][1234]")
                                 << Expected{{"title", "Game"},
                                             {"year", "1983"},
                                             {"release_year", "1983"},
                                             {"publisher", "Pub"},
                                             {"machine_type", "16K"}};
  // A bracket that repeats the machine type adds no information and is dropped, while [Music] is
  // kept.
  QTest::newRow("note holding the machine")
      << tap("Game (1987)(Pub)(128K)[128K only][Music]")
      << Expected{{"title", "Game"},    {"year", "1987"},         {"release_year", "1987"},
                  {"publisher", "Pub"}, {"machine_type", "128K"}, {"notes", "[Music]"}};
  QTest::newRow("repeated note once") << tap("Game (1987)(Pub)[Music][Music]")
                                      << Expected{{"title", "Game"},
                                                  {"year", "1987"},
                                                  {"release_year", "1987"},
                                                  {"publisher", "Pub"},
                                                  {"notes", "[Music]"}};
  // The values have to be the same as for a name that ends in .tap alone, so the outer .zip must
  // not disturb the parsing.
  QTest::newRow("zipped") << QStringLiteral("Game (1987)(Pub).tap.zip")
                          << Expected{{"title", "Game"},
                                      {"year", "1987"},
                                      {"release_year", "1987"},
                                      {"publisher", "Pub"}};
  // Some publishers are stored under a shorter form. Others, such as Odin Computer Graphics in the
  // first row, pass through unchanged.
  QTest::newRow("publisher normalised")
      << tap("Game (1987)(Ocean Software)")
      << Expected{
             {"title", "Game"}, {"year", "1987"}, {"release_year", "1987"}, {"publisher", "Ocean"}};
  // Cyrillic text must survive as it is. The letter й can be split into a base letter and a mark
  // just like é, so the removal of accents tested in the next row must not touch it.
  QTest::newRow("Cyrillic") << tap("Летающий Шар (1995)(Студия Ракета)(RU)[Музыка]")
                            << Expected{{"title", QString::fromUtf8("Летающий Шар")},
                                        {"year", "1995"},
                                        {"release_year", "1995"},
                                        {"publisher", QString::fromUtf8("Студия Ракета")},
                                        {"country", "RU"},
                                        {"language", "ru"},
                                        {"notes", QString::fromUtf8("[Музыка]")}};
  // Only the title loses its accents; the publisher keeps the É. The version is cut off here as
  // well, and its blank goes with it.
  QTest::newRow("accented Latin") << tap("Café Olé v2 (1988)(Éditions Fil)(FR)")
                                  << Expected{{"title", "Cafe Ole"},
                                              {"year", "1988"},
                                              {"release_year", "1988"},
                                              {"publisher", QString::fromUtf8("Éditions Fil")},
                                              {"country", "FR"},
                                              {"language", "fr"},
                                              {"content_desc", " v2"}};
  // Each of these letters takes two UTF-16 units in a QString. Code that cuts or filters single
  // units could tear a letter apart in the title, the publisher or the note.
  QTest::newRow("outside the BMP") << tap("𐌲𐌰𐌼𐌰 𐌰𐌹𐌽𐍃 (1990)(𐍅𐌰𐌿𐍂𐌺𐌾𐌰)[𐌽𐌰𐌿𐍄𐌴]")
                                   << Expected{{"title", QString::fromUtf8("𐌲𐌰𐌼𐌰 𐌰𐌹𐌽𐍃")},
                                               {"year", "1990"},
                                               {"release_year", "1990"},
                                               {"publisher", QString::fromUtf8("𐍅𐌰𐌿𐍂𐌺𐌾𐌰")},
                                               {"notes", QString::fromUtf8("[𐌽𐌰𐌿𐍄𐌴]")}};
}

// Lays the values of the row over defaults() and compares the outcome with the whole record, so
// that a value set by mistake is noticed as well as a missing one.
void TestTosecNames::parsesNames() {
  QFETCH(QString, name);
  QFETCH(Expected, expected);
  RecordArena arena;
  // The folder in front must not reach the title or any other value that is compared.
  GameFile* file = arena.make<GameFile>(QStringLiteral("in/") + name);
  // QVERIFY leaves the function on failure, which protects describe() from null pointers.
  QVERIFY(file->game != nullptr);
  QVERIFY(file->release != nullptr);

  QVariantMap wanted = defaults();
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    // A key mistyped in the table stops the test here and is named; otherwise it would be inserted
    // as a new entry that no attribute matches.
    QVERIFY2(wanted.contains(it.key()), qPrintable(it.key()));
    wanted.insert(it.key(), it.value());
  }
  const QVariantMap actual = describe(*file);
  for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
    const QString message =
        QStringLiteral("%1: got '%2', want '%3'")
            .arg(it.key(), actual.value(it.key()).toString(), it.value().toString());
    // Comparing as text makes the type of the member irrelevant: the literal "1985" and a QString,
    // or 1 and any integer type, are equal when they print alike. Null and empty strings count as
    // the same.
    QVERIFY2(actual.value(it.key()).toString() == it.value().toString(), qPrintable(message));
  }
}

// A file built from a path alone creates its own game with exactly one release. The links have to
// agree in both directions: file to release, game to release, and release back to the file.
void TestTosecNames::parsedFileIsLinkedToItsOwnGameAndRelease() {
  RecordArena arena;
  const QString path = QStringLiteral("in/Robin of the Wood (1985)(Odin Computer Graphics).tap");
  GameFile* file = arena.make<GameFile>(path);
  QCOMPARE(file->path, path);
  // Without a source argument the path goes into both fields; the "tosec" source fills only
  // tosec_path, as readsAttributesOnceMoreForTosecSource() shows.
  QCOMPARE(file->tosec_path, path);
  QCOMPARE(file->format, QStringLiteral("tap"));
  // An id of 0 sets this game apart from the ones that other tests create with an id such as 42,
  // and setContentDesc() depends on the difference.
  QCOMPARE(file->game->zxdb_id, 0);
  QCOMPARE(int(file->game->releases.size()), 1);
  QCOMPARE(file->release, file->game->releases.front());
  QCOMPARE(file->release->release_seq, 0);
  QCOMPARE(file->release_seq, 0);
  QCOMPARE(int(file->release->files.size()), 1);
  QCOMPARE(file->release->files.front(), file);
  QCOMPARE(file->notes, QString());  // the title of its own release needs no aka note
}

// The genre is put together from the folders between the system folder and the file:
// "Compilations" turns into the singular, " - " joins it to "Games", and the bracketed format
// folder [TZX] is left out.
void TestTosecNames::genreComesFromFolderNames() {
  RecordArena arena;
  GameFile* file = arena.make<GameFile>(
      QStringLiteral("Sinclair ZX Spectrum/Compilations/Games/[TZX]/"
                     "Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 Side A)[Spy Hunter].tzx"));
  QCOMPARE(file->game->genre, QStringLiteral("Compilation - Games"));
  QCOMPARE(file->game->name, QStringLiteral("Coin-Op Hits"));
}

// However often the constructor goes over the name, each flag and note may appear only once: a
// second reading must leave [cr] and not make it [cr][cr].
void TestTosecNames::readsAttributesOnceMoreForTosecSource() {
  RecordArena arena;
  // Backslashes have to work as folder separators, and the [TAP] of the folder must not be taken
  // for a note or a flag of the file.
  const QString path = QStringLiteral("Games\\[TAP]\\Game (1987)(Pub)(DE)[cr][Music].tap");
  // No game and no release are passed in, so the constructor has to create them from the name here
  // too.
  GameFile* file = arena.make<GameFile>(path, 0, nullptr, nullptr, QStringLiteral("tosec"));
  QCOMPARE(file->tosec_path, path);
  QCOMPARE(file->path, QString());
  QCOMPARE(file->game->name, QStringLiteral("Game"));
  QCOMPARE(file->mod_flags, QStringLiteral("[cr]"));
  QCOMPARE(file->notes, QStringLiteral("[Music]"));
  QCOMPARE(file->language, QStringLiteral("de"));
}

// Several types can fit one text, so rows with two hints pin down which one wins. The format
// column matters as well, because it can decide the type or change it.
void TestTosecNames::machineType_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("format");
  QTest::addColumn<QString>("expected");
  // The record starts with the machine type "Old", which stays when no row fits.
  QTest::newRow("empty text") << QString() << QStringLiteral("dsk") << QStringLiteral("Old");
  QTest::newRow("nothing fits") << QStringLiteral("Game (1985)(Pub)") << QStringLiteral("tap")
                                << QStringLiteral("Old");
  QTest::newRow("pentagon 128") << QStringLiteral("Game (Pentagon 128)") << QString()
                                << QStringLiteral("Pentagon 128K");
  // Right after an opening bracket the word alone is enough, without the 128.
  QTest::newRow("(pentagon") << QStringLiteral("Game (Pentagon)") << QString()
                             << QStringLiteral("Pentagon 128K");
  // Pentagon is preferred to Timex although Timex comes first in the text, and 1024 still leads to
  // the 128K type.
  QTest::newRow("pentagon before timex")
      << QStringLiteral("Timex [Pentagon 1024]") << QString() << QStringLiteral("Pentagon 128K");
  QTest::newRow("timex") << QStringLiteral("Game (Timex)") << QStringLiteral("tap")
                         << QStringLiteral("TC2048-TS2068");
  // The format dck makes the pair start with TC2068; the rows around it, without that format,
  // expect TC2048.
  QTest::newRow("ts2068 cartridge") << QStringLiteral("Game (TS2068)") << QStringLiteral("dck")
                                    << QStringLiteral("TC2068-TS2068");
  QTest::newRow("tc2048") << QStringLiteral("Game (TC2048)") << QString()
                          << QStringLiteral("TC2048-TS2068");
  // The text also contains +2A and +2, so the longest form has to be tried first. With the order
  // reversed this row would end as +2 or +2A.
  QTest::newRow("+2a-+3") << QStringLiteral("Game (+2A-+3)") << QString()
                          << QStringLiteral("+2A-+3");
  QTest::newRow("+2a") << QStringLiteral("Game [+2a]") << QString() << QStringLiteral("+2A");
  QTest::newRow("+2") << QStringLiteral("Game (+2)") << QString() << QStringLiteral("+2");
  QTest::newRow("+3") << QStringLiteral("Game [+3]") << QString() << QStringLiteral("+3");
  // Nothing in the text names a machine, so the format decides and replaces "Old".
  QTest::newRow("dsk format") << QStringLiteral("Game (1987)") << QStringLiteral("dsk")
                              << QStringLiteral("+3");
  // What the text says goes before the format: dsk alone would mean +3.
  QTest::newRow("+2 wins over dsk")
      << QStringLiteral("Game (+2)") << QStringLiteral("dsk") << QStringLiteral("+2");
  // 128K is part of this text too, so the pair must be tested before the single type.
  QTest::newRow("48 and 128k") << QStringLiteral("Game [48-128K]") << QString()
                               << QStringLiteral("48K-128K");
  QTest::newRow("128k") << QStringLiteral("Game (128K)") << QString() << QStringLiteral("128K");
  // Memory sizes are recognised without brackets, and in small letters too, as the 16k row shows.
  QTest::newRow("48k") << QStringLiteral("48K") << QString() << QStringLiteral("48K");
  QTest::newRow("16k") << QStringLiteral("16k") << QString() << QStringLiteral("16K");
  QTest::newRow("zx-uno") << QStringLiteral("Game (ZX-Uno)") << QString()
                          << QStringLiteral("ZX-UNO");
  QTest::newRow("zxuno") << QStringLiteral("ZXUno Demo") << QString() << QStringLiteral("ZX-UNO");
  QTest::newRow("vega") << QStringLiteral("Game (Vega)") << QString() << QStringLiteral("Vega");
  // Without the bracket this is an ordinary title word, so the old type has to stay.
  QTest::newRow("vega needs brackets")
      << QStringLiteral("Vega Strike") << QString() << QStringLiteral("Old");
  QTest::newRow("next") << QStringLiteral("Game (Next)") << QString() << QStringLiteral("Next");
  // More words may follow ATM inside the bracket; the stored type is the short name.
  QTest::newRow("atm") << QStringLiteral("Game (ATM Turbo)") << QString() << QStringLiteral("ATM");
}

// The record is built without a path, so the constructor has no name to read and format has to be
// set by hand before the call.
void TestTosecNames::machineType() {
  QFETCH(QString, text);
  QFETCH(QString, format);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  file->format = format;
  // A value other than empty shows whether setMachineType() left the field alone or cleared it.
  file->machine_type = QStringLiteral("Old");
  file->setMachineType(text);
  QCOMPARE(file->machine_type, expected);
}

// The operation column selects the setter. setPart() also picks up a side from the same text, and
// setSide() also changes the part when the side number goes beyond 2.
void TestTosecNames::partAndSide_data() {
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("part");
  QTest::addColumn<int>("side");
  // The record starts with part 9 and no side.
  QTest::newRow("tape of with side") << "part"
                                     << "Tape 1 of 2 Side A" << 1 << tw::SIDE_A;
  // A hyphen separates the word from its number just as a blank does.
  QTest::newRow("disk with hyphen") << "part"
                                    << "Disk-2" << 2 << 0;
  // Both digits of 12 are read, and the total of 14 is ignored.
  QTest::newRow("part two digits") << "part"
                                   << "Part 12 of 14" << 12 << 0;
  // Two words carry a number here: part becomes 3 from the disk, not 1.
  QTest::newRow("later word wins") << "part"
                                   << "Part 1 Disk 3" << 3 << 0;
  // No number follows "Disk", so the part keeps its 9, yet the side is still read.
  QTest::newRow("word without number") << "part"
                                       << "Disk Side B" << 9 << tw::SIDE_B;
  QTest::newRow("no word") << "part"
                           << "Bonus" << 9 << 0;
  QTest::newRow("side b") << "side"
                          << "Side B" << 9 << tw::SIDE_B;
  // Numbers 1 and 2 stand for the sides A and B of the current medium and leave the part alone.
  QTest::newRow("side 1") << "side"
                          << "side 1" << 9 << tw::SIDE_A;
  QTest::newRow("side 2") << "side"
                          << "Side 2" << 9 << tw::SIDE_B;
  // From 3 on, the number gives the part too: half of the number, rounded up. Side 3 is part 2 and
  // side 5 is part 3; odd numbers are side A, even ones side B.
  QTest::newRow("side 3") << "side"
                          << "Side 3" << 2 << tw::SIDE_A;
  QTest::newRow("side 4") << "side"
                          << "Side 4" << 2 << tw::SIDE_B;
  QTest::newRow("side 5") << "side"
                          << "Side 5" << 3 << tw::SIDE_A;
  QTest::newRow("side 6") << "side"
                          << "Side 6" << 3 << tw::SIDE_B;
  // Above 6 the number is not accepted, so part and side both keep their values.
  QTest::newRow("side 7") << "side"
                          << "Side 7" << 9 << 0;
}

void TestTosecNames::partAndSide() {
  QFETCH(QString, operation);
  QFETCH(QString, text);
  QFETCH(int, part);
  QFETCH(int, side);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  // No text in the table leads to part 9, so a 9 in the expected column means that the setter did
  // not touch it.
  file->part = 9;
  if (operation == QStringLiteral("part")) {
    file->setPart(text);
  } else {
    file->setSide(text);
  }
  QCOMPARE(file->part, part);
  QCOMPARE(file->side, side);
}

// Language rows must leave the country at ZZ, while a valid country changes the language along
// with it.
void TestTosecNames::languageAndCountry_data() {
  QTest::addColumn<QString>("operation");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("country");
  QTest::addColumn<QString>("language");
  // The record starts with language "xx" and release country "ZZ".
  QTest::newRow("language of 2") << "language"
                                 << "de"
                                 << "ZZ"
                                 << "de";
  // Only the lengths 2 and 5 are accepted, for one code or a pair; the next two rows show that 3
  // and 1 leave "xx" in place.
  QTest::newRow("language of 5") << "language"
                                 << "en-de"
                                 << "ZZ"
                                 << "en-de";
  QTest::newRow("language of 3") << "language"
                                 << "eng"
                                 << "ZZ"
                                 << "xx";
  QTest::newRow("language of 1") << "language"
                                 << "e"
                                 << "ZZ"
                                 << "xx";
  // A country may arrive in small letters and is stored in capitals.
  QTest::newRow("country in table") << "country"
                                    << "us"
                                    << "US"
                                    << "en";
  // Here the country and the language have different codes; plain lower-casing would give cz.
  QTest::newRow("Czech") << "country"
                         << "CZ"
                         << "CZ"
                         << "cs";
  // For this row and the next two, lower-casing would name another language altogether: in ISO
  // 639-1, si is Sinhala, br is Breton and ar is Arabic.
  QTest::newRow("Slovenia") << "country"
                            << "SI"
                            << "SI"
                            << "sl";
  QTest::newRow("Brazil") << "country"
                          << "BR"
                          << "BR"
                          << "pt";
  QTest::newRow("Argentina") << "country"
                             << "AR"
                             << "AR"
                             << "es";
  QTest::newRow("Australia") << "country"
                             << "AU"
                             << "AU"
                             << "en";
  // Without an entry in the table the country code in small letters serves as the language.
  QTest::newRow("country not in table") << "country"
                                        << "PL"
                                        << "PL"
                                        << "pl";
  // A code of the wrong length is ignored completely, so the language does not change either.
  QTest::newRow("country of 3") << "country"
                                << "GBR"
                                << "ZZ"
                                << "xx";
}

// The country is stored in the release and the language in the file, so both records are needed
// and both are compared.
void TestTosecNames::languageAndCountry() {
  QFETCH(QString, operation);
  QFETCH(QString, text);
  QFETCH(QString, country);
  QFETCH(QString, language);
  RecordArena arena;
  Game* game = arena.make<Game>(QStringLiteral("Game"), 1);
  // The fourth argument is the country, the value that setCountry() is expected to replace.
  GameRelease* release =
      arena.make<GameRelease>(0, QString(), QString(), QStringLiteral("ZZ"), game);
  game->addRelease(release);
  GameFile* file = arena.make<GameFile>();
  // Called after addRelease(), because the setter reaches the country through the release that the
  // file is linked to.
  game->addFile(file);
  file->language = QStringLiteral("xx");
  if (operation == QStringLiteral("language")) {
    file->setLanguage(text);
  } else {
    file->setCountry(text);
  }
  QCOMPARE(release->country, country);
  QCOMPARE(file->language, language);
}

// The date is searched for within the text and may be partly unknown. The empty strings in the
// table are expectations too: the year field has to stay empty, not 19xx, when no year is found.
void TestTosecNames::releaseDate_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("release_date");
  QTest::addColumn<QString>("year");
  // A year alone sets the two year fields but leaves release_date empty.
  QTest::newRow("year") << "1985"
                        << ""
                        << "1985";
  QTest::newRow("year and month") << "1985-11"
                                  << "1985-11"
                                  << "1985";
  QTest::newRow("full date") << "2003-01-31"
                             << "2003-01-31"
                             << "2003";
  // Unknown digits may stand in the year and in the month, and both are kept as written.
  QTest::newRow("unknown digits") << "198x-1x"
                                  << "198x-1x"
                                  << "198x";
  // Words before and after the date do no harm; only the date itself is stored.
  QTest::newRow("date inside text") << "released 1999-12 in Spain"
                                    << "1999-12"
                                    << "1999";
  QTest::newRow("no date") << "unreleased"
                           << ""
                           << "";
  // Four digits are not enough: the number has to begin like a year of a known century, so 1785 is
  // passed over.
  QTest::newRow("not a century") << "1785"
                                 << ""
                                 << "";
  // No month begins with 3, so the match ends after the year. The year 1985 is still taken, and
  // release_date stays empty.
  QTest::newRow("bad month digit") << "1985-31"
                                   << ""
                                   << "1985";
}

// One call writes to three records: the full date to the file, and the year to both the game and
// its release.
void TestTosecNames::releaseDate() {
  QFETCH(QString, text);
  QFETCH(QString, release_date);
  QFETCH(QString, year);
  RecordArena arena;
  Game* game = arena.make<Game>(QStringLiteral("Game"), 1);
  GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
  game->addRelease(release);
  GameFile* file = arena.make<GameFile>();
  game->addFile(file);
  file->setReleaseDate(text);
  QCOMPARE(file->release_date, release_date);
  QCOMPARE(game->year, year);
  QCOMPARE(release->year, year);
}

// A flag counts when the text ends after it or goes on with a blank or a digit, as in "cr", "cr
// Team" and "h2".
void TestTosecNames::isModFlag_data() {
  QTest::addColumn<QString>("content");
  QTest::addColumn<bool>("expected");
  QTest::newRow("cr") << "cr" << true;
  QTest::newRow("cr with group") << "cr Team" << true;
  QTest::newRow("numbered hack") << "h2" << true;
  QTest::newRow("trainer for machine") << "t +3" << true;
  QTest::newRow("translation") << "tr de" << true;
  QTest::newRow("bad dump") << "b" << true;
  QTest::newRow("every flag") << "v" << true;
  // The word begins with the flag h, but a letter follows it, so this is an ordinary note. "fix"
  // fails in the same way.
  QTest::newRow("word hack") << "hack" << false;
  QTest::newRow("word fix") << "fix" << false;
  // The mark for alternate dumps is not a modification flag, which fits the parser dropping [a]
  // from names.
  QTest::newRow("alternate") << "a" << false;
  QTest::newRow("empty") << "" << false;
  // A hyphen after the letter rules the flag out, whereas the blank in "t +3" does not.
  QTest::newRow("followed by hyphen") << "t-1" << false;
}

void TestTosecNames::isModFlag() {
  QFETCH(QString, content);
  QFETCH(bool, expected);
  RecordArena arena;
  // The content is passed without its brackets, unlike in addModFlag(), which takes them along.
  QCOMPARE(arena.make<GameFile>()->isModFlag(content), expected);
}

// The flags of a row are added from left to right, and the outcome depends on that order, as the
// last four rows show.
void TestTosecNames::mergesModFlags_data() {
  QTest::addColumn<QStringList>("flags");
  QTest::addColumn<QString>("expected");
  QTest::newRow("appended in order") << QStringList{"[t]", "[cr]"} << "[t][cr]";
  QTest::newRow("same flag once") << QStringList{"[cr]", "[cr]"} << "[cr]";
  QTest::newRow("detail replaces") << QStringList{"[cr]", "[cr Team]"} << "[cr Team]";
  // The longer flag takes over the position of the shorter one instead of going to the end, so [f]
  // stays last.
  QTest::newRow("detail replaces in place")
      << QStringList{"[t]", "[cr]", "[f]", "[cr Team]"} << "[t][cr Team][f]";
  // In this direction even a single letter gives way: the longer flag is already there, so [h]
  // adds nothing.
  QTest::newRow("less detail dropped") << QStringList{"[h Team]", "[h]"} << "[h Team]";
  // With the single letter first, both remain. Compare the row above, where the same two flags
  // arrive the other way round.
  QTest::newRow("single letter never replaced") << QStringList{"[h]", "[h Team]"} << "[h][h Team]";
  // The t is the beginning of "tr de" and is therefore treated as a shorter form of it.
  QTest::newRow("t beside tr dropped") << QStringList{"[tr de]", "[t]"} << "[tr de]";
  // The same pair in the other order keeps both, since a single letter is never replaced.
  QTest::newRow("tr beside t kept") << QStringList{"[t]", "[tr de]"} << "[t][tr de]";
}

void TestTosecNames::mergesModFlags() {
  QFETCH(QStringList, flags);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  for (const QString& flag : flags) file->addModFlag(flag);
  QCOMPARE(file->mod_flags, expected);
}

void TestTosecNames::sortsModFlags_data() {
  QTest::addColumn<QString>("flags");
  QTest::addColumn<QString>("expected");
  // By character code [b] would come first; the plain bad dump flag is moved behind all the
  // others.
  QTest::newRow("bad dump last") << "[t][b][cr]"
                                 << "[cr][t][b]";
  // The two [h] are not neighbours, yet only one remains after sorting.
  QTest::newRow("repeats go") << "[h][cr][h]"
                              << "[cr][h]";
  // Capitals sort before small letters, and the shorter text before the longer one. This order
  // needs a comparison without the brackets: a blank comes before ] in character code, so "[h
  // Team]" would otherwise precede "[h]".
  QTest::newRow("by character code") << "[h Team][h][H]"
                                     << "[H][h][h Team]";
  // Only the bare [b] is moved to the end; with text after it, the flag is sorted like the rest.
  QTest::newRow("bad dump with text stays in order") << "[t][b 1][a]"
                                                     << "[a][b 1][t]";
  QTest::newRow("empty") << ""
                         << "";
}

void TestTosecNames::sortsModFlags() {
  QFETCH(QString, flags);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  // The field is set directly, past the merging in addModFlag(), so that repeated flags can occur
  // at all.
  file->mod_flags = flags;
  file->sortModFlags();
  QCOMPARE(file->mod_flags, expected);
}

// Notes can be locked: a field beginning with NONE or ALT must come through unchanged, whatever is
// added.
void TestTosecNames::addsNotes_data() {
  QTest::addColumn<QString>("notes");
  QTest::addColumn<QString>("note");
  QTest::addColumn<QString>("expected");
  QTest::newRow("append") << "[Music]"
                          << "[Editor]"
                          << "[Music][Editor]";
  // A note that is already present is not added again, which lets callers repeat the call.
  QTest::newRow("already there") << "[Music][Editor]"
                                 << "[Editor]"
                                 << "[Music][Editor]";
  QTest::newRow("locked none") << "NONE"
                               << "[Editor]"
                               << "NONE";
  QTest::newRow("locked alt") << "ALT [Music]"
                              << "[Editor]"
                              << "ALT [Music]";
  // The lock applies only at the start of the field. Here a bracket comes first, so the text is an
  // ordinary note and the new one is appended.
  QTest::newRow("NONE inside is not locked") << "[NONE]"
                                             << "[Editor]"
                                             << "[NONE][Editor]";
}

void TestTosecNames::addsNotes() {
  QFETCH(QString, notes);
  QFETCH(QString, note);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  file->notes = notes;
  file->addNotes(note);
  QCOMPARE(file->notes, expected);
}

// Brackets are sorted by character code, with M before a before r in the first row, and repeats
// are removed. Locked fields are left as they stand.
void TestTosecNames::sortsNotes_data() {
  QTest::addColumn<QString>("notes");
  QTest::addColumn<QString>("expected");
  QTest::newRow("sorted, once each") << "[re-release][aka Zeta][Music][aka Zeta]"
                                     << "[Music][aka Zeta][re-release]";
  // The field is rebuilt from its brackets alone, so any text between them is lost.
  QTest::newRow("outside text dropped") << "stray[b]text[a]"
                                        << "[a][b]";
  QTest::newRow("NONE kept") << "NONE"
                             << "NONE";
  // The lock also prevents sorting; otherwise [a] would move before [z].
  QTest::newRow("ALT kept") << "ALT [z][a]"
                            << "ALT [z][a]";
  // Only the first three letters are looked at, so any text that begins with ALT counts as locked.
  QTest::newRow("ALT without blank kept") << "ALTERED[z][a]"
                                          << "ALTERED[z][a]";
}

void TestTosecNames::sortsNotes() {
  QFETCH(QString, notes);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  file->notes = notes;
  file->sortNotes();
  QCOMPARE(file->notes, expected);
}

// The language is recognised by its English name or its code, in capitals or small letters, but
// only inside round brackets.
void TestTosecNames::languageFromWosName_data() {
  QTest::addColumn<QString>("wos_name");
  QTest::addColumn<QString>("expected");
  QTest::newRow("english name") << "Game (Spanish).tap"
                                << "es";
  QTest::newRow("code") << "GAME(RU).TZX"
                        << "ru";
  // The result is the language code, as for the country CZ in languageAndCountry_data().
  QTest::newRow("Czech is cs, as in the catalogue") << "Game (Czech).tap"
                                                    << "cs";
  // The order of the list of languages decides, not the order in the name: German stands first
  // here, but English is found first.
  QTest::newRow("first in list order wins") << "Game (German)(English).tap"
                                            << "en";
  // The hyphen belongs to the name of one language and must not split it into two.
  QTest::newRow("hyphenated name") << "Game (Serbo-Croatian).tap"
                                   << "sh";
  QTest::newRow("none") << "Game (1985).tap"
                        << "xx";
  // The word stands in the title without brackets and says nothing about the language, so "xx"
  // stays.
  QTest::newRow("no brackets") << "Spanish Game.tap"
                               << "xx";
}

void TestTosecNames::languageFromWosName() {
  QFETCH(QString, wos_name);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  file->language = QStringLiteral("xx");
  // The setter takes no argument and reads this field, so it has to be filled before the call.
  file->wos_name = wos_name;
  file->setLanguageFromWosName();
  QCOMPARE(file->language, expected);
}

// content_desc and notes are the values before the call, expected and part the ones after it. The
// description is what stands between the title and the first group, together with its separator.
void TestTosecNames::contentDescription_data() {
  QTest::addColumn<QString>("file_name");
  QTest::addColumn<QString>("content_desc");
  QTest::addColumn<QString>("notes");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("part");
  // The game is "Foo" (catalogued) with the titles "Foo" and "Bar Quest".
  QTest::newRow("subtitle") << "Foo - The Return (1990)(Pub).tap"
                            << ""
                            << ""
                            << " - The Return" << 0;
  // A plus sign separates a description as well and stays in the result, like the hyphen in the
  // row before.
  QTest::newRow("plus") << "Foo + Editor (1990)(Pub).tap"
                        << ""
                        << ""
                        << " + Editor" << 0;
  // The hyphen is looked for first, so the result begins there and " + Editor" is lost.
  QTest::newRow("hyphen before plus") << "Foo + Editor - Extra (1990)(Pub).tap"
                                      << ""
                                      << ""
                                      << " - Extra" << 0;
  QTest::newRow("nothing") << "Foo (1990)(Pub).tap"
                           << ""
                           << ""
                           << "" << 0;
  // A description that begins with a blank is considered set, and the file name does not replace
  // it.
  QTest::newRow("kept description") << "Foo - Other (1990)(Pub).tap"
                                    << " v2"
                                    << ""
                                    << " v2" << 0;
  // Without the leading blank the old value is not accepted; the name offers no other, so the
  // field ends up empty.
  QTest::newRow("without leading space cleared") << "Foo (1990)(Pub).tap"
                                                 << "v2"
                                                 << ""
                                                 << "" << 0;
  // "Fo" is contained in the game name "Foo" and adds nothing to it, so no description is stored.
  QTest::newRow("part of the game name") << "Foo - Fo (1990)(Pub).tap"
                                         << ""
                                         << ""
                                         << "" << 0;
  // The text is another title of the same release and therefore does not describe the content.
  QTest::newRow("an alias") << "Foo - Bar Quest (1990)(Pub).tap"
                            << ""
                            << ""
                            << "" << 0;
  // Only the alias is taken out; the rest remains with its own separator.
  QTest::newRow("alias removed") << "Foo - Bar Quest - Level 2 (1990)(Pub).tap"
                                 << ""
                                 << ""
                                 << " - Level 2" << 0;
  // The word already occurs in a note, if only as part of "Music Disk", so it is not repeated
  // here.
  QTest::newRow("in the notes") << "Foo - Music (1990)(Pub).tap"
                                << ""
                                << "[Music Disk]"
                                << "" << 0;
  // An issue number is not kept as a description, and it does not set the part either.
  QTest::newRow("issue") << "Foo - Issue 5 (1990)(Pub).tap"
                         << ""
                         << ""
                         << "" << 0;
  // The number goes to the part field, which leaves nothing for the description.
  QTest::newRow("part alone") << "Foo - Part 2 (1990)(Pub).tap"
                              << ""
                              << ""
                              << "" << 2;
  // The part is cut off the end and stored as 3, while the subtitle before it remains.
  QTest::newRow("part after subtitle") << "Foo - Quest - Part 3 (1990)(Pub).tap"
                                       << ""
                                       << ""
                                       << " - Quest" << 3;
  // The number has to be written in digits; otherwise the text stays in the description and the
  // part remains 0.
  QTest::newRow("part without digit") << "Foo - Part Two (1990)(Pub).tap"
                                      << ""
                                      << ""
                                      << " - Part Two" << 0;
}

void TestTosecNames::contentDescription() {
  QFETCH(QString, file_name);
  QFETCH(QString, content_desc);
  QFETCH(QString, notes);
  QFETCH(QString, expected);
  QFETCH(int, part);
  RecordArena arena;
  // Any id other than 0 will do: it marks the game as one from the catalogue, without which
  // setContentDesc() does nothing.
  Game* game = arena.make<Game>(QStringLiteral("Foo"), 42);
  GameRelease* release =
      arena.make<GameRelease>(0, QStringLiteral("1990"), QStringLiteral("Pub"), QString(), game);
  // The alias must be known before the call, as the rows with "Bar Quest" rely on it.
  release->addAlias(QStringLiteral("Bar Quest"));
  game->addRelease(release);
  GameFile* file = arena.make<GameFile>();
  game->addFile(file);
  file->content_desc = content_desc;
  file->notes = notes;
  // The name is passed as an argument; the file itself was created without a path.
  file->setContentDesc(file_name);
  QCOMPARE(file->content_desc, expected);
  QCOMPARE(file->part, part);
}

// The file creates its own game, whose id is 0, so the description stays empty. For the catalogued
// game in contentDescription() the same name gives " - The Return".
void TestTosecNames::contentDescriptionOnlyForCatalogueGames() {
  RecordArena arena;
  GameFile* file = arena.make<GameFile>(QStringLiteral("Foo (1990)(Pub).tap"));
  file->setContentDesc(QStringLiteral("Foo - The Return (1990)(Pub).tap"));
  QCOMPARE(file->content_desc, QString());
}

// A later release gets the note only when its year repeats an earlier one. With 1985, 1985 and
// 1987, that is true of the second release alone.
void TestTosecNames::reRelease() {
  RecordArena arena;
  Game* game = arena.make<Game>(QStringLiteral("Game"), 7);
  const QStringList years = {QStringLiteral("1985"), QStringLiteral("1985"),
                             QStringLiteral("1987")};
  std::vector<GameFile*> files;
  for (int seq = 0; seq < years.size(); ++seq) {
    // The release has to be in the game before addFile() refers to it by its sequence number.
    game->addRelease(arena.make<GameRelease>(seq, years.at(seq), QString(), QString(), game));
    GameFile* file = arena.make<GameFile>();
    game->addFile(file, seq);
    files.push_back(file);
  }
  // Each file is treated twice to show that a repeated call does not add a second note.
  for (GameFile* file : files) {
    file->setReRelease();
    file->setReRelease();
  }
  QCOMPARE(files[0]->notes, QString());  // the first release is never a re-release
  QCOMPARE(files[1]->notes, QStringLiteral("[re-release]"));
  QCOMPARE(files[2]->notes, QString());
}

// Only one of the four aliases deserves a note. "Rocky 2" differs from the title just in how the
// number is written, "Rocky II Deluxe" contains the title, and the two forms of "Boxing Match"
// count as one, written with the article at the end.
void TestTosecNames::akaNotes() {
  RecordArena arena;
  Game* game = arena.make<Game>(QStringLiteral("Rocky II"), 7);
  GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
  release->addAliases({QStringLiteral("Rocky 2"), QStringLiteral("The Boxing Match"),
                       QStringLiteral("Boxing Match"), QStringLiteral("Rocky II Deluxe")});
  game->addRelease(release);
  GameFile* file = arena.make<GameFile>();
  game->addFile(file);
  file->setAka();
  QCOMPARE(file->notes, QStringLiteral("[aka Boxing Match, The]"));

  // A file that already has an aka note keeps it, even though "Other" is not among the aliases.
  file->notes = QStringLiteral("[aka Other]");
  file->setAka();
  QCOMPARE(file->notes, QStringLiteral("[aka Other]"));
}

// Each call removes one aka note, the first from the left, and leaves other notes alone. The third
// call finds none and must change nothing.
void TestTosecNames::removesFirstAka() {
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  file->notes = QStringLiteral("[Music][aka One][aka Two]");
  file->removeAka();
  QCOMPARE(file->notes, QStringLiteral("[Music][aka Two]"));
  file->removeAka();
  QCOMPARE(file->notes, QStringLiteral("[Music]"));
  file->removeAka();
  QCOMPARE(file->notes, QStringLiteral("[Music]"));
}

// The field can hold several publishers joined by " - ", which are sorted as whole pieces and
// joined again in the same way.
void TestTosecNames::sortsPublishers_data() {
  QTest::addColumn<QString>("publisher");
  QTest::addColumn<QString>("expected");
  // By character code the capitals would come first and "alpha" last; ignoring case puts it at the
  // front.
  QTest::newRow("without regard to case") << "Zeppelin - alpha - Beta"
                                          << "alpha - Beta - Zeppelin";
  QTest::newRow("single kept") << "Ocean"
                               << "Ocean";
  // Without regard to case A and a are equal, so the sort has to be stable to keep A before a.
  QTest::newRow("equal pieces keep order") << "b - A - a"
                                           << "A - a - b";
}

void TestTosecNames::sortsPublishers() {
  QFETCH(QString, publisher);
  QFETCH(QString, expected);
  RecordArena arena;
  Game* game = arena.make<Game>(QStringLiteral("Game"), 7);
  GameRelease* release = arena.make<GameRelease>(0, QString(), QString(), QString(), game);
  // sortPublishers() works on the publisher of the linked release, so the text is put there and
  // not into the game.
  release->publisher = publisher;
  game->addRelease(release);
  GameFile* file = arena.make<GameFile>();
  game->addFile(file);
  file->sortPublishers();
  QCOMPARE(release->publisher, expected);
}

// The records need no event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestTosecNames)
#include "test_tosec_names.moc"
