/*
 * Checks how a tape, disk or cartridge record turns into an output file name, a set of folder
 * placeholders and a destination for a duplicate. Most tests build a linked game, release and file
 * with makeFile, override a few fields by key, and compare the strings the file returns. The round
 * trips instead start from a finished name and expect a tidied form of it back. Rows in the _data
 * functions carry the cases, and the function of the same name runs once per row. Each test owns
 * its arena, so no record passes from one test to the next, but inside a test some calls change
 * the file and their order counts.
 */
#include <QDir>
#include <QtTest>

#include "classes/base/errors.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "settings.h"

using tw::Game;
using tw::GameFile;
using tw::GameRelease;
using tw::RecordArena;

namespace {

using Values = QVariantMap;

// A catalogued 48K tape, "Robin of the Wood" (1985) by Odin Computer Graphics
// from Britain, in English; `values` overrides any of the named fields.
GameFile* makeFile(RecordArena& arena, const Values& values = {}) {
  // An override wins as soon as its key is present, even when its value is empty: {"publisher",
  // ""} clears the publisher, while leaving the key out gives "Odin Computer Graphics". A misspelt
  // key is silently ignored and the fallback stays.
  auto text = [&values](const char* key, const char* fallback = "") {
    return values.value(QLatin1String(key), QString::fromUtf8(fallback)).toString();
  };
  // Works like text, but toInt turns a value that isn't a number into 0 instead of failing the
  // test.
  auto number = [&values](const char* key, int fallback) {
    return values.value(QLatin1String(key), fallback).toInt();
  };
  Game* game = arena.make<Game>(text("name", "Robin of the Wood"), number("zxdb_id", 1234));
  // raw_name is assigned after the constructor has run, so the title reaches the naming code
  // exactly as written. The rows for colons, unsafe characters and accents kept in the title
  // depend on this; "name" goes through the constructor instead.
  if (values.contains(QStringLiteral("raw_name"))) game->name = text("raw_name");
  game->year = text("year", "1985");
  game->publisher = text("publisher", "Odin Computer Graphics");
  game->author = text("author");
  game->genre = text("genre", "Arcade Game - Action");
  // Machine and language exist on both the game and the file. The "game_" keys set the game's
  // value, the plain keys the file's own, which is empty by default so that the game's value can
  // show through.
  game->machine_type = text("game_machine", "48K");
  game->language = text("game_language", "en");
  game->parts = number("parts", 1);
  game->number_of_players = number("players", 1);
  game->x_rated = values.value(QStringLiteral("x_rated"), false).toBool();
  // Year and publisher of the release are empty unless a row sets them, which leaves the game's
  // year and publisher in force. Country is stored on the release alone, with GB as the default.
  GameRelease* release = arena.make<GameRelease>(0, text("release_year"), text("release_publisher"),
                                                 text("country", "GB"), game);
  // The release goes in before the file, because addFile is called without naming a release and
  // later tests dereference file->release.
  game->addRelease(release);
  GameFile* file = arena.make<GameFile>();
  game->addFile(file);
  // These fields are set directly, without parsing a file name, so a row can hold combinations
  // that a name could not express, such as a locked "ALT ..." note.
  file->format = text("format", "tap");
  file->machine_type = text("machine");
  file->language = text("language");
  file->part = number("part", 0);
  file->side = number("side", 0);
  file->mod_flags = text("mod_flags");
  file->alt_mod_flag = text("alt_mod_flag");
  file->notes = text("notes");
  file->content_desc = text("content_desc");
  file->is_demo = number("is_demo", 0);
  file->release_date = text("release_date");
  file->src = text("src");
  file->dest = text("dest");
  return file;
}

// Expected folders are written with forward slashes and converted here, so that
// "Compilations/Games" also matches on Windows. The path is taken by value, and the replacement
// changes the copy.
QString native(QString path) {
  return path.replace(QLatin1Char('/'), QDir::separator());
}

}  // namespace

// Qt Test finds these private slots through the meta-object and runs them in the order they are
// declared. A slot ending in _data is not a test: it fills the table for the slot with the same
// name before the suffix, so both must be renamed together. QFETCH looks columns up by name and
// type, so these must match addColumn too.
class TestOutputNames : public QObject {
  Q_OBJECT
 private slots:
  void tosecNames_data();
  void tosecNames();
  void roundTrips_data();
  void roundTrips();
  void placeholders();
  void folderValuesForMissingPeople();
  void restrictedPeople_data();
  void restrictedPeople();
  void letterOfDigitTitle();
  void types_data();
  void types();

  void titleCutting_data();
  void titleCutting();
  void akaNotesGiveWayAtShortLengths();
  void shortTitle();
  void fileWithoutGame();

  void patterns_data();
  void patterns();
  void unknownPlaceholders_data();
  void unknownPlaceholders();
  void bracesWithoutKey();

  void alternateNames_data();
  void alternateNames();
  void alternateDumps_data();
  void alternateDumps();
  void alternateDumpsSkipSelfAndEmptyPlaces();
  void filesWithSameDest();
};

