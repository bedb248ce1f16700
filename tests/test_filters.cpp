// The collection filters: the record predicates, the options that drop
// records, and the one format kept of a dump held in several.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "classes/catalogue/catalogue_builder.h"
#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "support/dat_fixtures.h"
#include "support/sort_fixture.h"

namespace {

// Records described in one line each: "label|zxdb_id|release|format|flags|marks"
// with the marks d=TEXT (its content is the DAT entry "Game (1985)(Pub)TEXT"),
// a (the same as d=[a], an alternate dump of the DAT), o=NAME (its own file
// name, content unknown; without blanks), n (numbered "[a]" by the run), x (a game marked
// adult), r (a Russian game), l=xx (a language of its own), s=N (side N).
// Catalogued records of one zxdb_id share a game; an id of 0 makes an
// uncatalogued game of the record's own.
struct Records {
  tw::RecordArena arena;
  QHash<int, tw::Game*> games;
  std::vector<tw::GameFile*> files;
  QHash<const tw::GameFile*, QString> labels;

  explicit Records(const QStringList& lines) {
    for (const QString& line : lines) add(line);
  }

  // An id of 0 is neither looked up nor stored, so two such records never share a game. For other
  // ids value() gives null on first use, and the game made then is found again by later lines.
  // Year and publisher agree with the DAT names built in add().
  tw::Game* gameFor(int zxdb_id, int release_seq) {
    tw::Game* game = zxdb_id != 0 ? games.value(zxdb_id) : nullptr;
    if (!game) {
      game = arena.make<tw::Game>(QStringLiteral("Game"), zxdb_id);
      game->setYear(QStringLiteral("1985"));
      game->setPublisher(QStringLiteral("Pub"));
      if (zxdb_id != 0) games.insert(zxdb_id, game);
    }
    // Fills the list without gaps, so that `releases[release_seq]` is valid: "r3|1|3" makes
    // releases 0 to 3, of which the first three have no file. A game made by an earlier line is
    // extended in the same way.
    while (static_cast<int>(game->releases.size()) <= release_seq) {
      const int seq = static_cast<int>(game->releases.size());
      game->addRelease(arena.make<tw::GameRelease>(seq, QString(), QString(), QString(), game));
    }
    return game;
  }

  void add(const QString& line) {
    // Empty fields are kept by this split, so a line needs all five bars even when flags and marks
    // are empty: "f|1|0|tap||" gives six fields.
    const QStringList fields = line.split(QLatin1Char('|'));
    const int zxdb_id = fields.at(1).toInt();
    const int release_seq = fields.at(2).toInt();
    tw::Game* game = gameFor(zxdb_id, release_seq);
    tw::GameFile* file = arena.make<tw::GameFile>();
    file->game = game;
    file->release = game->releases[release_seq];
    file->format = fields.at(3);
    file->mod_flags = fields.at(4);
    // The hash is taken from the whole line, label included, so records that differ only in their
    // label still have different contents.
    file->md5 = fixture::md5Of(line.toUtf8());
    // The marks are handled from left to right, each as a copy that may be rewritten. They are
    // separated by blanks, so a DAT text or a file name given in a mark cannot contain one.
    for (QString mark : fields.at(5).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (mark == QLatin1String("a")) mark = QStringLiteral("d=[a]");
      if (mark.startsWith(QLatin1String("d="))) {
        file->tosec_path = QStringLiteral("Sinclair ZX Spectrum\\Games\\Game (1985)(Pub)") +
                           mark.mid(2) + QLatin1Char('.') + file->format;
        // Registering the file with its game makes it a catalogued dump. "o=" sets a path without
        // this step, and so stands for a file whose content no DAT entry describes.
        game->addFile(file, release_seq);
      }
      if (mark.startsWith(QLatin1String("o="))) file->tosec_path = "in/" + mark.mid(2);
      if (mark == QLatin1String("n")) file->alt_mod_flag = QStringLiteral("[a]");
      // This mark and "r" are set on the game and so reach every record with the same id, while
      // "l=" and "s=" below touch only the record itself. Lines that must differ in the first two
      // need different ids.
      if (mark == QLatin1String("x")) game->x_rated = true;
      if (mark == QLatin1String("r")) game->setLanguage(QStringLiteral("ru"));
      if (mark.startsWith(QLatin1String("l="))) file->language = mark.mid(2);
      if (mark.startsWith(QLatin1String("s="))) file->side = mark.mid(2).toInt();
    }
    labels.insert(file, fields.at(0));
    files.push_back(file);
  }