// Each row lists just the fields that differ from makeFile's default tape, next to the whole
// expected name. Read together, the rows fix the order of the parts: title, year, publisher,
// machine, country, language, media, flags, alternate flag, notes, format.
void TestOutputNames::tosecNames_data() {
  QTest::addColumn<Values>("values");
  QTest::addColumn<QString>("expected");
  // The head shared by most rows. The default tape adds nothing but ".tap" to it, since 48K,
  // Britain and English are all left out as the usual case.
  const QString robin = QStringLiteral("Robin of the Wood (1985)(Odin Computer Graphics)");

  QTest::newRow("English from Britain") << Values{} << QString(robin + ".tap");
  // A language is left out when it is the country's own: Spanish from Spain gives (ES), while
  // English from Spain gives (ES)(en).
  QTest::newRow("Spanish from Spain")
      << Values{{"country", "ES"}, {"language", "es"}} << QString(robin + "(ES).tap");
  QTest::newRow("English from Spain")
      << Values{{"country", "ES"}, {"language", "en"}} << QString(robin + "(ES)(en).tap");
  QTest::newRow("English from the USA") << Values{{"country", "US"}} << QString(robin + ".tap");
  QTest::newRow("no country") << Values{{"country", ""}} << QString(robin + ".tap");
  QTest::newRow("German from Germany")
      << Values{{"country", "DE"}, {"game_language", "de"}} << QString(robin + "(DE).tap");
  // Both "cs" and "cz" have to count as the language of CZ; otherwise one of these two rows would
  // gain a second bracket.
  QTest::newRow("Czech by table") << Values{{"country", "CZ"}, {"language", "cs"}}
                                  << QString(robin + "(CZ).tap");
  QTest::newRow("Czech by code") << Values{{"country", "CZ"}, {"language", "cz"}}
                                 << QString(robin + "(CZ).tap");
  QTest::newRow("English from Brazil")
      << Values{{"country", "BR"}} << QString(robin + "(BR)(en).tap");
  // GB is normally silent, but once a foreign language has to be named the country is written in
  // front of it, giving (GB)(de). A multilingual code such as M3 behaves the same way.
  QTest::newRow("German from Britain")
      << Values{{"language", "de"}} << QString(robin + "(GB)(de).tap");
  QTest::newRow("multilingual") << Values{{"language", "M3"}} << QString(robin + "(GB)(M3).tap");
  // A translation flag already names the language, so no language bracket is added. The country
  // depends on the case: [tr ru] leaves GB out and keeps DE, while [tr en] on a Spanish release
  // drops ES too.
  QTest::newRow("translated to Russian in Britain")
      << Values{{"mod_flags", "[tr ru]"}} << QString(robin + "[tr ru].tap");
  QTest::newRow("translated to Russian in Germany")
      << Values{{"country", "DE"}, {"mod_flags", "[tr ru]"}} << QString(robin + "(DE)[tr ru].tap");
  QTest::newRow("translated to English in Spain")
      << Values{{"country", "ES"}, {"mod_flags", "[tr en]"}} << QString(robin + "[tr en].tap");
  // Side 1 is written as A. The number of parts belongs to the game and the part number to the
  // file, so "Tape 1 of 2" takes a value from each.
  QTest::newRow("two parts with side")
      << Values{{"format", "tzx"}, {"part", 1}, {"side", 1}, {"parts", 2}}
      << QString(robin + "(Tape 1 of 2 Side A).tzx");
  // With the default of one part, "1 of 1" would say nothing, so the part is dropped and the side
  // alone remains. With no side either, the whole bracket goes.
  QTest::newRow("one part: side only")
      << Values{{"format", "tzx"}, {"part", 1}, {"side", 1}} << QString(robin + "(Side A).tzx");
  QTest::newRow("one part, no side")
      << Values{{"format", "tzx"}, {"part", 1}} << QString(robin + ".tzx");
  // The word before the number follows the format: Tape for tzx, Disk for dsk and Part for rom.
  // The machine bracket comes before the media.
  QTest::newRow("disk") << Values{{"format", "dsk"}, {"part", 2}, {"parts", 3}, {"machine", "+3"}}
                        << QString(robin + "(+3)(Disk 2 of 3).dsk");
  QTest::newRow("cartridge part") << Values{{"format", "rom"}, {"part", 1}, {"parts", 2}}
                                  << QString(robin + "(Part 1 of 2).rom");
  // The demo mark belongs to the title: it stands before the year with a space on both sides,
  // unlike the later brackets, which follow each other without spaces.
  QTest::newRow("demo")
      << Values{{"name", "Snare"},
                {"year", "1992"},
                {"publisher", "Beyond Belief - Sinclair User"},
                {"machine", "48K-128K"},
                {"mod_flags", "[cr]"},
                {"is_demo", 1},
                {"format", "tzx"}}
      << QStringLiteral("Snare (demo) (1992)(Beyond Belief - Sinclair User)(48K-128K)[cr].tzx");
  QTest::newRow("128K machine") << Values{{"machine", "128K"}} << QString(robin + "(128K).tap");
  QTest::newRow("game machine 48K") << Values{{"game_machine", "48K"}} << QString(robin + ".tap");
  QTest::newRow("adult after notes") << Values{{"notes", "[re-release]"}, {"x_rated", true}}
                                     << QString(robin + "[re-release][adult].tap");
  // A value starting with "ALT " is a locked one. The prefix must not reach the name, so "ALT
  // [Editor]" comes out as "[Editor]".
  QTest::newRow("locked notes") << Values{{"notes", "ALT [Editor]"}}
                                << QString(robin + "[Editor].tap");
  // NONE suppresses the notes altogether, including the [adult] mark that x_rated adds in the row
  // "adult after notes".
  QTest::newRow("no notes at all")
      << Values{{"notes", "NONE"}, {"x_rated", true}} << QString(robin + ".tap");
  QTest::newRow("flags then alternate then notes")
      << Values{{"mod_flags", "[cr][t]"}, {"alt_mod_flag", "[a2]"}, {"notes", "[Music]"}}
      << QString(robin + "[cr][t][a2][Music].tap");
  // The publisher is looked for in steps: the release's, then the game's, then the author, and
  // finally "-", which keeps the second bracket from being empty.
  QTest::newRow("nobody") << Values{{"publisher", ""}}
                          << QStringLiteral("Robin of the Wood (1985)(-).tap");
  QTest::newRow("author stands in") << Values{{"publisher", ""}, {"author", "Steve Smith"}}
                                    << QStringLiteral("Robin of the Wood (1985)(Steve Smith).tap");
  // The release's publisher beats the game's. It is cleaned for use in a file name as well: the
  // quotes disappear and the slash becomes a hyphen, since a slash would start a new folder.
  QTest::newRow("release publisher")
      << Values{{"release_publisher", "Hit \"Squad\"/Erbe"}}
      << QStringLiteral("Robin of the Wood (1985)(Hit Squad-Erbe).tap");
  // The year has its own order: the file's release date first, with its month, then the year of
  // the release, then the game's, and "19xx" when none is known.
  QTest::newRow("release year") << Values{{"release_year", "1987"}}
                                << QStringLiteral(
                                       "Robin of the Wood (1987)(Odin Computer Graphics).tap");
  QTest::newRow("release date") << Values{{"release_date", "1985-03"}}
                                << QStringLiteral(
                                       "Robin of the Wood (1985-03)(Odin Computer Graphics).tap");
  QTest::newRow("no year") << Values{{"year", ""}}
                           << QStringLiteral(
                                  "Robin of the Wood (19xx)(Odin Computer Graphics).tap");
  QTest::newRow("content description") << Values{{"content_desc", " - Part Two"}}
                                       << QStringLiteral(
                                              "Robin of the Wood - Part Two (1985)(Odin Computer "
                                              "Graphics).tap");
  // The locked form " v2" needs its space put back: after "ALT" is removed the description must
  // still stand apart from the title, as in "Wood v2".
  QTest::newRow("locked content description") << Values{{"content_desc", "ALT v2"}}
                                              << QStringLiteral(
                                                     "Robin of the Wood v2 (1985)(Odin Computer "
                                                     "Graphics).tap");
  QTest::newRow("no content description")
      << Values{{"content_desc", "NONE"}} << QString(robin + ".tap");
  // A colon inside the title becomes " -", so "Zorro: The Game" still reads as title and subtitle.
  // At the end nothing follows it, and it is dropped without leaving a hyphen.
  QTest::newRow("colon inside") << Values{{"raw_name", "Zorro: The Game"}}
                                << QStringLiteral(
                                       "Zorro - The Game (1985)(Odin Computer Graphics).tap");
  QTest::newRow("colon at the end") << Values{{"raw_name", "Zorro:"}}
                                    << QStringLiteral("Zorro (1985)(Odin Computer Graphics).tap");
  QTest::newRow("dot at the end") << Values{{"raw_name", "Zorro Inc."}}
                                  << QStringLiteral(
                                         "Zorro Inc. (1985)(Odin Computer Graphics).tap");
  // Removing the forbidden characters from "Why? <Because> *|*" leaves a stray space at the end,
  // which must be trimmed before the year is added.
  QTest::newRow("unsafe characters")
      << Values{{"raw_name", "Why? <Because> *|*"}}
      << QStringLiteral("Why Because (1985)(Odin Computer Graphics).tap");
  QTest::newRow("Cyrillic") << Values{{"name", QString::fromUtf8("Летающий Шар")},
                                      {"year", "1995"},
                                      {"publisher", QString::fromUtf8("Студия Ракета")},
                                      {"country", "RU"},
                                      {"language", "ru"},
                                      {"notes", QString::fromUtf8("[Музыка]")}}
                            << QString::fromUtf8(
                                   "Летающий Шар (1995)(Студия Ракета)(RU)[Музыка].tap");
  QTest::newRow("Cyrillic in Britain")
      << Values{{"name", QString::fromUtf8("Летающий Шар")}, {"language", "ru"}}
      << QString::fromUtf8("Летающий Шар (1985)(Odin Computer Graphics)(GB)(ru).tap");
  // Accents are lost in the title but kept in the publisher, so the two must not share one
  // cleaning step. Cyrillic titles pass through unchanged.
  QTest::newRow("accented Latin") << Values{{"name", QString::fromUtf8("Café Olé")},
                                            {"publisher", QString::fromUtf8("Éditions Fil")},
                                            {"country", "FR"},
                                            {"language", "fr"}}
                                  << QString::fromUtf8("Cafe Ole (1985)(Éditions Fil)(FR).tap");
  // These letters take two QChars each in UTF-16. Cleaning that looked at single QChars could
  // split or drop them, so the row has them in title, publisher and notes.
  QTest::newRow("outside the BMP") << Values{{"name", QString::fromUtf8("𐌲𐌰𐌼𐌰 𐌰𐌹𐌽𐍃")},
                                             {"publisher", QString::fromUtf8("𐍅𐌰𐌿𐍂𐌺𐌾𐌰")},
                                             {"notes", QString::fromUtf8("[𐌽𐌰𐌿𐍄𐌴]")}}
                                   << QString::fromUtf8("𐌲𐌰𐌼𐌰 𐌰𐌹𐌽𐍃 (1985)(𐍅𐌰𐌿𐍂𐌺𐌾𐌰)[𐌽𐌰𐌿𐍄𐌴].tap");
}