  // A dropped record leaves a null pointer at its place in the list, shown as "-". The expected
  // lists can thus tell an emptied place from a list that was made shorter.
  QStringList labelsOf(const std::vector<tw::GameFile*>& entries) const {
    QStringList result;
    for (const tw::GameFile* entry : entries)
      result << (entry ? labels.value(entry) : QStringLiteral("-"));
    return result;
  }
};

// A catalogue of real-looking DAT names: a primary and its alternate, a file
// that names a memory range but is no alternate, one dump in two formats, a
// title with an educational file and an adult one, and a bad dump.
const QStringList FILTER_DAT_NAMES = {
    QStringLiteral("Rotatrix (1987)(Eurosoft).tap"),
    QStringLiteral("Rotatrix (1987)(Eurosoft)[a].tap"),
    QStringLiteral("Ultraviolet (1982)(ACS)(16K-48K).tzx"),
    QStringLiteral("Ultraviolet (1982)(ACS)(16K-48K).tap"),
    QStringLiteral("Maze (1983)(Stell)(16K).tap"),
    QStringLiteral("Maze (1984)(Softcat)[adult].tap"),
    QStringLiteral("Crash Course (1986)(Bytes)[b].tap"),
};
const QString UNKNOWN_NAME = QStringLiteral("hello.tap");

// What a whole sort run of those files did: the names in the output and the
// files left out, each by its DAT name (UNKNOWN_NAME for the unknown file).
struct Outcome {
  QStringList sorted;
  QStringList left_out;
};

}  // namespace