// The same name must come out by three routes: directly, through the default pattern, and through
// a pattern that holds nothing but {TOSECName}. A difference between them would mean that the
// pattern step alters a finished name.
void TestOutputNames::tosecNames() {
  QFETCH(Values, values);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = makeFile(arena, values);
  QCOMPARE(file->getTOSECName(), expected);
  QCOMPARE(file->getOutputName(), expected);
  QCOMPARE(file->getOutputName(QStringLiteral("{TOSECName}")), expected);
}

// Here the name is the input. The GameFile constructor parses it from a path and getTOSECName
// builds it again, so a part that is misread shows up as a changed or missing bracket. The names
// passed to same are already in final form; the rows after them show what is normalised on the
// way.
void TestOutputNames::roundTrips_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  // The name doubles as the row's tag, so a failure report shows it directly. newRow takes UTF-8
  // bytes, while the columns need an explicit conversion to QString.
  const auto same = [](const char* name) {
    QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(name);
  };
  same("Robin of the Wood (1985)(Odin Computer Graphics).tap");
  same("Game (1987)(Pub)(DE)[cr][Music].tap");
  same("Game (1987-03)(Pub)(ES)(en).tzx");
  same("Snare (demo) (1992)(Beyond Belief - Sinclair User)(48K-128K)[cr].tzx");
  same("Tool v1.2 (1986)(Pub)(128K).tap");
  same("Game (1987)(Pub)(Side B).tap");
  same("Game (19xx)(-)(+3).dsk");
  same("Летающий Шар (1995)(Студия Ракета)(RU)[Музыка].tap");
  same("𐌲𐌰𐌼𐌰 𐌰𐌹𐌽𐍃 (1990)(𐍅𐌰𐌿𐍂𐌺𐌾𐌰)[𐌽𐌰𐌿𐍄𐌴].tap");
  QTest::newRow("accents lost from the title")
      << QString::fromUtf8("Café Olé (1988)(Éditions Fil)(FR).tap")
      << QString::fromUtf8("Cafe Ole (1988)(Éditions Fil)(FR).tap");
  QTest::newRow("country of the translation left out")
      << QStringLiteral("Game (1987)(Pub)(GB)[tr ru].tap")
      << QStringLiteral("Game (1987)(Pub)[tr ru].tap");
  // An [a2] in an incoming name is not carried over. Alternate flags are given by
  // addAlternateModFlag from the number of copies counted, so an old number could clash with the
  // new one.
  QTest::newRow("alternate flag dropped")
      << QStringLiteral("Game (1987)(Pub)[a2].tap") << QStringLiteral("Game (1987)(Pub).tap");
  // A bare flag is absorbed by the fuller one of the same kind: [cr] and [cr Team] become [cr
  // Team], and likewise for [h]. Flags of different kinds keep their order.
  QTest::newRow("flags merged") << QStringLiteral("Game (1987)(Pub)[cr][cr Team][h][h Team].tap")
                                << QStringLiteral("Game (1987)(Pub)[cr Team][h][h Team].tap");
  QTest::newRow("single part of a one-part game")
      << QStringLiteral("Game (1987)(Pub)(Tape 2 of 3).tap")
      << QStringLiteral("Game (1987)(Pub).tap");
  QTest::newRow("48K said aloud") << QStringLiteral("Game (1987)(Pub)(48K).tap")
                                  << QStringLiteral("Game (1987)(Pub).tap");
}

// The "in/" folder makes the argument a path, and the expected names show that it leaves no trace
// in the result.
void TestOutputNames::roundTrips() {
  QFETCH(QString, name);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = arena.make<GameFile>(QStringLiteral("in/") + name);
  QCOMPARE(file->getTOSECName(), expected);
}