class TestFilters : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // Declared after `dir_` so that it is destroyed first: the catalogue file lies in that folder,
  // and an open file can keep Windows from removing it. cleanup() follows the same order.
  std::unique_ptr<tw::Database> db_;

  // Sorts the files of FILTER_DAT_NAMES given by their places in the list
  // (its size standing for the unknown file), each from an input folder of
  // its own, in the order given.
  Outcome sortDatFiles(const QByteArray& options_json, const QList<int>& order) {
    fixture::WorkFolder work;
    // QVERIFY returns from the function without a value and cannot be used in one that returns an
    // Outcome, hence qFatal, which ends the whole test program.
    if (!work.isValid()) qFatal("no work folder");
    const QString dat = work.at(QStringLiteral("dats/Sinclair ZX Spectrum - Games - [TAP].dat"));
    fixture::writeFile(dat, fixture::datOf(QStringLiteral("Sinclair ZX Spectrum - Games - [TAP]"),
                                           FILTER_DAT_NAMES));
    tw::CatalogueBuildOptions build;
    build.inputs = QStringList{dat};
    build.output = work.at(QStringLiteral("catalogue.db"));
    // All seven names must have become entries. One that was not taken in would later be met as an
    // unknown file and change the meaning of every expected list.
    if (tw::buildCatalogue(build).files != FILTER_DAT_NAMES.size()) qFatal("catalogue not built");
    tw::Database catalogue(build.output);

    tw::SortOptions options = tw::SortOptions::fromJson(options_json);
    QHash<QString, QString> names;  // by source path
    for (const int i : order) {
      const bool unknown = i == FILTER_DAT_NAMES.size();
      const QString name = unknown ? UNKNOWN_NAME : FILTER_DAT_NAMES[i];
      // The folders become in0, in1 and so on, in the order given. Every source is called "file"
      // plus its extension, so separate folders keep them from overwriting each other, and only
      // their content can connect them with a DAT entry. For the order 1, 0, 2 the alternate is
      // in0/file.tap.
      const QString folder = work.at(QStringLiteral("in%1").arg(options.input_locations.size()));
      const QString source = folder + QStringLiteral("/file.") + name.section(QLatin1Char('.'), -1);
      fixture::writeFile(source, unknown ? QByteArray("homebrew") : fixture::datContentOf(name));
      options.input_locations << folder;
      names.insert(source, name);
    }
    options.output_location = work.at(QStringLiteral("out"));
    tw::Sorter run(catalogue, options);
    run.sortFiles();
    Outcome outcome;
    for (const QString& path : fixture::filesBelow(options.output_location))
      outcome.sorted << path.section(QLatin1Char('/'), -1);
    // The unknown file keeps its source's name.
    outcome.sorted.replaceInStrings(QRegularExpression(QStringLiteral("^file\\.tap$")),
                                    UNKNOWN_NAME);
    // Sorting comes after the unknown file has got its name back, since the expected lists are
    // sorted with UNKNOWN_NAME in them.
    outcome.sorted.sort();
    for (const tw::FileOutcome& file : run.outcomes) {
      // The source path must be spelled as it was stored in `names`; a path that is not found
      // gives an empty string, which shows up as a difference in the comparison.
      if (file.kind == tw::FileOutcome::LeftOut) outcome.left_out << names.value(file.source);
    }
    outcome.left_out.sort();
    return outcome;
  }

  // Builds a sorter but starts no sort. The tests put their records into `collected_files`
  // themselves and call single filter steps, so the empty catalogue made in init() is enough.
  std::unique_ptr<tw::Sorter> run(const QByteArray& options_json) {
    tw::SortOptions options = tw::SortOptions::fromJson(options_json);
    options.cache = false;
    options.output_location = dir_->path() + QStringLiteral("/out");
    return std::make_unique<tw::Sorter>(*db_, options);
  }

 private slots:
  // Qt Test calls this before every data row as well, not just once for each function, so each row
  // starts with a new folder and a new catalogue.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QString catalogue = dir_->path() + QStringLiteral("/catalogue.db");
    QVERIFY(fixture::writeCatalogue(catalogue, {}));
    db_ = std::make_unique<tw::Database>(catalogue);
  }
  void cleanup() {
    db_.reset();
    dir_.reset();
  }

  void predicates_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("hack");
    QTest::addColumn<bool>("bad_dump");
    QTest::addColumn<bool>("alternate");
    QTest::addColumn<bool>("x_rated");
    QTest::addColumn<int>("release_seq");
    QTest::newRow("plain") << "f|1|0|tap||" << false << false << false << false << 0;
    QTest::newRow("cracked") << "f|1|0|tap|[cr]|" << true << false << false << false << 0;
    QTest::newRow("hacked") << "f|1|0|tap|[h Someone]|" << true << false << false << false << 0;
    QTest::newRow("modified") << "f|1|0|tap|[m]|" << true << false << false << false << 0;
    QTest::newRow("fixed") << "f|1|0|tap|[f]|" << true << false << false << false << 0;
    QTest::newRow("trained") << "f|1|0|tap|[t +2]|" << true << false << false << false << 0;
    QTest::newRow("translated") << "f|1|0|tap|[tr de]|" << true << false << false << false << 0;
    QTest::newRow("bad dump") << "f|1|0|tap|[b]|" << false << true << false << false << 0;
    QTest::newRow("second bad dump") << "f|1|0|tap|[b2]|" << false << true << false << false << 0;
    // An "[a]" among the flags alone does not make an alternate. The next two rows show what does:
    // a catalogued DAT entry whose own name has "[a]" or a numbered form of it.
    QTest::newRow("alternate flag only")
        << "f|1|0|tap|[a]|" << false << false << false << false << 0;
    QTest::newRow("catalogued alternate") << "f|1|0|tap||a" << false << false << true << false << 0;
    QTest::newRow("second alternate of the DAT")
        << "f|1|0|tap||d=[a2]" << false << false << true << false << 0;
    QTest::newRow("primary of the DAT") << "f|1|0|tap||d=" << false << false << false << false << 0;
    // "d=" with nothing after it is the DAT's primary entry. The "[a]" that the run gives to tell
    // equal names apart must not turn it into an alternate, or the filter would drop it.
    QTest::newRow("numbered by the run")
        << "f|1|0|tap||d= n" << false << false << false << false << 0;
    QTest::newRow("named [a], content not the DAT's")
        << "f|1|0|tap||o=Game[a].tap" << false << false << false << false << 0;
    QTest::newRow("uncatalogued alternate")
        << "f|0|0|tap||a" << false << false << false << false << 0;
    // With no name of its own, the file takes the answer from its game. The rows below show that a
    // name, whether from the DAT or the file's own, comes before the game's mark: "(16K)" is not
    // adult although the title is marked so.
    QTest::newRow("adult") << "f|1|0|tap||x" << false << false << false << true << 0;
    QTest::newRow("adult DAT entry")
        << "f|1|0|tap||d=[adult]" << false << false << false << true << 0;
    QTest::newRow("another file of the title adult")
        << "f|1|0|tap||x d=(16K)" << false << false << false << false << 0;
    QTest::newRow("adult by its own name")
        << "f|0|0|tap||o=Game[adult].tap" << false << false << false << true << 0;
    QTest::newRow("not adult by its own name, title adult")
        << "f|1|0|tap||x o=Game.tap" << false << false << false << false << 0;
    QTest::newRow("third release") << "f|1|2|tap||" << false << false << false << false << 2;
  }
  void predicates() {
    QFETCH(QString, record);
    QFETCH(bool, hack);
    QFETCH(bool, bad_dump);
    QFETCH(bool, alternate);
    QFETCH(bool, x_rated);
    QFETCH(int, release_seq);
    Records records({record});
    const tw::GameFile* file = records.files.front();
    QCOMPARE(file->isHack(), hack);
    QCOMPARE(file->isBadDump(), bad_dump);
    QCOMPARE(file->isAlternate(), alternate);
    QCOMPARE(file->isXRated(), x_rated);
    QCOMPARE(file->getReleaseSeq(), release_seq);
  }

  void recordWithoutReleaseOrGame() {
    tw::RecordArena arena;
    const tw::GameFile* file = arena.make<tw::GameFile>();
    QCOMPARE(file->getReleaseSeq(), 0);
    QVERIFY(!file->isAlternate());
    QVERIFY(!file->isXRated());
  }

  void sortIndex_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("formats");
    QTest::addColumn<int>("index");
    // Without a list the built-in order applies, running from tap at 0 to wmf at 25. A format that
    // is not listed gets 99, behind every listed one, so choosing the smallest index needs no
    // special case.
    QTest::newRow("first") << "tap" << QStringList() << 0;
    QTest::newRow("dsk at its first place") << "dsk" << QStringList() << 1;
    QTest::newRow("last") << "wmf" << QStringList() << 25;
    QTest::newRow("not a game format") << "zip" << QStringList() << 99;
    QTest::newRow("own list") << "tap" << QStringList{"tzx", "tap"} << 1;
    QTest::newRow("missing from own list") << "z80" << QStringList{"tzx", "tap"} << 99;
  }
  void sortIndex() {
    QFETCH(QString, format);
    QFETCH(QStringList, formats);
    QFETCH(int, index);
    tw::RecordArena arena;
    tw::GameFile* file = arena.make<tw::GameFile>();
    file->format = format;
    QCOMPARE(formats.isEmpty() ? file->getSortIndex() : file->getSortIndex(formats), index);
  }

  void equalsInContent_data() {
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("equal");
    QTest::newRow("another format") << "o|1|0|tzx|[cr]|" << true;
    // The first record has no DAT entry here, so the "[a]" of the other does not part them. Where
    // the records compared all have DAT entries it does, as a row of preferredFormat() shows.
    QTest::newRow("an alternate dump") << "o|1|0|tap|[cr]|a" << true;
    QTest::newRow("another game") << "o|2|0|tap|[cr]|" << false;
    QTest::newRow("another release") << "o|1|1|tap|[cr]|" << false;
    QTest::newRow("other flags") << "o|1|0|tap|[h]|" << false;
    QTest::newRow("another language") << "o|1|0|tap|[cr]|l=es" << false;
    QTest::newRow("another side") << "o|1|0|tap|[cr]|s=2" << false;
  }
  void equalsInContent() {
    QFETCH(QString, other);
    QFETCH(bool, equal);
    Records records({"f|1|0|tap|[cr]|", other});
    tw::GameFile* file = records.files[0];
    // Set in every row, so the rows that expect equality also show that a flag given by the run
    // plays no part in the comparison.
    records.files[1]->alt_mod_flag = QStringLiteral("[a]");
    const std::vector<tw::GameFile*> expected =
        equal ? records.files : std::vector<tw::GameFile*>{file};
    QCOMPARE(file->getEquals(records.files), expected);
    // Without itself in the list, only the others are given.
    QCOMPARE(file->getEquals({records.files[1]}).size(), std::size_t(equal ? 1 : 0));
  }

  // One game's list through filterCollectedFiles; "-" is an empty place.
  void filtersDropRecords_data() {
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QString>("game_name");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("kept");

    // The records share game 1, apart from the unknown one, so the mark "x" applies to all of
    // them; that has no effect while adult titles are kept.
    const QStringList mixed = {"plain|1|0|tap||",     "alternate|1|0|tap||a",
                               "bad|1|0|tap|[b]|",    "hack|1|0|tap|[cr]|",
                               "adult|1|0|tap||x",    "unknown|0|0|tap||",
                               "rerelease|1|1|tap||", "translated|1|0|tap|[tr en]|"};
    QTest::newRow("defaults: alternates and bad dumps go")
        << QByteArray("{}") << "Game" << mixed
        << QStringList{"plain", "-", "-", "hack", "adult", "unknown", "rerelease", "translated"};
    QTest::newRow("every kind kept")
        << QByteArray(R"({"include_alternate": true, "include_bad_dumps": true})") << "Game"
        << mixed << QStringList{"plain", "alternate", "bad",       "hack",
                                "adult", "unknown",   "rerelease", "translated"};
    // A translation counts as a hack and goes with the rest. The file flagged "[a]" stays although
    // alternates are dropped by default, because it has no DAT entry that says so.
    QTest::newRow("hacks go, translations too")
        << QByteArray(R"({"include_hacks": false, "include_bad_dumps": true})") << "Game"
        << QStringList{"cr|1|0|tap|[cr]|", "h|1|0|tap|[h]|", "m|1|0|tap|[m]|",
                       "f|1|0|tap|[f]|",   "t|1|0|tap|[t]|", "tr|1|0|tap|[tr de]|",
                       "a|1|0|tap|[a]|",   "b|1|0|tap|[b]|", "plain|1|0|tap||"}
        << QStringList{"-", "-", "-", "-", "-", "-", "a", "b", "plain"};
    QTest::newRow("adult titles go")
        << QByteArray(R"({"include_xrated": false})") << "Game"
        << QStringList{"adult|1|0|tap||x", "plain|2|0|tap||"} << QStringList{"-", "plain"};
    QTest::newRow("unknown files go")
        << QByteArray(R"({"include_unknown_files": false})") << "Game"
        << QStringList{"unknown|0|0|tap||", "known|1|0|tap||"} << QStringList{"-", "known"};
    QTest::newRow("re-releases after release 0 go")
        << QByteArray(R"({"include_rereleases": false})") << "Game"
        << QStringList{"r0|1|0|tap||", "r2|1|2|tap||", "r2b|1|2|tzx||"}
        << QStringList{"r0", "-", "-"};
    // The lowest release present is the measure, not release 0: both files are of release 3, so
    // neither comes after a first one.
    QTest::newRow("a later release alone is no re-release")
        << QByteArray(R"({"include_rereleases": false})") << "Game"
        << QStringList{"r3|1|3|tap||", "r3b|1|3|tzx||"} << QStringList{"r3", "r3b"};
    // The lowest release is found among all the records, before any is dropped. The bad dump is
    // lost, but its release 0 still makes r1 a re-release.
    QTest::newRow("the first release counts though dropped")
        << QByteArray(R"({"include_rereleases": false})") << "Game"
        << QStringList{"bad r0|1|0|tap|[b]|", "r1|1|1|tap||"} << QStringList{"-", "-"};
    QTest::newRow("an unknown file counts as release 0")
        << QByteArray(R"({"include_rereleases": false})") << "Game"
        << QStringList{"unknown|0|0|tap||", "r1|1|1|tap||"} << QStringList{"unknown", "-"};
    // The language is looked for in steps: a translation flag outweighs the game, so "[tr en]"
    // passes for a Russian title; a file's own language decides between the two records of game 3;
    // where nothing is set, English is assumed.
    QTest::newRow("languages en and es")
        << QByteArray(R"({"languages": ["en", "es"]})") << "Game"
        << QStringList{"ru into en|1|0|tap|[tr en]|r", "ru|2|0|tap||r", "own es|3|0|tap||l=es",
                       "own de|3|0|tzx||l=de", "default en|4|0|tap||"}
        << QStringList{"ru into en", "-", "own es", "-", "default en"};
    // The bad dump goes first. The tzx and the tap are then one content, of which the tap is kept,
    // while side 2 is a content of its own. The list is built anew in this step, so no "-"
    // remains.
    QTest::newRow("one format kept, no empty place left")
        << QByteArray(R"({"include_alternate_formats": false})") << "Game"
        << QStringList{"bad|1|0|tap|[b]|", "tzx|1|0|tzx||", "z80 side 2|1|0|z80||s=2",
                       "tap|1|0|tap||"}
        << QStringList{"z80 side 2", "tap"};
    // Records under an empty game name are not compared with each other, so both formats stay, and
    // the place of the bad dump stays empty.
    QTest::newRow("a list without a game name keeps every format")
        << QByteArray(R"({"include_alternate_formats": false})") << ""
        << QStringList{"bad|1|0|tap|[b]|", "tzx|1|0|tzx||", "tap|1|0|tap||"}
        << QStringList{"-", "tzx", "tap"};
  }
  void filtersDropRecords() {
    QFETCH(QByteArray, options);
    QFETCH(QString, game_name);
    QFETCH(QStringList, records);
    QFETCH(QStringList, kept);
    // Declared before the sorter, so the records outlive the pointers that the sorter's collection
    // holds to them.
    Records made(records);
    const auto sorter = run(options);
    sorter->collected_files[game_name] = made.files;
    sorter->filterCollectedFiles();
    QCOMPARE(made.labelsOf(sorter->collected_files[game_name]), kept);
  }

  // Several games in one collection are each filtered on their own.
  void gamesAreFilteredApart() {
    // The lowest release is 0 in the first list and 1 in the second. Were it taken over the whole
    // collection, "b r1" would be dropped as well.
    Records first({"a r0|1|0|tap||", "a r1|1|1|tap||"});
    Records second({"b r1|2|1|tap||", "b r2|2|2|tap||"});
    const auto sorter = run(R"({"include_rereleases": false})");
    sorter->collected_files[QStringLiteral("A")] = first.files;
    sorter->collected_files[QStringLiteral("B")] = second.files;
    sorter->filterCollectedFiles();
    QCOMPARE(first.labelsOf(sorter->collected_files[QStringLiteral("A")]),
             (QStringList{"a r0", "-"}));
    QCOMPARE(second.labelsOf(sorter->collected_files[QStringLiteral("B")]),
             (QStringList{"b r1", "-"}));
  }

  // The format kept of one dump, by the include list in force.
  void preferredFormat_data() {
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("kept");
    const QStringList tzx_then_tap = {"tzx|1|0|tzx||", "tap|1|0|tap||"};
    QTest::newRow("default order: tap first")
        << QByteArray("{}") << tzx_then_tap << QStringList{"tap"};
    QTest::newRow("include_only in force: tzx first")
        << QByteArray(R"({"include_filter_on": true, "include_only": ["tzx", "tap"]})")
        << tzx_then_tap << QStringList{"tzx"};
    QTest::newRow("include_only not in force")
        << QByteArray(R"({"include_filter_on": false, "include_only": ["tzx", "tap"]})")
        << tzx_then_tap << QStringList{"tap"};
    QTest::newRow("unlisted formats come last")
        << QByteArray(R"({"include_filter_on": true, "include_only": ["z80"]})")
        << QStringList{"tap|1|0|tap||", "tzx|1|0|tzx||", "z80|1|0|z80||"} << QStringList{"z80"};
    // Both formats get the index 99, and the first in the list wins the tie. The built-in order,
    // which would prefer the tap, is not used as a second criterion.
    QTest::newRow("among unlisted formats the first")
        << QByteArray(R"({"include_filter_on": true, "include_only": ["z80"]})")
        << QStringList{"tzx|1|0|tzx||", "tap|1|0|tap||"} << QStringList{"tzx"};
    QTest::newRow("one format twice: the first")
        << QByteArray("{}") << QStringList{"first|1|0|tap||", "second|1|0|tap||a"}
        << QStringList{"first"};
    // The primary in tzx and in tap is one dump, and the tap is kept; the alternate is another
    // dump and stays. The tap keeps its own place behind the alternate and does not move up to
    // where the tzx stood.
    QTest::newRow("the DAT's alternate is another dump")
        << QByteArray("{}") << QStringList{"tzx|1|0|tzx||d=", "alt|1|0|tap||a", "tap|1|0|tap||d="}
        << QStringList{"alt", "tap"};
    QTest::newRow("survivors keep their order")
        << QByteArray("{}")
        << QStringList{"tzx|1|0|tzx||", "other|1|0|z80|[h]|", "tap|1|0|tap||",
                       "other tap|1|0|tap|[h]|", "last|2|0|dsk||"}
        << QStringList{"tap", "other tap", "last"};
  }
  void preferredFormat() {
    QFETCH(QByteArray, options);
    QFETCH(QStringList, records);
    QFETCH(QStringList, kept);
    Records made(records);
    const auto sorter = run(options);
    QCOMPARE(made.labelsOf(sorter->filterOutAlternateFormats(made.files)), kept);
    // Through the filter step, with alternate dumps kept so that only formats
    // decide.
    QByteArray through = options;
    // Inserts the two options just behind the opening brace. "{}" has a size of 2 and gets no
    // comma at the end; any longer text already has members, and the comma must separate them from
    // the new ones or the JSON would be invalid.
    through.insert(1, options.size() > 2 ? "\"include_alternate_formats\": false, "
                                           "\"include_alternate\": true, "
                                         : "\"include_alternate_formats\": false, "
                                           "\"include_alternate\": true");
    const auto filtering = run(through);
    // The second pass starts from `made.files` again, so the direct call above must give back a
    // list of its own and leave this one as it was.
    filtering->collected_files[QStringLiteral("Game")] = made.files;
    filtering->filterCollectedFiles();
    QCOMPARE(made.labelsOf(filtering->collected_files[QStringLiteral("Game")]), kept);
  }

  // Whatever the order the files are met in, the DAT's "[a]" entry is the
  // alternate left out, and a file that is no "[a]" entry stays.
  void alternatesKeepTheDatPrimaries_data() {
    QTest::addColumn<bool>("alternate_first");
    QTest::newRow("alternate met first") << true;
    QTest::newRow("primary met first") << false;
  }
  void alternatesKeepTheDatPrimaries() {
    QFETCH(bool, alternate_first);
    // The numbers are places in FILTER_DAT_NAMES: 1 is the "[a]" entry, 0 its primary, and 2 the
    // file with the memory range. The expected result is the same for both orders.
    const QList<int> order = alternate_first ? QList<int>{1, 0, 2} : QList<int>{0, 1, 2};
    const Outcome outcome = sortDatFiles("{}", order);
    QCOMPARE(outcome.sorted, (QStringList{FILTER_DAT_NAMES[0], FILTER_DAT_NAMES[2]}));
    QCOMPARE(outcome.left_out, QStringList{FILTER_DAT_NAMES[1]});
  }

  // Each option acts when every other keeps everything, and a title's adult
  // file leaves its other files alone.
  void everyOptionActsAlone_data() {
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QStringList>("left_out");
    const QByteArray keep = R"("include_alternate": true, "include_bad_dumps": true)";
    QTest::newRow("everything kept") << "{" + keep + "}" << QStringList();
    QTest::newRow("no x-rated titles")
        << "{" + keep + R"(, "include_xrated": false})" << QStringList{FILTER_DAT_NAMES[5]};
    // Does not use `keep`, because alternates must fall under their default here. The names are
    // listed in sorted order, Maze before Rotatrix, as sortDatFiles() gives them.
    QTest::newRow("no x-rated titles, no alternates")
        << QByteArray(R"({"include_bad_dumps": true, "include_xrated": false})")
        << QStringList{FILTER_DAT_NAMES[5], FILTER_DAT_NAMES[1]};
    QTest::newRow("no unknown files")
        << "{" + keep + R"(, "include_unknown_files": false})" << QStringList{UNKNOWN_NAME};
    QTest::newRow("no bad dumps by default")
        << QByteArray(R"({"include_alternate": true})") << QStringList{FILTER_DAT_NAMES[6]};
    // Places 2 and 3 are one dump as tzx and tap. The built-in order prefers tap, so the tzx is
    // left out.
    QTest::newRow("one format of a dump") << "{" + keep + R"(, "include_alternate_formats": false})"
                                          << QStringList{FILTER_DAT_NAMES[2]};
  }
  void everyOptionActsAlone() {
    QFETCH(QByteArray, options);
    QFETCH(QStringList, left_out);
    QList<int> order;
    // Runs up to and including the size, since that number stands for the unknown file: 0 to 7 for
    // seven names.
    for (int i = 0; i <= FILTER_DAT_NAMES.size(); ++i) order << i;
    const Outcome outcome = sortDatFiles(options, order);
    QCOMPARE(outcome.left_out, left_out);
    QStringList all = FILTER_DAT_NAMES;
    all << UNKNOWN_NAME;
    // What is not left out must be in the output under its full name, so a file that was lost
    // without being reported would be noticed too.
    for (const QString& name : left_out) all.removeOne(name);
    all.sort();
    QCOMPARE(outcome.sorted, all);
  }

  void bestCandidate() {
    // The dsk stands in the middle, so neither the first nor the last place in the list can give
    // the right answer by chance; only the built-in order of formats does.
    Records made({"z80|1|0|z80||", "dsk|1|0|dsk||", "tzx|1|0|tzx||"});
    const auto sorter = run("{}");
    QCOMPARE(made.labels.value(sorter->getBestCandidate(made.files)), QStringLiteral("dsk"));
  }
};

QTEST_APPLESS_MAIN(TestFilters)
#include "test_filters.moc"