// Compares whole maps instead of single keys, so adding, renaming or removing a placeholder fails
// here until the tables below are updated. Nearly every field is set, to give each key something
// to show.
void TestOutputNames::placeholders() {
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"format", "tzx"},
                                    {"part", 1},
                                    {"side", 2},
                                    {"parts", 2},
                                    {"players", 2},
                                    {"author", "Steve Smith - Jo Bloggs"},
                                    {"machine", "128K"},
                                    {"release_date", "1985-03-12"},
                                    {"mod_flags", "[cr]"},
                                    {"alt_mod_flag", "[a2]"},
                                    {"notes", "[Music]"},
                                    {"content_desc", " v2"},
                                    {"is_demo", 1},
                                    {"src", "/in/dir/robin.tzx.zip"}});
  // These values are the same for folders and file names. Several are derived: ZXDB_ID is padded
  // to seven digits, 1234 becoming 0001234; ModFlags joins [cr] and [a2]; Letter is the lower-case
  // initial; and OriginalName loses its path and its last extension, so "robin.tzx.zip" gives
  // "robin.tzx".
  const QMap<QString, QString> shared = {
      {"Type", "Games"},
      {"Genre", "Arcade Game - Action"},
      {"Letter", "r"},
      {"MachineType", "128K"},
      {"Publisher", "Odin Computer Graphics"},
      {"Author", "Steve Smith - Jo Bloggs"},
      {"MaxPlayers", "2P"},
      {"Country", "GB"},
      {"Language", "en"},
      {"Format", "tzx"},
      {"Media", "Tape 1 of 2 Side B"},
      {"Part", "Tape 1 of 2"},
      {"Side", "Side B"},
      {"ModFlags", "[cr][a2]"},
      {"ZXDB_ID", "0001234"},
      {"Notes", "[Music]"},
      {"OriginalName", "robin.tzx"},
  };
  // Folders group files, so they get the coarser values: the bare year 1985 and a title without
  // description or demo mark. With the details kept, versions of one game would scatter over
  // several folders.
  QMap<QString, QString> folder = shared;
  folder.insert("Year", "1985");
  folder.insert("GameName", "Robin of the Wood");
  // A file name has to tell files apart, so it keeps the full date 1985-03-12 and the title with "
  // v2 (demo)".
  QMap<QString, QString> file_name = shared;
  file_name.insert("Year", "1985-03-12");
  file_name.insert("GameName", "Robin of the Wood v2 (demo)");

  QCOMPARE(file->getOutputPathFormatKwargs(), folder);
  QCOMPARE(file->getOutputPathFormatKwargs(-1, true), file_name);
  // Asking for the maximum length outright must match -1. A length of exactly the maximum must not
  // yet shorten the publisher or author, which restrictedPeople checks from the other side.
  QCOMPARE(file->getOutputPathFormatKwargs(tw::MAX_GAME_NAME_LENGTH, true), file_name);
}

// A missing publisher or author gets a readable folder such as "Unknown Publisher", while file
// names and the plain getters use the short "-". The second argument of getOutputPathFormatKwargs
// selects between the two.
void TestOutputNames::folderValuesForMissingPeople() {
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"publisher", ""}});
  const auto folder = file->getOutputPathFormatKwargs();
  QCOMPARE(folder.value("Publisher"), QStringLiteral("Unknown Publisher"));
  QCOMPARE(folder.value("Author"), QStringLiteral("Unknown Author"));
  const auto name = file->getOutputPathFormatKwargs(-1, true);
  QCOMPARE(name.value("Publisher"), QStringLiteral("-"));
  QCOMPARE(name.value("Author"), QStringLiteral("-"));
  QCOMPARE(file->getPublisher(), QStringLiteral("-"));
  QCOMPARE(file->getAuthor(), QStringLiteral("-"));
}

// Shortens publisher and authors once the length falls below the full 100. A publisher keeps at
// most three words and an author list at most three names, and the names are then joined by spaces
// instead of " - ".
void TestOutputNames::restrictedPeople_data() {
  QTest::addColumn<QString>("publisher");
  QTest::addColumn<QString>("author");
  QTest::addColumn<int>("length");
  QTest::addColumn<QString>("expected_publisher");
  QTest::addColumn<QString>("expected_author");
  QTest::newRow("full length") << "Ultimate Play the Game"
                               << "A One - B Two - C Three - D Four" << 100
                               << "Ultimate Play the Game"
                               << "A One - B Two - C Three - D Four";
  QTest::newRow("three words") << "Ultimate Play the Game"
                               << "A One - B Two - C Three - D Four" << 90 << "Ultimate Play the"
                               << "A One B Two C Three";
  // A third piece of two letters is dropped as well: "Mr Micro of Manchester" would otherwise end
  // in "of", and "Jo" falls out of the author list in the same way.
  QTest::newRow("short third") << "Mr Micro of Manchester"
                               << "A One - B Two - Jo - D Four" << 30 << "Mr Micro"
                               << "A One B Two";
  QTest::newRow("few pieces") << "Ocean"
                              << "A One - B Two" << 50 << "Ocean"
                              << "A One B Two";
  QTest::newRow("Cyrillic") << QString::fromUtf8("Студия Ракета Москва Юг")
                            << QString::fromUtf8("Иван - Пётр - Ян") << 70
                            << QString::fromUtf8("Студия Ракета Москва")
                            << QString::fromUtf8("Иван Пётр");
  // The third word here has two letters but four QChars. Measured with QString::size it would look
  // long enough to stay, so the length has to be counted in code points.
  QTest::newRow("short third outside the BMP")
      << QString::fromUtf8("𐌰𐌱 𐌲𐌳 𐌴𐌵 𐌶𐌷") << "-" << 60 << QString::fromUtf8("𐌰𐌱 𐌲𐌳") << "-";
}

void TestOutputNames::restrictedPeople() {
  QFETCH(QString, publisher);
  QFETCH(QString, author);
  QFETCH(int, length);
  QFETCH(QString, expected_publisher);
  QFETCH(QString, expected_author);
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"release_publisher", publisher}, {"author", author}});
  const auto values = file->getOutputPathFormatKwargs(length, true);
  QCOMPARE(values.value("Publisher"), expected_publisher);
  QCOMPARE(values.value("Author"), expected_author);
}

// Titles starting with a digit share the one folder "123" instead of getting one folder per digit.
void TestOutputNames::letterOfDigitTitle() {
  RecordArena arena;
  QCOMPARE(makeFile(arena, {{"name", "3D Tank Duel"}})->getOutputPathFormatKwargs().value("Letter"),
           QStringLiteral("123"));
  GameFile* accented = makeFile(arena, {{"raw_name", QString::fromUtf8("Élite")}});
  // With the aliases gone, the expected letter is the first one of game->name itself: lower-cased,
  // but with its accent kept.
  accented->release->aliases.clear();
  QCOMPARE(accented->getOutputPathFormatKwargs().value("Letter"), QString::fromUtf8("é"));
}

// Maps a genre and a format to a folder. The format matters for a few genres only, which is why
// most rows use tap and the rom rows stand beside a tape row with the same or a similar genre.
void TestOutputNames::types_data() {
  QTest::addColumn<QString>("genre");
  QTest::addColumn<QString>("format");
  QTest::addColumn<QString>("expected");
  QTest::newRow("game") << "Arcade Game - Action"
                        << "tap"
                        << "Games";
  QTest::newRow("various games") << "Various Games"
                                 << "tzx"
                                 << "Games";
  QTest::newRow("compilation") << "Compilation"
                               << "tap"
                               << "Compilations/Games";
  QTest::newRow("compilation of utilities") << "Compilation - Utilities"
                                            << "tap"
                                            << "Compilations/Applications";
  QTest::newRow("compilation of education") << "Compilation - Educational"
                                            << "tap"
                                            << "Compilations/Educational";
  QTest::newRow("compilation of demos") << "Compilation - Demos"
                                        << "tap"
                                        << "Compilations/Demos";
  QTest::newRow("compilation of magazines") << "Compilation - Magazines"
                                            << "tap"
                                            << "Compilations/Magazines";
  QTest::newRow("compilation of books") << "Compilation - Books"
                                        << "tap"
                                        << "Compilations/Books";
  QTest::newRow("compilation of music") << "Compilation - Music"
                                        << "tap"
                                        << "Compilations/Music";
  QTest::newRow("compilation mixed") << "Compilation - Mixed"
                                     << "tap"
                                     << "Compilations/Mixed";
  QTest::newRow("compilation of games on rom") << "Compilation - Games"
                                               << "rom"
                                               << "Compilations/Games";
  // On a rom, a compilation of utilities leaves the Compilations tree and becomes Firmware,
  // whereas a compilation of games on a rom stays where it is.
  QTest::newRow("compilation of utilities on rom") << "Compilation - Utilities"
                                                   << "rom"
                                                   << "Firmware";
  // Firmware and hardware genres describe the program and not the medium, so on a tape they are
  // filed under Applications; the Firmware folder is reached with the rom format.
  QTest::newRow("firmware on tape") << "Firmware"
                                    << "tap"
                                    << "Applications";
  QTest::newRow("hardware on tape") << "Hardware - Interface"
                                    << "tzx"
                                    << "Applications";
  QTest::newRow("firmware on rom") << "Firmware"
                                   << "rom"
                                   << "Firmware";
  // The genre matches two words, "General" and "Education". The row pins the order of the checks:
  // the one for education must come first.
  QTest::newRow("education before general") << "General - Education"
                                            << "tap"
                                            << "Educational";
  QTest::newRow("utility") << "Utility - Graphics"
                           << "tap"
                           << "Applications";
  QTest::newRow("programming") << "Programming - Compiler"
                               << "tap"
                               << "Applications";
  QTest::newRow("emulator") << "Emulator"
                            << "tap"
                            << "Applications";
  QTest::newRow("magazine") << "Electronic Magazine"
                            << "tap"
                            << "Magazines";
  QTest::newRow("covertape") << "Covertape"
                             << "tap"
                             << "Covertapes";
  QTest::newRow("demo") << "Scene Demo"
                        << "tap"
                        << "Demos";
  QTest::newRow("book") << "Books"
                        << "tap"
                        << "Books";
  QTest::newRow("documentation") << "Documentation"
                                 << "tap"
                                 << "Documentation";
  QTest::newRow("music") << "Music"
                         << "tap"
                         << "Music";
  QTest::newRow("game on rom") << "Arcade Game"
                               << "rom"
                               << "Games";
  // A genre that matches nothing is Unknown on tape but Firmware on a rom. "Arcade Game" on a rom
  // still gives Games, so the genre is tried before this fallback.
  QTest::newRow("unknown on rom") << "Other"
                                  << "rom"
                                  << "Firmware";
  QTest::newRow("no genre") << ""
                            << "tap"
                            << "Unknown";
  QTest::newRow("case-sensitive") << "utility"
                                  << "tap"
                                  << "Unknown";
}

// The folder type is read both directly and through the placeholder map, which must agree. An
// empty genre is reported as "Unknown", not as an empty string that would leave a folder without a
// name.
void TestOutputNames::types() {
  QFETCH(QString, genre);
  QFETCH(QString, format);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"genre", genre}, {"format", format}});
  QCOMPARE(file->getType(), native(expected));
  QCOMPARE(file->getOutputPathFormatKwargs().value("Type"), native(expected));
  QCOMPARE(file->getGenre(), genre.isEmpty() ? QStringLiteral("Unknown") : genre);
}

// Titles are cut at word boundaries so that the result is no longer than the given length, counted
// in characters. The flag for_filename matters for dots at the end, and -1 stands for the default
// length.
void TestOutputNames::titleCutting_data() {
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("for_filename");
  QTest::addColumn<QString>("expected");
  const QString greek = QStringLiteral(
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron Pi Rho "
      "Sigma - Tau Upsilon Phi Chi Psi Omega");
  // The entries belong to lengths 100 down to 30 in steps of ten. Some fit with room to spare,
  // such as 99 characters for 100, and some exactly: the one for 80 has 80 characters and the one
  // for 30 has 30, so a cut that used "less than" would fail.
  const QStringList cuts = {
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron Pi Rho "
      "Sigma - Tau",
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron Pi Rho",
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron",
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu",
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa",
      "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota",
      "Alpha Beta Gamma Delta Epsilon Zeta Eta",
      "Alpha Beta Gamma Delta Epsilon",
  };
  // The length falls by ten per entry: i = 0 gives 100 and i = 7 gives 30. An entry added to cuts
  // would therefore be tested at length 20.
  for (int i = 0; i < cuts.size(); ++i) {
    const int length = 100 - 10 * i;
    QTest::addRow("length %d", length) << greek << length << true << cuts.at(i);
  }
  QTest::newRow("default length") << greek << -1 << false << cuts.first();
  // "... Rho Sigma -" has exactly 95 characters and fits, but a title must not end in a hyphen, so
  // the sign and the space before it go and 93 characters remain.
  QTest::newRow("dangling hyphen dropped")
      << greek << 95 << true
      << "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda Mu Nu Xi Omicron Pi Rho "
         "Sigma";
  // Signs are stripped from the end repeatedly, first "-" and then "+". The "&" stays because a
  // word follows it.
  QTest::newRow("dangling signs dropped") << "Space & Time + -" << 100 << true << "Space & Time";
  QTest::newRow("no cut needed") << "Short Title" << 30 << true << "Short Title";
  QTest::newRow("exactly the length")
      << "Exactly Thirty Characters Long" << 30 << true << "Exactly Thirty Characters Long";
  // Words are not split. If the first one is already too long, nothing is left, and the title is
  // empty instead of 30 letters of it.
  QTest::newRow("one word too long") << QString(35, QLatin1Char('X')) << 30 << true << "";
  QTest::newRow("colon at the end") << "Zorro:" << 100 << false << "Zorro";
  QTest::newRow("dot kept in file name") << "Zorro Inc." << 100 << true << "Zorro Inc.";
  // Windows does not keep dots at the end of a folder name, so the folder form removes them. In a
  // file name more text follows the title, and the dot of "Inc." can stay.
  QTest::newRow("dots dropped in folder") << "Zorro Inc..." << 100 << false << "Zorro Inc";
  QTest::newRow("runs of spaces") << "Zorro   Rides  Again" << 100 << true << "Zorro Rides Again";
  QTest::newRow("slash") << "AC/DC Live" << 100 << true << "AC-DC Live";
  // "Crème Brûlée Über Alles" has 23 characters; a space and "Édition" would make 31, one more
  // than allowed.
  QTest::newRow("accented Latin") << QString::fromUtf8("Crème Brûlée Über Alles Édition Spéciale")
                                  << 30 << true << QString::fromUtf8("Crème Brûlée Über Alles");
  QTest::newRow("Cyrillic") << QString::fromUtf8(
                                   "Приключения Капитана Врунгеля и его Команды на Яхте Беда")
                            << 30 << true << QString::fromUtf8("Приключения Капитана Врунгеля");
  // Seven words of three letters with six spaces make 27 characters, and an eighth would make 31.
  // Counted in QChars, the limit of 30 would be reached after four words.
  QTest::newRow("outside the BMP counted per character")
      << QString::fromUtf8("𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲") << 30 << true
      << QString::fromUtf8("𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲 𐌰𐌱𐌲");
  // Half of a surrogate pair is not a letter for QChar, so a check of the last QChar would strip
  // this rune as a sign. The next row shows the opposite case, a real symbol that has to go.
  QTest::newRow("letter outside the BMP is no sign")
      << QString::fromUtf8("Rune 𐌰") << 100 << true << QString::fromUtf8("Rune 𐌰");
  QTest::newRow("symbol outside the BMP is a sign")
      << QString::fromUtf8("Joystick 🎮") << 100 << true << QStringLiteral("Joystick");
}

void TestOutputNames::titleCutting() {
  QFETCH(QString, title);
  QFETCH(int, length);
  QFETCH(bool, for_filename);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"raw_name", title}});
  // The aliases are cleared so that the title under test is the raw one set on the game, with its
  // spaces, colons and accents intact.
  file->release->aliases.clear();
  QCOMPARE(file->getGameName(length, for_filename), expected);
}

// Asking for a short file name can change the file: [aka ...] notes are removed from file->notes
// one at a time, from the front, to make room. The calls below therefore build on each other and
// can't be reordered.
void TestOutputNames::akaNotesGiveWayAtShortLengths() {
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"notes", "[aka One][aka Two][Music]"}});
  const QString robin = QStringLiteral("Robin of the Wood (1985)(Odin Computer Graphics)");
  QCOMPARE(file->getTOSECName(80), QString(robin + "[aka One][aka Two][Music].tap"));
  // The folder form leaves the notes alone even at length 30, as the check after it confirms.
  QCOMPARE(file->getGameName(30), QStringLiteral("Robin of the Wood"));
  QCOMPARE(file->notes, QStringLiteral("[aka One][aka Two][Music]"));
  // 70 is too short for the notes as they stand: the full name has 77 characters with its
  // extension. [aka One] goes, and the remaining name has 68.
  QCOMPARE(file->getTOSECName(70), QString(robin + "[aka Two][Music].tap"));
  // The second aka note falls here although just the title is returned. [Music] is no aka note and
  // survives.
  QCOMPARE(file->getGameName(60, true), QStringLiteral("Robin of the Wood"));
  QCOMPARE(file->notes, QStringLiteral("[Music]"));
}

// Short titles are upper case, without spaces and cut to eight characters: "Manic Miner" becomes
// MANICMINER and then MANICMIN. The description and demo mark don't appear, and the requested
// length makes no difference to the result.
void TestOutputNames::shortTitle() {
  RecordArena arena;
  GameFile* file = makeFile(
      arena,
      {{"name", "Manic Miner"}, {"content_desc", " v2"}, {"is_demo", 1}, {"notes", "[aka Other]"}});
  QCOMPARE(file->getGameName(-1, false, true), QStringLiteral("MANICMIN"));
  QCOMPARE(file->getGameName(30, true, true), QStringLiteral("MANICMIN"));
  // The aka note is gone after the two calls, so a short title doesn't protect the notes. QString
  // compares null and empty as equal, so either passes.
  QCOMPARE(file->notes, QString());
}

// A file that belongs to no game must still give a usable name. The title is empty, the name
// starts directly with the year without a leading space, and the placeholders fall back to fixed
// values such as an all-zero ZXDB_ID and one player.
void TestOutputNames::fileWithoutGame() {
  RecordArena arena;
  GameFile* file = arena.make<GameFile>();
  file->format = QStringLiteral("tap");
  QCOMPARE(file->getGameName(), QString());
  QCOMPARE(file->getTOSECName(), QStringLiteral("(19xx)(-).tap"));
  const auto values = file->getOutputPathFormatKwargs();
  QCOMPARE(values.value("Genre"), QStringLiteral("Unknown"));
  QCOMPARE(values.value("Publisher"), QStringLiteral("Unknown Publisher"));
  QCOMPARE(values.value("ZXDB_ID"), QStringLiteral("0000000"));
  QCOMPARE(values.value("MaxPlayers"), QStringLiteral("1P"));
  QCOMPARE(values.value("Language"), QStringLiteral("en"));
}

// Covers how a user's pattern is filled and then cleaned. Cleaning runs over the filled result, so
// literal text in the pattern obeys the same rules as the values.
void TestOutputNames::patterns_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("expected");
  const QString robin = QStringLiteral("Robin of the Wood (1985)(Odin Computer Graphics)");
  QTest::newRow("default") << "" << QString(robin + ".tap");
  // A pattern without {Format} has the extension appended, and one that ends in it, as in the next
  // row, must not get it twice.
  QTest::newRow("title only gets the format") << "{GameName}"
                                              << "Robin of the Wood.tap";
  QTest::newRow("format given") << "{GameName}.{Format}"
                                << "Robin of the Wood.tap";
  QTest::newRow("TOSEC at the end")
      << "{ZXDB_ID} {TOSECName}" << QString("0001234 " + robin + ".tap");
  // The usual values are left out when {TOSECName} ends the pattern. Followed by other text, it is
  // written in full, with (48K)(GB)(en).
  QTest::newRow("TOSEC not at the end")
      << "{TOSECName} X" << QString(robin + "(48K)(GB)(en) X.tap");
  // Spelling out the standard structure by hand must be recognised as the same thing as
  // {TOSECName}, so that here too the usual values are left out.
  QTest::newRow("TOSEC written out")
      << QString(tw::TOSEC_COMPLIANT_FILENAME_STRUCTURE + ".{Format}") << QString(robin + ".tap");
  // A pattern for a file name can't create folders: its slash becomes a hyphen, and the colon
  // becomes " -" as it does in titles.
  QTest::newRow("slash and colon") << "{Publisher}/{Year}: {GameName}"
                                   << "Odin Computer Graphics-1985 - Robin of the Wood.tap";
  // The default tape has no flags and no media, so both pairs of brackets end up empty and are
  // removed together with the spaces around them.
  QTest::newRow("empty brackets vanish") << "{GameName} [{ModFlags}] ({Media})"
                                         << "Robin of the Wood.tap";
  QTest::newRow("spaces collapse") << "  {GameName}   {Year}  "
                                   << "Robin of the Wood 1985.tap";
  QTest::newRow("unsafe characters") << "{GameName} ?*<>|\""
                                     << "Robin of the Wood.tap";
  // The original name already carries ".tzx", yet the file's format is tap, so ".tap" is still
  // appended.
  QTest::newRow("original name") << "{OriginalName}"
                                 << "robin.tzx.tap";
  QTest::newRow("players and letter") << "{MaxPlayers}-{Letter}-{Country}-{Language}"
                                      << "1P-r-GB-en.tap";
}

void TestOutputNames::patterns() {
  QFETCH(QString, pattern);
  QFETCH(QString, expected);
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"src", "/in/robin.tzx.zip"}});
  QCOMPARE(file->getOutputName(pattern), expected);
}

// Placeholders are matched exactly, including case. TOSECName is known in file names but not in
// folders, because the map for folders doesn't contain it.
void TestOutputNames::unknownPlaceholders_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<bool>("folder");
  QTest::addColumn<QString>("key");
  QTest::newRow("old name key") << "{Letter}/{Name}" << true << "Name";
  QTest::newRow("TOSEC name in a folder") << "{Genre}/{TOSECName}" << true << "TOSECName";
  QTest::newRow("unknown in a file name") << "{GameName} {Bogus}" << false << "Bogus";
  QTest::newRow("wrong case") << "{gamename}" << false << "gamename";
}

// Folder patterns go straight to fillOutputPattern with the folder map, file name patterns through
// getOutputName. Both must report the offending key in the same error type.
void TestOutputNames::unknownPlaceholders() {
  QFETCH(QString, pattern);
  QFETCH(bool, folder);
  QFETCH(QString, key);
  RecordArena arena;
  GameFile* file = makeFile(arena);
  try {
    if (folder) {
      tw::fillOutputPattern(pattern, file->getOutputPathFormatKwargs());
    } else {
      file->getOutputName(pattern);
    }
    // Reached when nothing was thrown. By default QFAIL records the failure and returns from the
    // function, so the catch block below is not involved.
    QFAIL("no failure");
  } catch (const tw::PlaceholderError& error) {
    QCOMPARE(error.key(), key);
    QCOMPARE(error.message(), QString("Invalid output path structure component: " + key));
  }
}

// A brace that doesn't form a {key} pair is copied as it is, so "a}b{Year}{" keeps its two stray
// braces and doesn't throw. An empty pattern stays empty at this level; the default name for an
// empty pattern comes from getOutputName.
void TestOutputNames::bracesWithoutKey() {
  const QMap<QString, QString> values = {{"Year", "1985"}};
  QCOMPARE(tw::fillOutputPattern("a}b{Year}{", values), QStringLiteral("a}b1985{"));
  QCOMPARE(tw::fillOutputPattern("{Year}{Year}", values), QStringLiteral("19851985"));
  QCOMPARE(tw::fillOutputPattern("", values), QString());
}

// A duplicate is told apart in one of two ways: by an alternate flag inside a TOSEC name, or by a
// number added to the file's stem. The flag is used for catalogued games with TOSEC names and long
// file names; the other combinations here get the number.
void TestOutputNames::alternateNames_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<bool>("tosec");
  QTest::addColumn<bool>("short_names");
  QTest::addColumn<int>("zxdb_id");
  QTest::addColumn<QString>("notes");
  QTest::addColumn<QString>("dest");
  QTest::addColumn<QString>("alt_dest");
  QTest::addColumn<QString>("alt_mod_flag");
  const QString robin = QStringLiteral("Robin of the Wood (1985)(Odin Computer Graphics)");
  QTest::newRow("no copies") << 0 << true << false << 1234 << ""
                             << "out/R.tap"
                             << ""
                             << "";
  // One earlier copy gives a plain [a], two give [a2]. The flag goes before the notes, so the name
  // is rebuilt and not merely extended, and the folder of dest is kept.
  QTest::newRow("first copy") << 1 << true << false << 1234 << "[re-release]"
                              << QString("out/Games/" + robin + "[re-release].tap")
                              << QString("out/Games/" + robin + "[a][re-release].tap") << "[a]";
  QTest::newRow("second copy") << 2 << true << false << 1234 << "[re-release]"
                               << QString("out/Games/" + robin + "[re-release].tap")
                               << QString("out/Games/" + robin + "[a2][re-release].tap") << "[a2]";
  QTest::newRow("twelfth copy") << 12 << true << false << 1234 << ""
                                << QString("out/" + robin + "[cr].tap")
                                << QString("out/" + robin + "[cr][a12].tap") << "[a12]";
  // With no destination there is no folder to keep, and alt_dest is the bare name.
  QTest::newRow("no destination yet") << 1 << true << false << 1234 << "[Music]"
                                      << "" << QString(robin + "[a][Music].tap") << "[a]";
  // The number is count + 1, since the first file counts as number one without saying so: two
  // earlier copies give _3. alt_mod_flag stays empty in this form.
  QTest::newRow("own pattern") << 2 << false << false << 1234 << ""
                               << "out/Robin.tap"
                               << "out/Robin_3.tap"
                               << "";
  // An id of 0 means the game is not in the catalogue, and then the number is used even though
  // TOSEC names are asked for.
  QTest::newRow("not in the catalogue")
      << 1 << true << false << 0 << "" << QString("out/" + robin + ".tap")
      << QString("out/" + robin + "_2.tap") << "";
  // The stem has to stay within eight characters, so it is cut to make room: MANICMIN loses two
  // for "_2" and three for "_11". ABC is short enough to keep whole.
  QTest::newRow("short names") << 1 << true << true << 1234 << ""
                               << "OUT/MANICMIN.TAP"
                               << "OUT/MANICM_2.TAP"
                               << "";
  QTest::newRow("short names, long count") << 10 << true << true << 1234 << ""
                                           << "OUT/MANICMIN.TAP"
                                           << "OUT/MANIC_11.TAP"
                                           << "";
  QTest::newRow("short names, short stem") << 1 << false << true << 0 << ""
                                           << "OUT/ABC.TAP"
                                           << "OUT/ABC_2.TAP"
                                           << "";
  QTest::newRow("backslashes") << 1 << false << false << 1234 << ""
                               << "out\\Games\\Robin.tap"
                               << "out\\Games\\Robin_2.tap"
                               << "";
  // The dot belongs to the folder "v1.2", not to an extension. A search for the last dot in the
  // whole path would put the number inside the folder name.
  QTest::newRow("dots in folders") << 1 << false << false << 1234 << ""
                                   << "out/v1.2/Robin"
                                   << "out/v1.2/Robin_2"
                                   << "";
}

// The new destination goes to alt_dest, and dest itself must stay as it was, which the last check
// makes sure of.
void TestOutputNames::alternateNames() {
  QFETCH(int, count);
  QFETCH(bool, tosec);
  QFETCH(bool, short_names);
  QFETCH(int, zxdb_id);
  QFETCH(QString, notes);
  QFETCH(QString, dest);
  QFETCH(QString, alt_dest);
  QFETCH(QString, alt_mod_flag);
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"zxdb_id", zxdb_id}, {"notes", notes}, {"dest", dest}});
  file->addAlternateModFlag(count, tosec, short_names);
  QCOMPARE(file->alt_dest, alt_dest);
  QCOMPARE(file->alt_mod_flag, alt_mod_flag);
  QCOMPARE(file->dest, dest);
}

// Each row changes one or two fields of the second file and says whether it still counts as a copy
// of the first. Flags, format, notes and description are compared without regard to case.
void TestOutputNames::alternateDumps_data() {
  QTest::addColumn<Values>("other");
  QTest::addColumn<int>("expected");
  // Both files start as the same catalogued tape with flags, notes and a description.
  QTest::newRow("equal") << Values{} << 1;
  QTest::newRow("flags differ in case") << Values{{"mod_flags", "[CR]"}} << 1;
  QTest::newRow("format differs in case") << Values{{"format", "TAP"}} << 1;
  QTest::newRow("notes differ in case") << Values{{"notes", "[music]"}} << 1;
  QTest::newRow("description differs in case") << Values{{"content_desc", " V2"}} << 1;
  // The comparison uses the description as it would be written, so the locked "ALT v2" equals "
  // v2".
  QTest::newRow("locked description says the same") << Values{{"content_desc", "ALT v2"}} << 1;
  // The second file has no machine of its own and takes 128K from its game, which equals the 128K
  // set directly on the first.
  QTest::newRow("machine from the game") << Values{{"machine", ""}, {"game_machine", "128K"}} << 1;
  QTest::newRow("other title") << Values{{"name", "Robin Hood"}} << 0;
  QTest::newRow("other year") << Values{{"year", "1986"}} << 0;
  // The file's date 1985-03 differs from the plain 1985, so sharing the year is not enough.
  QTest::newRow("release date") << Values{{"release_date", "1985-03"}} << 0;
  QTest::newRow("other publisher") << Values{{"publisher", "Odin"}} << 0;
  QTest::newRow("other machine") << Values{{"machine", "48K"}} << 0;
  QTest::newRow("other media") << Values{{"side", 2}} << 0;
  QTest::newRow("other language") << Values{{"language", "es"}} << 0;
  QTest::newRow("other flags") << Values{{"mod_flags", "[h]"}} << 0;
  QTest::newRow("other description") << Values{{"content_desc", " v3"}} << 0;
  QTest::newRow("other format") << Values{{"format", "tzx"}} << 0;
  QTest::newRow("other notes") << Values{{"notes", ""}} << 0;
  QTest::newRow("demo") << Values{{"is_demo", 1}} << 0;
}

void TestOutputNames::alternateDumps() {
  QFETCH(Values, other);
  QFETCH(int, expected);
  const Values common = {
      {"machine", "128K"}, {"mod_flags", "[cr]"}, {"notes", "[Music]"}, {"content_desc", " v2"}};
  Values changed = common;
  // insert replaces the value of an existing key, so the row's fields override the common ones and
  // the rest stay the same for both files.
  for (auto it = other.cbegin(); it != other.cend(); ++it) changed.insert(it.key(), it.value());
  RecordArena arena;
  GameFile* file = makeFile(arena, common);
  GameFile* earlier = makeFile(arena, changed);
  // The same file is listed twice because places in the list are counted, not distinct files: a
  // match gives 2, a mismatch 0.
  QCOMPARE(file->countAlternateDumpsIn({earlier, earlier}), 2 * expected);
}

// Null entries and the file itself must be skipped, so a caller can pass a list that has gaps or
// already contains the file.
void TestOutputNames::alternateDumpsSkipSelfAndEmptyPlaces() {
  RecordArena arena;
  GameFile* file = makeFile(arena);
  GameFile* earlier = makeFile(arena);
  QCOMPARE(file->countAlternateDumpsIn({}), 0);
  QCOMPARE(file->countAlternateDumpsIn({nullptr, file}), 0);
  QCOMPARE(file->countAlternateDumpsIn({nullptr, earlier, file}), 1);

  // Files of separate releases of one game are no copies of each other.
  Game* game = earlier->game;
  // Year and publisher are empty and the country is GB, as in the first release. The two files
  // then agree in the values set here, and the separate release is what must bring the count to 0.
  GameRelease* second =
      arena.make<GameRelease>(1, QString(), QString(), QStringLiteral("GB"), game);
  game->addRelease(second);
  GameFile* rerelease = arena.make<GameFile>();
  rerelease->format = QStringLiteral("tap");
  // The second argument attaches the file to release 1, the one just added, instead of the
  // default.
  game->addFile(rerelease, 1);
  QCOMPARE(rerelease->countAlternateDumpsIn({earlier}), 0);
}

// Destinations are compared with case, so "out/A.tap" is a different place from "out/a.tap".
// Repeated entries count each time and null entries are skipped. Files with no destination yet
// give 0, though their empty strings are equal.
void TestOutputNames::filesWithSameDest() {
  RecordArena arena;
  GameFile* file = makeFile(arena, {{"dest", "out/a.tap"}});
  GameFile* same = makeFile(arena, {{"dest", "out/a.tap"}});
  GameFile* other = makeFile(arena, {{"dest", "out/A.tap"}});
  GameFile* none = makeFile(arena);
  QCOMPARE(file->countFilesWithSameDestIn({same, other, nullptr, same}), 2);
  QCOMPARE(file->countFilesWithSameDestIn({other}), 0);
  QCOMPARE(none->countFilesWithSameDestIn({none, none}), 0);
}

// No application object is created, as these tests need no event loop. The moc file has to be
// included after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_APPLESS_MAIN(TestOutputNames)
#include "test_output_names.moc"
