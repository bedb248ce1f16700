// End-to-end sort runs on real folders, archives and a real catalogue.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/base/progress_sink.h"
#include "classes/catalogue/database.h"
#include "classes/files/file_writing.h"
#include "classes/files/hash_cache.h"
#include "classes/files/staging_folder.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "support/sort_fixture.h"

using fixture::CatalogueFile;
using fixture::CatalogueGame;

namespace {

// The contents are short texts because only their digests and sizes matter. The catalogue entries
// are built from these same constants, so a text can be changed without touching the catalogue, as
// long as no two become equal.
const QByteArray MANIC = "manic miner tape image";
const QByteArray MANIC_ALT = "manic miner, another dump of the same release";
const QByteArray JSW = "jet set willy tape";
const QByteArray ALPHA = "alpha contents";
const QByteArray BETA = "beta contents";
const QByteArray GAMMA = "gamma contents";
const QByteArray DELTA = "delta contents";
// Bears the CRC-32 the catalogue lists for Delta, but not its content.
const QByteArray FORGED = "not delta at all";
// The names the sorter is expected to build from the catalogue's title, year and publisher and the
// format of the file. No input file has to bear them.
const QString MANIC_NAME = QStringLiteral("Manic Miner (1983)(Bug-Byte).tap");
const QString DELTA_NAME = QStringLiteral("Delta (1988)(Delta Soft).tap");

// Alpha and Beta share a listed CRC-32 (Beta's is made up), so a member
// with that CRC-32 is ambiguous; Gamma's listed CRC-32 matches no content.
QList<CatalogueGame> catalogueGames() {
  // Each game serves a case of its own. Manic Miner has two files, for a further dump of a known
  // release; Jet Set Willy is a tzx, for the format lists; Gamma is a demo, for the folder
  // patterns; Delta lists the CRC-32 of FORGED, for deleting sources. A file given without a
  // CRC-32 is found by that of its content.
  return {
      {1,
       "Manic Miner",
       "Bug-Byte",
       "1983",
       "Arcade Game - Action",
       {CatalogueFile{MANIC}, CatalogueFile{MANIC_ALT}}},
      {2,
       "Jet Set Willy",
       "Software Projects",
       "1984",
       "Arcade Game - Action",
       {CatalogueFile{JSW, "tzx"}}},
      {3, "Alpha", "Alpha Soft", "1985", "Arcade Game - Action", {CatalogueFile{ALPHA}}},
      {4,
       "Beta",
       "Beta Soft",
       "1986",
       "Arcade Game - Action",
       {CatalogueFile{BETA, "tap", fixture::crc32Of(ALPHA)}}},
      {5, "Gamma", "Gamma Soft", "1987", "Scene Demo", {CatalogueFile{GAMMA, "tap", "deadbeef"}}},
      {6,
       "Delta",
       "Delta Soft",
       "1988",
       "Arcade Game - Action",
       {CatalogueFile{DELTA, "tap", fixture::crc32Of(FORGED)}}},
  };
}

}  // namespace

// Lets QTest::addColumn() and QFETCH() carry this type in formatListsChooseWhatIsSorted(). The
// macro has to stand in the global namespace, which is why the unnamed namespace is closed before
// it and opened again after it.
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

using Call = std::tuple<qint64, std::optional<qint64>, QString>;

// Records every progress call; may cancel the run at a given point.
class RecordingSink : public tw::ProgressSink {
 public:
  // Later calls of a phase come with an empty label, so phase keeps the last label that had text.
  // It is brought up to date before the cancel check and on_call, and both therefore see the phase
  // that this call belongs to.
  void updateProgressBar(qint64 current, std::optional<qint64> maximum,
                         const QString& label) override {
    calls.emplace_back(current, maximum, label);
    if (!label.isEmpty()) phase = label;
    // Compares with >= because not each step brings a call: in progressCallsFollowThePhases() the
    // second of two files gets none. A run that passes cancel_at without reporting that very step
    // is still cancelled at its next call.
    if (run && phase == cancel_phase && current >= cancel_at) run->cancel();
    if (on_call) on_call(phase, current);
  }
  // Runs inside the progress call, and the sorter's thread waits for it. A test can therefore
  // change files at a known step of the run, while copies already handed to the second thread go
  // on.
  std::function<void(const QString& phase, qint64 current)> on_call;
  std::vector<Call> calls;
  // Null unless a test wants to cancel; the sink then never stops a run. It points to a Sorter the
  // test owns, so it must not be used after that Sorter is gone.
  tw::Sorter* run = nullptr;
  QString phase;
  QString cancel_phase;
  qint64 cancel_at = 0;
};

}  // namespace

// A typical slot places files below "in", calls sort() and compares sorted() and the counts of the
// returned run with the row's expectations. init() and cleanup() run around each data row, not
// just around each slot, so no row sees the folders or the catalogue of another.
class TestSorter : public QObject {
  Q_OBJECT

  std::unique_ptr<fixture::WorkFolder> work_;
  // A Sorter is given a reference to it, so a slot that swaps the catalogue, as
  // writeTwoReleaseCatalogue() does, has to do so before it builds one.
  std::unique_ptr<tw::Database> db_;

  QString at(const QString& relative) const { return work_->at(relative); }

  // Takes names relative to the work folder. A slot that changes a location on the result
  // afterwards passes it through at() itself, since nothing turns it into a full path any more.
  tw::SortOptions options(const QStringList& inputs = {QStringLiteral("in")}) const {
    return fixture::sortOptionsBelow(work_->path(), inputs);
  }
  // Returns when the run has ended. The entries and outcomes a test looks at belong to the
  // returned Sorter, so it has to be kept in a variable for as long as they are used.
  std::unique_ptr<tw::Sorter> sort(const tw::SortOptions& run_options) {
    return fixture::runSort(*db_, run_options);
  }

  // Paths relative to the output folder. The tests compare the whole list in its order, so an
  // expected list has to be written sorted, with "[a2]" before "[a]" and ".tap" before "[a].tap".
  QStringList sorted() const { return fixture::filesBelow(at(QStringLiteral("sorted"))); }

  // "f000.tap", "f001.tap" ...: the names of numberedFiles().
  static QString numberedName(int i) {
    // Three digits with leading zeros, so that number 50 gives the "f050.tap" that
    // copiesUnderWayAreAccountedFor() removes by name.
    return QStringLiteral("f%1.tap").arg(i, 3, 10, QLatin1Char('0'));
  }
  // `count` small files the catalogue does not know in the folder "in", each
  // holding its number.
  bool placeNumberedFiles(int count) {
    // The contents differ from file to file. Equal ones would be taken for duplicates, and the
    // tests that count on `count` separate files would come out short.
    for (int i = 0; i < count; ++i) {
      if (!fixture::writeFile(at(QStringLiteral("in/") + numberedName(i)), QByteArray::number(i)))
        return false;
    }
    return true;
  }

  // Places "archive.zip#member" as a member of a real archive, anything else
  // as a plain file, below the folder "in".
  bool place(const QString& source, const QByteArray& content) {
    // Splits at the first "#": "pack.zip#x.tap" becomes the archive pack.zip with the member
    // x.tap. A bare "big.zip" has no "#" and is written as plain bytes, so it is an archive by its
    // name only. RAR files go through a writer of their own; for the others the suffix picks the
    // archive type.
    const int hash = source.indexOf(QLatin1Char('#'));
    if (hash < 0) return fixture::writeFile(at(QStringLiteral("in/") + source), content);
    const QString archive = source.left(hash);
    if (archive.endsWith(QLatin1String(".rar")))
      return fixture::writeStoredRar(at(QStringLiteral("in/") + archive), source.mid(hash + 1),
                                     content);
    return fixture::makeArchive(at(QStringLiteral("in/") + archive),
                                {{source.mid(hash + 1), content}},
                                QFileInfo(archive).suffix().toLower());
  }

 private slots:
  // Called before each data row. The catalogue is written first and opened second, and it lies in
  // the work folder but outside "in", so no run takes it for input.
  void init() {
    work_ = std::make_unique<fixture::WorkFolder>();
    QVERIFY(work_->isValid());
    QVERIFY(fixture::writeCatalogue(at(QStringLiteral("catalogue.db")), catalogueGames()));
    db_ = std::make_unique<tw::Database>(at(QStringLiteral("catalogue.db")));
  }

  // The database is closed before the folder that holds its file is removed.
  void cleanup() {
    db_.reset();
    work_.reset();
  }

  // Two ways of knowing a file are covered. A plain file is looked up by the MD5 of its content
  // and, failing that, by its name. A member is looked up by its CRC-32, and by MD5 when several
  // catalogue files share that CRC-32.
  void identifiesFiles_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain file by MD5, whatever its name") << "whatever.tap" << MANIC << MANIC_NAME;
    QTest::newRow("zip member by listed CRC-32") << "pack.zip#x.tap" << MANIC << MANIC_NAME;
    QTest::newRow("7z member by listed CRC-32") << "pack.7z#x.tap" << MANIC << MANIC_NAME;
    QTest::newRow("zip member by MD5 when the CRC-32 is ambiguous")
        << "pack.zip#a.tap" << ALPHA << "Alpha (1985)(Alpha Soft).tap";
    QTest::newRow("7z member by MD5 when the CRC-32 is ambiguous")
        << "pack.7z#a.tap" << ALPHA << "Alpha (1985)(Alpha Soft).tap";
    // A tar archive lists no CRC-32 for its members, so the sorter has to work it out from the
    // member's data before the same lookup can be made.
    QTest::newRow("tar member by its CRC-32") << "pack.tar#x.tap" << MANIC << MANIC_NAME;
    QTest::newRow("RAR member by MD5 when the CRC-32 is ambiguous")
        << "pack.rar#a.tap" << ALPHA << "Alpha (1985)(Alpha Soft).tap";
    // The content is in no catalogue entry, so the name is all there is to go by. The file keeps
    // its name because the catalogue's release gives the same one.
    QTest::newRow("plain file by name when the MD5 is unknown")
        << "Jet Set Willy (1984)(Software Projects).tzx" << QByteArray("another dump")
        << "Jet Set Willy (1984)(Software Projects).tzx";
    QTest::newRow("plain file by MD5 though its listed CRC-32 is wrong")
        << "g.tap" << GAMMA << "Gamma (1987)(Gamma Soft).tap";
    // The catalogue lists "deadbeef" for Gamma, which is not the CRC-32 of its content. The lookup
    // therefore finds nothing and the member ends as unknown, although the row above finds the
    // same content by MD5 as a plain file.
    QTest::newRow("member whose CRC-32 is unknown is not hashed")
        << "pack.zip#g.tap" << GAMMA << "Unknown Files/g.tap";
    QTest::newRow("unknown plain file")
        << "Nothing Known.tap" << QByteArray("???") << "Unknown Files/Nothing Known.tap";
  }
  void identifiesFiles() {
    QFETCH(QString, source);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QVERIFY(place(source, content));
    const auto run = sort(options());
    QCOMPARE(sorted(), QStringList{expected});
    // The name alone would not show that the right bytes arrived, above all for members that had
    // to be unpacked.
    QCOMPARE(fixture::readFile(at(QStringLiteral("sorted/") + expected)), content);
    QCOMPARE(run->files_sorted, 1);
    QCOMPARE(run->files_skipped, 0);
    QCOMPARE(run->errors, QString());
  }

  // A release found by MD5 takes a missing year, publisher or country from
  // the file's name when its game has several releases.
  // A game whose second release holds the only catalogued file and leaves
  // its year and publisher to the game.
  void writeTwoReleaseCatalogue() {
    // Release 0 carries the year, publisher and country, release 1 leaves all three empty, and the
    // one file hangs on release 1. It replaces the catalogue of init(), so it has to be called
    // before the run is built.
    const QString path = at(QStringLiteral("releases.db"));
    QVERIFY(fixture::writeFile(path, QByteArray()));
    {
      tw::Database database(path);
      database.createTables();
      // The arena owns the game, the releases and the file, which only point to one another. It
      // has to live until the database has stored them.
      tw::RecordArena arena;
      tw::Game* game = arena.make<tw::Game>(QStringLiteral("Manic Miner"), 1);
      game->setPublisher(QStringLiteral("Bug-Byte"));
      game->setYear(QStringLiteral("1983"));
      game->setGenre(QStringLiteral("Arcade Game - Action"));
      game->addRelease(arena.make<tw::GameRelease>(
          0, QStringLiteral("1983"), QStringLiteral("Bug-Byte"), QStringLiteral("GB"), game));
      game->addRelease(arena.make<tw::GameRelease>(1, QString(), QString(), QString(), game));
      tw::GameFile* file = arena.make<tw::GameFile>();
      file->format = QStringLiteral("tap");
      file->size = MANIC_ALT.size();
      file->md5 = fixture::md5Of(MANIC_ALT);
      file->crc32 = fixture::crc32Of(MANIC_ALT);
      file->sha1 = fixture::sha1Of(MANIC_ALT);
      // The 1 is the release the file belongs to. With only the digests of MANIC_ALT in this
      // catalogue, the content MANIC is not known here.
      game->addFile(file, 1);
      database.addGame(game);
      database.commit();
    }
    // The database that wrote the file was closed at the end of the block above, so the new one
    // opens a finished catalogue.
    db_ = std::make_unique<tw::Database>(path);
  }

  void releaseTakesMissingDetailsFromTheName() {
    writeTwoReleaseCatalogue();
    // The name disagrees with the game about year and publisher, so the result shows for each
    // detail which source wins: 1985 and Budget Soft give way, and ES, which neither the release
    // nor the game has, is taken.
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Manic Miner (1985)(Budget Soft)(ES).tap")),
                               MANIC_ALT));
    sort(options());
    // The year and publisher are the game's; the country is the name's.
    QCOMPARE(sorted(), QStringList{QStringLiteral("Manic Miner (1983)(Bug-Byte)(ES)(en).tap")});
  }

  // A file known by its content and another known only by its name can come
  // out of different releases under one name; both are sorted.
  void filesOfDifferentReleasesNeverShareADestination_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    const QString base = QStringLiteral("Manic Miner (1983)(Bug-Byte)");
    // "a.tap" is known by content and belongs to release 1, the other is known by its name only.
    // Both come to the same destination, so one has to become "[a]".
    QTest::newRow("two releases") << QStringList{"a.tap", base + ".tap"}
                                  << QStringList{base + ".tap", base + "[a].tap"};
    // The third file claims "[a]" by its own name, so the numbering has to step on to "[a2]"
    // instead of writing over it.
    QTest::newRow("a name that carries its own [a]")
        << QStringList{"a.tap", base + ".tap", base + "[a].tap"}
        << QStringList{base + ".tap", base + "[a2].tap", base + "[a].tap"};
  }
  void filesOfDifferentReleasesNeverShareADestination() {
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    writeTwoReleaseCatalogue();
    // The first is known by its content, the others only by their names.
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/") + names[0]), MANIC_ALT));
    // Manic Miner's text with a number behind it matches no digest, which leaves the name as the
    // only clue, and differs from file to file, which keeps the files from being duplicates.
    for (int i = 1; i < names.size(); ++i)
      QVERIFY(
          fixture::writeFile(at(QStringLiteral("in/") + names[i]), MANIC + QByteArray::number(i)));
    tw::SortOptions run_options = options();
    run_options.include_alternate = true;
    const auto run = sort(run_options);
    QCOMPARE(run->files_skipped, 0);
    QCOMPARE(sorted(), expected);
  }

  // The catalogue loads while the input is traversed; one that cannot be
  // read stops the run before anything is written.
  void unreadableCatalogueStopsTheRun() {
    // The database still opens after this, but a query for the md5 column fails, so the error
    // comes up while the catalogue loads and not before.
    db_->execute(QStringLiteral("ALTER TABLE game_file RENAME COLUMN md5 TO digest"));
    QVERIFY(place(QStringLiteral("a.tap"), MANIC));
    // Taken after the table was changed, so that the comparison below sees only what the run
    // itself does to the work folder, its output and report folders included.
    const QStringList before = fixture::treeSnapshot(work_->path());
    // Built here and not by sort(), because the run has to be asked for its state after the
    // exception has left sortFiles().
    tw::Sorter run(*db_, options());
    QVERIFY_THROWS_EXCEPTION(tw::DatabaseError, run.sortFiles());
    QVERIFY(run.cacheLoadFailed());
    QCOMPARE(fixture::treeSnapshot(work_->path()), before);
  }

  void progressCallsFollowThePhases() {
    QVERIFY(place(QStringLiteral("a.tap"), MANIC));
    QVERIFY(place(QStringLiteral("b.tap"), JSW));
    RecordingSink sink;
    tw::SortOptions run_options = options();
    run_options.gui = &sink;
    const auto run = sort(run_options);
    // Two candidates give the examination a total of 2. The two files to place raise it to 4, and
    // the redistribution starts at 2, where the examination ended. The last call gives no maximum,
    // which progressNeverRestarts() takes as unchanged.
    const std::vector<Call> expected{
        {0, 0, "Loading database cache..."}, {0, 0, "Traversing " + at("in")},
        {0, 2, "Examining files..."},        {0, 2, QString()},
        {2, 4, "Redistributing files..."},   {2, std::nullopt, QString()},
    };
    QCOMPARE(sink.calls, expected);
    QCOMPARE(run->files_sorted, 2);
  }

  // From the examination on, the bar only moves forward: its total grows as
  // archives give more files, and the redistribution goes on from there.
  void progressNeverRestarts() {
    // 120 loose files and one archive of 150 members: 121 paths to examine and 270 files to place.
    // The total can only be known once the archive has been opened, so it has to grow during the
    // run.
    QVERIFY(placeNumberedFiles(120));
    fixture::Members members;
    for (int i = 0; i < 150; ++i)
      members.push_back({QStringLiteral("m%1.tap").arg(i), "member " + QByteArray::number(i)});
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/many.zip")), members));
    RecordingSink sink;
    tw::SortOptions run_options = options();
    run_options.gui = &sink;
    const auto run = sort(run_options);
    QCOMPARE(run->files_sorted, 270);
    qint64 current = 0;
    qint64 maximum = 0;
    bool examining = false;
    for (const auto& [at_step, total, label] : sink.calls) {
      if (label == QLatin1String("Examining files...")) examining = true;
      // Loading and traversing report 0 of 0, which says nothing about the bar's movement, so the
      // checks begin with the examination.
      if (!examining) continue;
      QVERIFY2(at_step >= current,
               qPrintable(QStringLiteral("%1 after %2").arg(at_step).arg(current)));
      current = at_step;
      if (total) {
        QVERIFY(*total >= maximum);
        maximum = *total;
      }
      // Also checked after a call without a total, against the last one that was given: the bar
      // must not pass its end before the total has grown.
      QVERIFY(current <= maximum);
    }
    // 121 candidate paths, 270 files to place.
    QCOMPARE(maximum, 121 + 270);
  }

  void traversalFindsCandidates_data() {
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("with subfolders")
        << true << QStringList{"in/A.TAP", "in/pack.ZIP", "in/sub/b.z80"};
    QTest::newRow("without subfolders") << false << QStringList{"in/A.TAP", "in/pack.ZIP"};
  }
  void traversalFindsCandidates() {
    QFETCH(bool, subfolders);
    QFETCH(QStringList, expected);
    // Upper-case extensions count. Left out are a name that is nothing but ".tap", a file of
    // another format, the contents of a staging folder, and a file that can be reached only
    // through a link.
    for (const char* name : {"in/A.TAP", "in/.tap", "in/readme.txt", "in/pack.ZIP", "in/sub/b.z80",
                             "in/.tapewright-Ab12Cd/left.tap", "elsewhere/linked.tap"})
      QVERIFY(fixture::writeFile(at(QString::fromLatin1(name)), "x"));
    QVERIFY(QFile::link(at(QStringLiteral("elsewhere")), at(QStringLiteral("in/link"))));
    // "missing" does not exist. Such an input location adds no files and does not stop the others
    // from being traversed.
    tw::SortOptions run_options = options({QStringLiteral("in"), QStringLiteral("missing")});
    run_options.traverse_subdirectories = subfolders;
    tw::Sorter run(*db_, run_options);
    QStringList found = run.getInputFiles();
    // A folder's own files come before those of its subfolders.
    if (subfolders) QCOMPARE(found.last(), at(QStringLiteral("in/sub/b.z80")));
    // Sorted only after the check of the last entry, which needs the order of the traversal.
    // Within one folder the order is left open.
    found.sort();
    QStringList expected_paths;
    for (const QString& path : expected) expected_paths << at(path);
    QCOMPARE(found, expected_paths);
  }

  void formatListsChooseWhatIsSorted_data() {
    QTest::addColumn<std::optional<QStringList>>("include");
    QTest::addColumn<std::optional<QStringList>>("exclude");
    QTest::addColumn<QStringList>("expected");
    const std::optional<QStringList> off;
    QTest::newRow("no lists") << off << off
                              << QStringList{"Unknown Files/a.tap", "Unknown Files/b.z80",
                                             "Unknown Files/c.tap"};
    // The filter is on and its list empty, so no format matches and nothing is sorted. That is
    // different from the row above, where there is no list and the filter is off.
    QTest::newRow("empty include list")
        << std::optional<QStringList>(QStringList{}) << off << QStringList{};
    QTest::newRow("include tap") << std::optional<QStringList>(QStringList{"tap"}) << off
                                 << QStringList{"Unknown Files/a.tap", "Unknown Files/c.tap"};
    QTest::newRow("exclude tap") << off << std::optional<QStringList>(QStringList{"tap"})
                                 << QStringList{"Unknown Files/b.z80"};
    // A format in both lists is left out: the exclude list wins.
    QTest::newRow("in both lists")
        << std::optional<QStringList>(QStringList{"tap"})
        << std::optional<QStringList>(QStringList{"tap"}) << QStringList{};
    // The lists judge the files to be sorted, not the archives that hold them, so c.tap still
    // comes out of pack.zip.
    QTest::newRow("excluding zip still opens archives")
        << off << std::optional<QStringList>(QStringList{"zip"})
        << QStringList{"Unknown Files/a.tap", "Unknown Files/b.z80", "Unknown Files/c.tap"};
  }
  void formatListsChooseWhatIsSorted() {
    QFETCH(std::optional<QStringList>, include);
    QFETCH(std::optional<QStringList>, exclude);
    QFETCH(QStringList, expected);
    QVERIFY(place(QStringLiteral("a.tap"), "a"));
    QVERIFY(place(QStringLiteral("b.z80"), "b"));
    QVERIFY(place(QStringLiteral("pack.zip#c.tap"), "c"));
    tw::SortOptions run_options = options();
    // Switch and list are separate settings. A row without a list turns the switch off; `exclude`
    // is a plain list and not an optional one, so it gets an empty list in that case.
    run_options.include_filter_on = include.has_value();
    run_options.include_only = include;
    run_options.exclude_filter_on = exclude.has_value();
    run_options.exclude = exclude.value_or(QStringList{});
    sort(run_options);
    QCOMPARE(sorted(), expected);
  }

  void archiveSizeLimitIsInclusive_data() {
    QTest::addColumn<int>("excess");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("exactly the limit") << 0 << QStringList{"Unknown Files/big.tap"};
    QTest::newRow("one byte more") << 1 << QStringList{};
  }
  void archiveSizeLimitIsInclusive() {
    QFETCH(int, excess);
    QFETCH(QStringList, expected);
    const QString archive = at(QStringLiteral("in/big.zip"));
    // An archive that only stores its member is as large as the content plus a fixed overhead. A
    // probe of 1000 bytes measures that overhead; if the archive came to 1120 bytes, it would be
    // 120, and a content of 1024 * 1024 - 120 bytes would bring the next archive to exactly 1 MB.
    const int probe = 1000;
    QVERIFY(fixture::makeArchive(archive, {{"big.tap", QByteArray(probe, 'x')}}, "zip", true));
    const qint64 overhead = QFileInfo(archive).size() - probe;
    // The probe is removed so that the archive under test is a new file.
    QVERIFY(QFile::remove(archive));
    const int content_size = int(1024 * 1024 - overhead + excess);
    QVERIFY(
        fixture::makeArchive(archive, {{"big.tap", QByteArray(content_size, 'x')}}, "zip", true));
    // Checks the arithmetic before the run. If the overhead changed with the size, the rows would
    // no longer stand one byte on either side of the limit.
    QCOMPARE(QFileInfo(archive).size(), qint64(1024 * 1024 + excess));
    const auto run = sort(options());
    QCOMPARE(sorted(), expected);
    // Passed over without trace.
    QCOMPARE(run->files_skipped, 0);
    QCOMPARE(int(run->files_not_in_database.size()), expected.size());
  }

  void duplicatesBecomeExtraSources_data() {
    QTest::addColumn<bool>("delete_sources");
    QTest::newRow("sources kept") << false;
    QTest::newRow("sources deleted") << true;
  }
  void duplicatesBecomeExtraSources() {
    QFETCH(bool, delete_sources);
    // One input location each, so that the order of examination is known.
    QVERIFY(fixture::writeFile(at(QStringLiteral("in1/first.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in2/second.tap")), MANIC));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in3/shared.zip")),
                                 {{"member.tap", MANIC}, {"notes.txt", "kept"}}));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in4/alone.7z")), {{"only.tap", MANIC}}, "7z"));
    // The order of this list is the order of examination, so in1/first.tap is met first and
    // becomes the source, and the three others become duplicates of it.
    tw::SortOptions run_options = options({"in1", "in2", "in3", "in4"});
    run_options.delete_source_files = delete_sources;
    const auto run = sort(run_options);

    QCOMPARE(sorted(), QStringList{MANIC_NAME});
    QCOMPARE(run->files_sorted, 1);
    const std::vector<tw::GameFile*> entries = run->getFilesArray();
    QCOMPARE(int(entries.size()), 1);
    const tw::GameFile* entry = entries.front();
    QCOMPARE(entry->src, at(QStringLiteral("in1/first.tap")));
    // An archive that holds nothing but the duplicate is listed like a plain file, since it can be
    // deleted whole. A duplicate in an archive with other contents is kept as a member, in
    // alt_files_in_archives, because only that member may go.
    QCOMPARE(entry->alt_src, (QStringList{at(QStringLiteral("in2/second.tap")),
                                          at(QStringLiteral("in4/alone.7z"))}));
    QCOMPARE(int(entry->alt_files_in_archives.size()), 1);
    QCOMPARE(entry->alt_files_in_archives.front()->path, QStringLiteral("member.tap"));

    QCOMPARE(QFileInfo::exists(at(QStringLiteral("in1/first.tap"))), !delete_sources);
    QCOMPARE(QFileInfo::exists(at(QStringLiteral("in2/second.tap"))), !delete_sources);
    QCOMPARE(QFileInfo::exists(at(QStringLiteral("in4/alone.7z"))), !delete_sources);
    // The shared archive keeps what was not sorted.
    QStringList left;
    // The archive is opened anew after the run, so the list shows what it holds now and not what
    // was read during the examination.
    for (const tw::ArchivedFile& member :
         tw::Archive(at(QStringLiteral("in3/shared.zip"))).listFiles())
      left << member.path;
    const QStringList expected_left =
        delete_sources ? QStringList{"notes.txt"} : QStringList{"member.tap", "notes.txt"};
    QCOMPARE(left, expected_left);
  }

  void furtherDumpsGetDistinctNames_data() {
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    // Both dumps belong to one release and come to one name. The one examined later takes "[a]",
    // and in1 is examined before in2, so MANIC keeps the plain name.
    QTest::newRow("catalogued alternate dump")
        << "Manic.tap" << MANIC_ALT
        << QStringList{MANIC_NAME, "Manic Miner (1983)(Bug-Byte)[a].tap", "Unknown Files/Foo.tap"};
    // An unknown file has no release to be an alternate of, so the second one gets a number
    // instead of a dump mark.
    QTest::newRow("unknown file of the same name")
        << "Foo.tap" << QByteArray("something else")
        << QStringList{MANIC_NAME, "Unknown Files/Foo.tap", "Unknown Files/Foo_2.tap"};
  }
  void furtherDumpsGetDistinctNames() {
    QFETCH(QString, second);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in1/Manic.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in1/Foo.tap")), "foo"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in2/") + second), content));
    tw::SortOptions run_options = options({"in1", "in2"});
    run_options.include_alternate = true;
    sort(run_options);
    QCOMPARE(sorted(), expected);
  }

  void unknownMembersDescribeTheirContent_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("content_desc");
    QTest::addColumn<QString>("expected");
    // The description tells what the archive's name does not say about the member. "Extra" is not
    // in "Collection", so it is added.
    QTest::newRow("names unrelated") << "Collection.zip"
                                     << "Extra.tap"
                                     << " - Extra"
                                     << "Unknown Files/Extra.tap";
    QTest::newRow("member name holds the archive's") << "Foo.zip"
                                                     << "Foo Side 2.tap"
                                                     << ""
                                                     << "Unknown Files/Foo Side 2.tap";
    // The comparison ignores case, and it works in this direction too: "Foo Bar" holds "bar", so
    // the member's name would add nothing.
    QTest::newRow("archive name holds the member's") << "Foo Bar.7z"
                                                     << "bar.tap"
                                                     << ""
                                                     << "Unknown Files/bar.tap";
    // The folder inside the archive counts as part of the member's name. It appears in the
    // description and is kept below Unknown Files.
    QTest::newRow("member in a folder") << "Pack.zip"
                                        << "disk two/Deep.tap"
                                        << " - disk two/Deep"
                                        << "Unknown Files/disk two/Deep.tap";
  }
  void unknownMembersDescribeTheirContent() {
    QFETCH(QString, archive);
    QFETCH(QString, member);
    QFETCH(QString, content_desc);
    QFETCH(QString, expected);
    QVERIFY(place(archive + QLatin1Char('#') + member, "unknown content"));
    const auto run = sort(options());
    QCOMPARE(int(run->files_not_in_database.size()), 1);
    const tw::GameFile* unknown = run->files_not_in_database.front();
    QCOMPARE(unknown->content_desc, content_desc);
    // For a member, src is the path of the archive and not a path to the member.
    QCOMPARE(unknown->src, at(QStringLiteral("in/") + archive));
    QCOMPARE(sorted(), QStringList{expected});
  }

  void unknownFilesArePlaced_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<bool>("retain");
    QTest::addColumn<bool>("short_names");
    QTest::addColumn<bool>("camel_case");
    QTest::addColumn<QString>("expected");
    QTest::newRow("own name under Unknown Files")
        << "sub/Foo.tap" << true << false << false << false << "Unknown Files/Foo.tap";
    QTest::newRow("relative structure, top of the input")
        << "Foo.tap" << true << true << false << false << "Unknown Files/Foo.tap";
    QTest::newRow("relative structure, subfolders kept")
        << "sub/deeper/Foo.tap" << true << true << false << false
        << "Unknown Files/sub/deeper/Foo.tap";
    // Without the separate folder the unknown file goes through the folder pattern. The catalogue
    // does not know it, so the publisher "Acme" can only come from its name.
    QTest::newRow("not separated: folder pattern, own name")
        << "Foo (1986)(Acme).tap" << false << false << false << false
        << "Acme/Foo (1986)(Acme).tap";
    // Folder names are shortened as well. What is kept is not simply the first eight letters:
    // "Unknown Files" gives UNKNOFIL and not UNKNOWNF.
    QTest::newRow("eight-letter names")
        << "Manic Mole.tap" << true << false << true << false << "UNKNOFIL/MANICMOL.TAP";
    // Camel case takes out the spaces and the comma, here and in the folder's name, but leaves the
    // bracketed year.
    QTest::newRow("camel case") << "Some Name, The (1985).tap" << true << false << false << true
                                << "UnknownFiles/SomeNameThe(1985).tap";
  }
  void unknownFilesArePlaced() {
    QFETCH(QString, source);
    QFETCH(bool, separate);
    QFETCH(bool, retain);
    QFETCH(bool, short_names);
    QFETCH(bool, camel_case);
    QFETCH(QString, expected);
    QVERIFY(place(source, "not catalogued"));
    tw::SortOptions run_options = options();
    // Set in each row, but it shows in one only: as long as unknown files are separated, no
    // publisher folder appears.
    run_options.output_folder_structure = QStringLiteral("{Publisher}");
    run_options.separate_unknown_files = separate;
    run_options.retain_relative_structure = retain;
    run_options.short_filenames = short_names;
    run_options.use_camel_case = camel_case;
    sort(run_options);
    QCOMPARE(sorted(), QStringList{expected});
  }

  // Only the leading input path is taken off: folder names that hold an
  // input's name keep it, and an input whose name begins like another's
  // keeps its folders.
  void inputLocationsAreTakenOffTheFront() {
    // Each file holds its own path, so no two are duplicates. The folders "spin", "bin" and
    // "inside" contain "in", and "in2" begins with it: taking "in" off in2/sub/e.tap would leave
    // "2/sub/e.tap", and removing it everywhere would break up the other names.
    for (const QString& file : QStringList{"in/spin/a.tap", "in/inside/b.tap", "in/bin/x/c.tap",
                                           "in/b/x/d.tap", "in2/sub/e.tap", "in2/in/f.tap"})
      QVERIFY(fixture::writeFile(at(file), file.toUtf8()));
    tw::SortOptions run_options = options({"in", "in2"});
    run_options.retain_relative_structure = true;
    sort(run_options);
    QCOMPARE(sorted(), (QStringList{"Unknown Files/b/x/d.tap", "Unknown Files/bin/x/c.tap",
                                    "Unknown Files/in/f.tap", "Unknown Files/inside/b.tap",
                                    "Unknown Files/spin/a.tap", "Unknown Files/sub/e.tap"}));
  }

  void folderPatternsOfCataloguedFiles_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("expected");
    // With an empty pattern the catalogued files lie directly in the output folder.
    QTest::newRow("empty pattern") << "" << QStringList{"Gamma (1987)(Gamma Soft).tap", MANIC_NAME};
    // The game gets a type and a genre folder. The demo's genre, "Scene Demo", adds no level below
    // "Demos".
    QTest::newRow("no genre level for demos")
        << "{Type}/{Genre}"
        << QStringList{"Demos/Gamma (1987)(Gamma Soft).tap",
                       "Games/Arcade Game - Action/" + MANIC_NAME};
    // Neither file has notes, so the first part of the pattern is empty for both. It has to vanish
    // instead of leaving a nameless folder.
    QTest::newRow("empty value leaves no level")
        << "{Notes}/{Publisher}"
        << QStringList{"Bug-Byte/" + MANIC_NAME, "Gamma Soft/Gamma (1987)(Gamma Soft).tap"};
  }
  void folderPatternsOfCataloguedFiles() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, expected);
    QVERIFY(place(QStringLiteral("m.tap"), MANIC));
    QVERIFY(place(QStringLiteral("g.tap"), GAMMA));
    tw::SortOptions run_options = options();
    run_options.output_folder_structure = pattern;
    sort(run_options);
    QCOMPARE(sorted(), expected);
  }

  void outputInInputListIsSwapped_data() {
    QTest::addColumn<bool>("old_taken");
    QTest::addColumn<bool>("delete_sources");
    QTest::addColumn<QString>("backup");
    QTest::newRow("backup named _old") << false << false << "box_old";
    QTest::newRow("_old taken: _old_2") << true << false << "box_old_2";
    QTest::newRow("emptied backup removed") << false << true << "box_old";
  }
  // When the output is also an input, the run writes into box_temp. At the end it renames box to
  // the backup name and box_temp to box, so the sorted files take the place of the collection and
  // the old folder stays beside them.
  void outputInInputListIsSwapped() {
    QFETCH(bool, old_taken);
    QFETCH(bool, delete_sources);
    QFETCH(QString, backup);
    QVERIFY(fixture::writeFile(at(QStringLiteral("box/Manic.tap")), MANIC));
    // This file is never sorted and so stays in the old folder. Only in the row that deletes
    // sources is it missing, so that the backup ends up empty and has to be removed.
    if (!delete_sources) QVERIFY(fixture::writeFile(at(QStringLiteral("box/notes.txt")), "n"));
    if (old_taken) QVERIFY(fixture::writeFile(at(QStringLiteral("box_old/mine.txt")), "m"));
    tw::SortOptions run_options = options({"box"});
    run_options.output_location = at(QStringLiteral("box"));
    run_options.delete_source_files = delete_sources;
    const auto run = sort(run_options);

    QCOMPARE(run->original_output_location, at(QStringLiteral("box")));
    QCOMPARE(run->backup_location_name, at(backup));
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("box"))), QStringList{MANIC_NAME});
    // The temporary name must be gone after the swap; stoppedRunInPlaceIsFinishedByTheNext() shows
    // the case where it has to stay.
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("box_temp"))));
    // The report names where the file lies once the folders are swapped.
    QCOMPARE(int(run->outcomes.size()), 1);
    QCOMPARE(run->outcomes.front().destination, at(QStringLiteral("box/") + MANIC_NAME));
    if (delete_sources) {
      QVERIFY(!QFileInfo::exists(at(backup)));
    } else {
      QCOMPARE(fixture::filesBelow(at(backup)), (QStringList{"Manic.tap", "notes.txt"}));
    }
    if (old_taken) QCOMPARE(fixture::filesBelow(at("box_old")), QStringList{"mine.txt"});
  }

  // A stopped run swaps nothing: the collection keeps what was not sorted
  // yet, and the next run finishes into the same temporary folder and swaps.
  void stoppedRunInPlaceIsFinishedByTheNext_data() {
    QTest::addColumn<bool>("delete_sources");
    QTest::newRow("copying") << false;
    QTest::newRow("moving") << true;
  }
  void stoppedRunInPlaceIsFinishedByTheNext() {
    QFETCH(bool, delete_sources);
    const int count = 150;
    QVERIFY(placeNumberedFiles(count));
    QStringList all;
    for (int i = 0; i < count; ++i) all << QString::number(i);
    // Gathers contents and not names, since a sorted file moves to another path. They are ordered
    // as numbers, because as text "10" would come before "2" and the list would not match `all`.
    const auto contentsBelow = [this](const QString& folder) {
      QStringList contents;
      for (const QString& name : fixture::filesBelow(at(folder)))
        contents << QString::fromLatin1(fixture::readFile(at(folder + QLatin1Char('/') + name)));
      std::sort(contents.begin(), contents.end(),
                [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
      return contents;
    };
    tw::SortOptions run_options = options();
    run_options.output_location = at(QStringLiteral("in"));
    run_options.delete_source_files = delete_sources;
    RecordingSink sink;
    // The examination of 150 files uses steps 0 to 149, so step 250 lies 100 files into the
    // redistribution: some files are written by then and some are not.
    sink.cancel_phase = QStringLiteral("Redistributing files...");
    // After the examination's steps, one a file.
    sink.cancel_at = count + 100;
    run_options.gui = &sink;
    {
      // The block ends the first run's Sorter before the second one starts. sink.run points to it,
      // which is why run_options.gui is set to null before the options are used again.
      tw::Sorter run(*db_, run_options);
      sink.run = &run;
      run.sortFiles();
      QVERIFY(run.should_cancel);
      QVERIFY(run.files_sorted > 0 && run.files_sorted < count);
      QVERIFY(!QFileInfo::exists(at(QStringLiteral("in_old"))));
      QCOMPARE(run.unfinishedSwapFolder(), at(QStringLiteral("in_temp")));
      QCOMPARE(contentsBelow(QStringLiteral("in_temp")).size(), run.files_sorted);
      // A moving run has taken each sorted file out of "in", a copying one none. Together with the
      // count in in_temp this shows that nothing was lost or moved twice.
      QCOMPARE(contentsBelow(QStringLiteral("in")).size(),
               delete_sources ? count - run.files_sorted : count);
      QVERIFY(
          QString::fromUtf8(fixture::readFile(run.log_path))
              .contains(QStringLiteral("What it sorted is in ") + at(QStringLiteral("in_temp"))));
    }
    run_options.gui = nullptr;
    // The same options again: the run meets the files of the first one in in_temp, writes what is
    // missing and then swaps. Contents written twice would show below as repeats in the list.
    const auto rerun = sort(run_options);
    QVERIFY(!rerun->should_cancel);
    QCOMPARE(rerun->unfinishedSwapFolder(), QString());
    QCOMPARE(rerun->files_skipped, 0);
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("in_temp"))));
    QCOMPARE(contentsBelow(QStringLiteral("in")), all);
    // After a moving run the old folder is empty and removed; after a copying run it still holds
    // all the files.
    if (delete_sources)
      QVERIFY(!QFileInfo::exists(at(QStringLiteral("in_old"))));
    else
      QCOMPARE(contentsBelow(QStringLiteral("in_old")), all);
  }

  // A swap that fails at the end is reported, the report is written, and
  // both folders keep their names and contents.
  void failedSwapIsReported() {
    // The collection lies one level down, in box/in, because a rename changes the folder above it.
    // Making box immutable blocks the swap and still lets files be written inside box/in_temp.
    QVERIFY(fixture::writeFile(at(QStringLiteral("box/in/Manic.tap")), MANIC));
    // Made beforehand, since nothing can be created in box once it is immutable, and the run needs
    // this folder for its output.
    QVERIFY(QDir().mkpath(at(QStringLiteral("box/in_temp"))));
    // Nothing in an immutable folder can be renamed, not even by root.
    const int folder =
        ::open(QFile::encodeName(at(QStringLiteral("box"))).constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // Not each file system keeps such flags. The folder is closed by hand on the ways out up to
    // here, as the guard that closes it does not exist yet.
    if (folder < 0 || ::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
      if (folder >= 0) ::close(folder);
      QSKIP("needs a file system with file attributes");
    }
    int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(folder, FS_IOC_SETFLAGS, &immutable) != 0) {
      ::close(folder);
      QSKIP("making a folder immutable needs root");
    }
    // Also runs when a check below leaves the slot early. With the flag still set, the work folder
    // could not be removed.
    const auto restore = qScopeGuard([&] {
      ::ioctl(folder, FS_IOC_SETFLAGS, &flags);
      ::close(folder);
    });
    tw::SortOptions run_options = options({"box/in"});
    run_options.output_location = at(QStringLiteral("box/in"));
    const auto run = sort(run_options);

    // The message has to say where the sorted files are, as the user would otherwise look for them
    // in the output folder, which still holds the unsorted collection.
    QVERIFY2(run->errors.contains(QStringLiteral("Could not rename")) &&
                 run->errors.contains(QStringLiteral("the sorted files are in ") +
                                      at(QStringLiteral("box/in_temp"))),
             qPrintable(run->errors));
    QVERIFY(fixture::readFile(run->log_path).contains("Could not rename"));
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("box/in"))), QStringList{"Manic.tap"});
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("box/in_temp"))), QStringList{MANIC_NAME});
  }

  // The swap's two renames stay within one file system; a temporary folder
  // on another one is refused before anything is written.
  void outputSwapNeedsOneFileSystem() {
    QVERIFY(QDir().mkpath(at(QStringLiteral("in"))));
    // in_temp does not exist yet, as at the start of a run. An empty string means that the swap
    // can be done.
    QCOMPARE(tw::Sorter::outputSwapProblem(at(QStringLiteral("in")), at(QStringLiteral("in_temp"))),
             QString());
    // Two folders are on one file system when their device numbers agree. Where /dev/shm shares
    // the device of the test's folder, there is no second file system to refuse, and the rest is
    // skipped.
    struct stat here {};
    struct stat there {};
    if (::stat(QFile::encodeName(at(QStringLiteral("in"))).constData(), &here) != 0 ||
        ::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
      QSKIP("needs /dev/shm on another file system than the test's folder");
    const QString problem =
        tw::Sorter::outputSwapProblem(at(QStringLiteral("in")), QStringLiteral("/dev/shm/in_temp"));
    QVERIFY2(problem.contains(QStringLiteral("lies on another file system")), qPrintable(problem));
    QVERIFY(problem.contains(QStringLiteral("Nothing was sorted")));
  }

  // The staging folders a killed run left, in the output, the input or the
  // scratch folder, are removed by the next run and nothing in them reaches
  // the output; one that a live run holds stays.
  void abandonedStagingFoldersAreRemoved() {
    // One folder in each place a run may stage files: the output, a subfolder of the input and the
    // scratch folder. "Left Behind.tap" would be sorted as an unknown file if the traversal went
    // into the one below "in".
    const QStringList abandoned = {"sorted/.tapewright-aB3dE5", "in/sub/.tapewright-Zx81Zx",
                                   "_temp/.tapewright-QaQaQa"};
    for (const QString& folder : abandoned)
      QVERIFY(fixture::writeFile(at(folder + QStringLiteral("/Left Behind.tap")), "half"));
    // Kept alive through the whole run. Its name follows the same pattern as the abandoned ones,
    // so the sorter has to tell them apart by whether a running program holds the folder.
    const tw::StagingFolder live(at(QStringLiteral("sorted")));
    QVERIFY(live.isValid());
    QVERIFY(fixture::writeFile(live.filePath(QStringLiteral("in use.tap")), "in use"));
    // Members written through staging, one hashed through the scratch folder.
    QVERIFY(place(QStringLiteral("pack.7z#x.tap"), MANIC));
    QVERIFY(place(QStringLiteral("other.7z#a.tap"), ALPHA));

    const auto run = sort(options());
    QCOMPARE(run->files_skipped, 0);
    for (const QString& folder : abandoned)
      QVERIFY2(!QFileInfo::exists(at(folder)), qPrintable(folder));
    QCOMPARE(fixture::readFile(live.filePath(QStringLiteral("in use.tap"))), QByteArray("in use"));
    // The live folder lies in the output, so its file is listed among the sorted ones, and first,
    // because the folder's name begins with a dot.
    QCOMPARE(sorted(), (QStringList{QFileInfo(live.path()).fileName() + "/in use.tap",
                                    "Alpha (1985)(Alpha Soft).tap", MANIC_NAME}));
  }

  void cancelDuringExamination_data() {
    QTest::addColumn<bool>("output_is_input");
    QTest::newRow("separate output") << false;
    QTest::newRow("output among the inputs") << true;
  }
  void cancelDuringExamination() {
    QFETCH(bool, output_is_input);
    QVERIFY(placeNumberedFiles(150));
    const QStringList before = fixture::treeSnapshot(at(QStringLiteral("in")));
    RecordingSink sink;
    sink.cancel_phase = QStringLiteral("Examining files...");
    // Of 150 files, steps 0 to 100 are examined before the run looks at the cancellation, which
    // gives the 101 below.
    sink.cancel_at = 100;
    tw::SortOptions run_options = options();
    if (output_is_input) run_options.output_location = at(QStringLiteral("in"));
    run_options.gui = &sink;
    tw::Sorter run(*db_, run_options);
    sink.run = &run;
    run.sortFiles();

    QVERIFY(run.should_cancel);
    // The candidate at which the sink cancelled is still examined.
    QCOMPARE(int(run.files_not_in_database.size()), 101);
    QCOMPARE(run.files_sorted, 0);
    // Nothing was placed, so all 150 files count as passed over, those among them that had already
    // been examined too. The total still comes to 150, with no file counted under two headings.
    QCOMPARE(run.counts.not_examined, 150);
    QCOMPARE(run.counts.total(), 150);
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("sorted"))));
    QCOMPARE(fixture::treeSnapshot(at(QStringLiteral("in"))), before);
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("in_old"))));
    // The redistribution announced itself and stopped before its first entry.
    QCOMPARE(std::get<2>(sink.calls.back()), QStringLiteral("Redistributing files..."));
    QVERIFY(QFileInfo(run.log_path).isFile());
  }

  // Plain files are copied on a second thread while the next ones are
  // placed: a copy that fails, and copies given up when the run stops, are
  // still counted once each, and no partial file is left behind.
  void copiesUnderWayAreAccountedFor_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("a source gone before its copy") << false;
    QTest::newRow("the run stopped while copies are under way") << true;
  }
  void copiesUnderWayAreAccountedFor() {
    QFETCH(bool, stop);
    QVERIFY(placeNumberedFiles(150));
    RecordingSink sink;
    // The redistribution's steps come after the examination's 150.
    if (stop) {
      sink.cancel_phase = QStringLiteral("Redistributing files...");
      sink.cancel_at = 150 + 100;
    } else {
      sink.on_call = [this](const QString& phase, qint64 current) {
        // Step 150 is the first of the redistribution, so f050.tap has been examined and is
        // waiting for its copy when it disappears. The failure therefore comes from the copy and
        // not from the examination.
        if (phase == QLatin1String("Redistributing files...") && current == 150)
          QFile::remove(at(QStringLiteral("in/f050.tap")));
      };
    }
    tw::SortOptions run_options = options();
    run_options.gui = &sink;
    tw::Sorter run(*db_, run_options);
    sink.run = &run;
    run.sortFiles();

    const QStringList written = sorted();
    // The sources are kept in this slot, so each written file can be compared with its original; a
    // copy broken off half-way would differ even if it had been given its final name.
    for (const QString& name : written) {
      QVERIFY2(!name.contains(QLatin1String("partial")), qPrintable(name));
      QCOMPARE(fixture::readFile(at(QStringLiteral("sorted/") + name)),
               fixture::readFile(at(QStringLiteral("in/") + QFileInfo(name).fileName())));
    }
    QCOMPARE(run.files_sorted, written.size());
    QCOMPARE(run.counts.unknown_kept, written.size());
    QCOMPARE(run.counts.total(), 150);
    // Only what was written is named with a destination, the one it lies at.
    QStringList destinations;
    for (const tw::FileOutcome& outcome : run.outcomes) {
      // An outcome without a destination belongs to a file that was not written. The others have
      // to match the output folder one for one.
      if (!outcome.destination.isEmpty())
        destinations << QDir(at(QStringLiteral("sorted"))).relativeFilePath(outcome.destination);
    }
    destinations.sort();
    QCOMPARE(destinations, written);
    if (stop) {
      // The run is cancelled at the redistribution's step 100, so at most the files of steps 0 to
      // 100 can have been placed. It may be fewer, as copies still under way are given up; the
      // ones not written are counted as not examined.
      QVERIFY(written.size() > 0 && written.size() <= 101);
      QCOMPARE(run.counts.not_examined, 150 - written.size());
      QCOMPARE(run.files_skipped, 0);
    } else {
      QCOMPARE(written.size(), 149);
      QCOMPARE(run.counts.failed, 1);
      QCOMPARE(run.files_skipped, 1);
      QVERIFY2(run.errors.startsWith(QStringLiteral("Error while redistributing ") +
                                     at(QStringLiteral("in/f050.tap")) + QStringLiteral(":\n")),
               qPrintable(run.errors));
    }
  }

  // Two files of different content that the naming sends to one name, one
  // copied on the second thread while the other is written: each write has a
  // partial file of its own, the first rename takes the name and the other
  // file the next free one, every time; the report tells where each went.
  void oneNameForTwoContentsKeepsBoth_data() {
    QTest::addColumn<bool>("delete_sources");
    QTest::newRow("sources kept") << false;
    QTest::newRow("sources deleted") << true;
  }
  void oneNameForTwoContentsKeepsBoth() {
    QFETCH(bool, delete_sources);
    // Different letters and lengths, so that a file mixed from both, or cut to the length of the
    // other, matches neither.
    const QByteArray loose(100000, 'l');
    const QByteArray member(120000, 'm');
    // Which of the two writes ends first depends on the threads, so one round shows little. Twenty
    // rounds give both orders a chance.
    for (int round = 0; round < 20; ++round) {
      // Each round starts from empty folders, or the second would find the files of the first in
      // place. In the first round neither folder exists, which removeRecursively() counts as
      // success.
      QVERIFY(QDir(at(QStringLiteral("in"))).removeRecursively());
      QVERIFY(QDir(at(QStringLiteral("sorted"))).removeRecursively());
      QVERIFY(place(QStringLiteral("maritrini.tap"), loose));
      QVERIFY(place(QStringLiteral("pack.zip#maritrini.tap"), member));
      tw::SortOptions run_options = options();
      run_options.delete_source_files = delete_sources;
      const auto run = sort(run_options);
      QCOMPARE(run->errors, QString());
      QCOMPARE(run->counts.unknown_kept, 2);
      QCOMPARE(sorted(),
               (QStringList{"Unknown Files/maritrini.tap", "Unknown Files/maritrini_2.tap"}));
      // Which content gets "_2" is left open, so the contents are compared as a set. Reading them
      // through getDestPath() also checks that each entry knows where its file really went.
      QSet<QByteArray> contents;
      for (const tw::GameFile* listed : run->files_not_in_database)
        contents.insert(fixture::readFile(listed->getDestPath()));
      QCOMPARE(contents, (QSet<QByteArray>{loose, member}));
      if (!delete_sources) continue;
      // The archive held nothing but the sorted member, so it is gone too and not just emptied.
      QCOMPARE(fixture::filesBelow(at(QStringLiteral("in"))), QStringList());
    }
  }

  // With eight-letter names two entries can come to one numbered name
  // ("MARITR_2.TZX"), whose next further-dump name is the same name again.
  void oneEightLetterNameForTwoContentsKeepsBoth() {
    for (int round = 0; round < 20; ++round) {
      QVERIFY(QDir(at(QStringLiteral("sorted"))).removeRecursively());
      // This slot skips the examination. It fills collected_files by hand with two entries that
      // already bear the same destination and then calls redistributeFiles() alone, so the clash
      // is certain in each round.
      tw::SortOptions run_options = options();
      run_options.short_filenames = true;
      tw::Sorter run(*db_, run_options);
      const QString dest = at(QStringLiteral("sorted/UNKNOFIL/MARITR_2.TZX"));
      for (const QString& name : {QStringLiteral("a.tzx"), QStringLiteral("b.tzx")}) {
        QVERIFY(fixture::writeFile(at(QStringLiteral("in/") + name), name.toUtf8().repeated(5000)));
        // Made in the run's own arena, so the entries live as long as the run that refers to them.
        tw::GameFile* entry = run.arena().make<tw::GameFile>();
        entry->src = at(QStringLiteral("in/") + name);
        entry->format = QStringLiteral("tzx");
        entry->dest = dest;
        run.collected_files[name].push_back(entry);
      }
      run.redistributeFiles();
      QCOMPARE(run.errors, QString());
      QCOMPARE(sorted(), (QStringList{"UNKNOFIL/MARITR_2.TZX", "UNKNOFIL/MARITR_3.TZX"}));
      // Either file may have got MARITR_3, so each is compared with its own source at the place
      // its entry names.
      for (const tw::GameFile* entry : run.getFilesArray())
        QCOMPARE(fixture::readFile(entry->getDestPath()), fixture::readFile(entry->src));
    }
  }

  // A file rewritten between its examination and its copy is not filed under
  // the name its old content earned: nothing of it is written, its source
  // stays, and the run reports it as changed during the run.
  // A file older than a timestamp step when it is examined is known by its
  // state then, and copied by the kernel while it keeps that state.
  void fileChangedBeforeItsCopyIsKept_data() {
    QTest::addColumn<bool>("delete_sources");
    QTest::addColumn<QByteArray>("new_content");
    QTest::addColumn<bool>("older_than_a_step");
    // Only the case of one letter changes. The size stays as it was, so a check of sizes would not
    // notice it.
    const QByteArray same_size = QByteArray(MANIC).replace('m', 'M');
    QTest::newRow("same size, sources kept") << false << same_size << false;
    QTest::newRow("same size, sources deleted") << true << same_size << false;
    QTest::newRow("grown, sources deleted") << true << MANIC + "more" << false;
    QTest::newRow("same size, older than a step") << false << same_size << true;
    QTest::newRow("unknown file") << false << QByteArray("not catalogued either") << false;
  }
  void fileChangedBeforeItsCopyIsKept() {
    QFETCH(bool, delete_sources);
    QFETCH(QByteArray, new_content);
    QFETCH(bool, older_than_a_step);
    // Worked out from the new content and not from a column of its own: in that row the file has
    // to start with a content the catalogue does not know either.
    const bool unknown = new_content.startsWith("not catalogued");
    QVERIFY(place(QStringLiteral("m.tap"), unknown ? QByteArray("not catalogued") : MANIC));
    // Waits until the file's times lie more than a timestamp step back when it is examined. The
    // other rows examine a file that has just been written.
    if (older_than_a_step) QTest::qSleep(2100);
    const QString source = at(QStringLiteral("in/m.tap"));
    RecordingSink sink;
    // The redistribution's first step comes after the examination's one.
    sink.on_call = [&](const QString& phase, qint64 current) {
      if (phase == QLatin1String("Redistributing files...") && current == 1)
        QVERIFY(fixture::writeFile(source, new_content));
    };
    tw::SortOptions run_options = options();
    run_options.delete_source_files = delete_sources;
    run_options.gui = &sink;
    tw::Sorter run(*db_, run_options);
    run.sortFiles();

    QCOMPARE(sorted(), QStringList());
    // The source holds the new content and is still there, in the rows that delete sources too:
    // what was examined no longer exists, so nothing may be removed in its name.
    QCOMPARE(fixture::readFile(source), new_content);
    QCOMPARE(run.counts.changed, 1);
    QCOMPARE(run.counts.failed, 0);
    // A changed file counts under its own heading only, neither as sorted nor as failed.
    QCOMPARE(run.counts.sorted + run.counts.unknown_kept, 0);
    QCOMPARE(run.files_sorted, 0);
    QVERIFY2(run.errors.contains(QStringLiteral("Kept ") + source +
                                 QStringLiteral(": changed during the run")),
             qPrintable(run.errors));
    // The report never gives a place to a file that has none.
    const tw::FileOutcome& outcome = run.outcomes.front();
    QCOMPARE(outcome.destination, QString());
    QCOMPARE(outcome.deleted, false);
    // The section lists the source with the same reason as the outcome, below a rule of 20 dashes.
    QVERIFY2(QString::fromUtf8(fixture::readFile(run.log_path))
                 .contains(QStringLiteral("Changed during the run, kept as they are: 1\n"
                                          "--------------------\n") +
                           source + QStringLiteral(": ") + outcome.reason + QLatin1Char('\n')),
             qPrintable(outcome.reason));
  }

  // Every file a run writes leaves its digest in the hash cache under the
  // written file's own state: a later run finds it in place without reading
  // it.
  void writtenFilesAreKnownToTheHashCache_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain file") << "m.tap" << MANIC << MANIC_NAME;
    QTest::newRow("plain file older than a timestamp step") << "old/m.tap" << MANIC << MANIC_NAME;
    QTest::newRow("zip member") << "m.zip#x.tap" << MANIC << MANIC_NAME;
    QTest::newRow("unknown file") << "Foo.tap" << QByteArray("not catalogued")
                                  << "Unknown Files/Foo.tap";
  }
  void writtenFilesAreKnownToTheHashCache() {
    QFETCH(QString, source);
    QFETCH(QByteArray, content);
    QFETCH(QString, written);
    QVERIFY(place(source, content));
    if (source.startsWith(QLatin1String("old/"))) QTest::qSleep(2100);
    // A written file's digest is trusted once its times are a step older than
    // the end of its run; this run is shorter than a step of the machine's
    // file times.
    tw::HashCache::setTimestampStep(1);
    // The step is set for the whole class and not for one cache, so it has to be put back even
    // when a check fails, or the following rows would run with it.
    const auto restore = qScopeGuard([] { tw::HashCache::setTimestampStep(0); });
    sort(options());
    const QString output = at(QStringLiteral("sorted/") + written);
    QCOMPARE(fixture::readFile(output), content);
    // Asked before the second run starts, so the digest can only have been kept by the run that
    // wrote the file.
    QCOMPARE(tw::HashCache::keptMd5(output), fixture::md5Of(content));
    const auto rerun = sort(options());
    QCOMPARE(rerun->counts.already_in_place, 1);
  }

  // Runs on later days into the same output: a file there is never replaced;
  // the same content is in place already, a different one takes the next
  // free further-dump name.
  void laterRunsNeverReplaceAFile_data() {
    QTest::addColumn<QStringList>("first");  // "path=content", below the work folder
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("second_input");
    QTest::addColumn<bool>("delete_sources");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("second_written");
    QTest::addColumn<int>("second_in_place");
    const QString alternate = QStringLiteral("Manic Miner (1983)(Bug-Byte)[a].tap");
    QTest::newRow("unknown file of the same name")
        << QStringList{"in1/tape.tap=one"} << QStringList{"in2/tape.tap=two"} << "in2" << false
        << QStringList{"Unknown Files/tape.tap", "Unknown Files/tape_2.tap"} << 1 << 0;
    QTest::newRow("another dump of the release")
        << QStringList{"in1/a.tap=manic"} << QStringList{"in2/b.tap=alt"} << "in2" << false
        << QStringList{MANIC_NAME, alternate} << 1 << 0;
    // A further dump that its DAT does not mark "[a]" is no alternate.
    QTest::newRow("a further dump sorted at once, in place the next time")
        << QStringList{"in1/a.tap=manic", "in1/b.tap=alt"} << QStringList{} << "in1" << false
        << QStringList{MANIC_NAME, alternate} << 0 << 2;
    QTest::newRow("the same input again")
        << QStringList{"in1/a.tap=manic", "in1/Foo.tap=one"} << QStringList{} << "in1" << false
        << QStringList{MANIC_NAME, "Unknown Files/Foo.tap"} << 0 << 2;
    // The copy is deleted although it was not written anywhere, because its content already lies
    // in the output. That is why `everything` still finds MANIC at the end.
    QTest::newRow("the same content under another name")
        << QStringList{"in1/a.tap=manic"} << QStringList{"in2/copy.tap=manic"} << "in2" << true
        << QStringList{MANIC_NAME} << 0 << 1;
  }
  void laterRunsNeverReplaceAFile() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, second_input);
    QFETCH(bool, delete_sources);
    QFETCH(QStringList, expected);
    QFETCH(int, second_written);
    QFETCH(int, second_in_place);
    // Turns a row's short words into the catalogue's contents. A word that is neither "manic" nor
    // "alt" is itself the content, so "one" is a file of three letters that no catalogue knows.
    const auto contentOf = [](const QString& key) {
      if (key == QLatin1String("manic")) return MANIC;
      if (key == QLatin1String("alt")) return MANIC_ALT;
      return key.toUtf8();
    };
    QSet<QByteArray> contents;
    const auto lay = [&](const QStringList& files) {
      for (const QString& file : files) {
        // Takes what follows the first "=", and the line after it what precedes it:
        // "in1/a.tap=manic" writes MANIC to in1/a.tap.
        const QByteArray content = contentOf(file.section(QLatin1Char('='), 1));
        QVERIFY(fixture::writeFile(at(file.section(QLatin1Char('='), 0, 0)), content));
        contents.insert(content);
      }
    };
    // Looks through the whole work folder, inputs and output alike. As a set it ignores copies and
    // shows only whether some content has been lost.
    const auto everything = [&]() {
      QSet<QByteArray> found;
      for (const QString& file : fixture::filesBelow(work_->path())) {
        if (file.endsWith(QLatin1String(".tap"))) found.insert(fixture::readFile(at(file)));
      }
      return found;
    };
    lay(first);
    tw::SortOptions run_options = options({"in1"});
    run_options.delete_source_files = delete_sources;
    sort(run_options);
    // Equal content would not reveal a file that was written again. The identity would, so it is
    // noted between the runs and compared after the second.
    QHash<QString, QString> identities;
    for (const QString& file : sorted())
      identities.insert(file, tw::fileIdentity(at("sorted/" + file)));

    lay(second);
    // Set on the finished options, so the path has to be made complete here, unlike the names
    // given to options().
    run_options.input_locations = QStringList{at(second_input)};
    const auto run = sort(run_options);
    QCOMPARE(sorted(), expected);
    QCOMPARE(everything(), contents);
    QCOMPARE(run->files_sorted, second_written);
    QCOMPARE(run->counts.already_in_place, second_in_place);
    QCOMPARE(run->files_skipped, 0);
    // What the first run wrote is still the very same file.
    for (auto it = identities.cbegin(); it != identities.cend(); ++it)
      QCOMPARE(tw::fileIdentity(at("sorted/" + it.key())), it.value());
  }

  // A member known only by the CRC-32 its archive lists is sorted that way,
  // but no source goes on that alone: a forged member keeps its archive, and
  // so does a forged duplicate of a file sorted from elsewhere.
  // Another run writing into a folder this run made, after this run first
  // looked there: its files stay as they are, and this run's files take
  // further names. Some of the names are taken while this run's copies to
  // them are still under way.
  void anotherRunsFilesInAFolderThisRunMadeStay() {
    constexpr int count = 150;
    QVERIFY(placeNumberedFiles(count));
    QSet<QByteArray> contents;
    for (int i = 0; i < count; ++i) contents.insert(QByteArray::number(i));
    RecordingSink sink;
    int intruders = 0;
    sink.on_call = [&](const QString& phase, qint64 current) {
      // The examination's 150 steps come first.
      if (phase != QLatin1String("Redistributing files...") || current != 150 + 100) return;
      for (int i = 0; i < count; ++i) {
        // As any careful writer: never over a file, which may land meanwhile.
        QFile file(at(QStringLiteral("sorted/Unknown Files/") + numberedName(i)));
        // NewOnly makes opening fail when the name is already there. Such a name is left to the
        // sorter and not counted as an intruder.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
        const QByteArray content = "another run's " + QByteArray::number(i);
        file.write(content);
        contents.insert(content);
        ++intruders;
      }
    };
    tw::SortOptions run_options = options();
    run_options.gui = &sink;
    const auto run = sort(run_options);
    // At most 101 names can have been used by the run at that moment, so at least 150 - 101 = 49
    // were free to be taken.
    QVERIFY(intruders >= count - 101);
    QSet<QByteArray> found;
    const QStringList files = sorted();
    for (const QString& file : files) found.insert(fixture::readFile(at("sorted/" + file)));
    QCOMPARE(found, contents);
    // Each content is there once, from both sides. A replaced file would make the list shorter,
    // and one written twice would make it longer.
    QCOMPARE(int(files.size()), count + intruders);
    QCOMPARE(run->errors, QString());
  }

  void listedCrcAloneDeletesNothing_data() {
    QTest::addColumn<bool>("genuine_elsewhere");
    QTest::newRow("the forged member alone") << false;
    QTest::newRow("a forged duplicate") << true;
  }
  void listedCrcAloneDeletesNothing() {
    QFETCH(bool, genuine_elsewhere);
    // Made in both rows, so that the input folder exists even when nothing is placed in it.
    QVERIFY(QDir().mkpath(at(QStringLiteral("in1"))));
    if (genuine_elsewhere) QVERIFY(fixture::writeFile(at(QStringLiteral("in1/Delta.tap")), DELTA));
    const QString archive = at(QStringLiteral("in2/pack.zip"));
    // The CRC-32 of this member is the one listed for Delta, so it is taken for Delta until its
    // content is read. The notes keep the archive from being a source that could be deleted whole.
    QVERIFY(fixture::makeArchive(archive, {{"d.tap", FORGED}, {"notes.txt", "n"}}));
    tw::SortOptions run_options = options({"in1", "in2"});
    run_options.delete_source_files = true;
    const auto run = sort(run_options);

    QStringList left;
    for (const tw::ArchivedFile& member : tw::Archive(archive).listFiles()) left << member.path;
    // Both members are still there although the run was told to delete its sources.
    QCOMPARE(left, (QStringList{"d.tap", "notes.txt"}));
    QCOMPARE(run->counts.failed, 1);
    QVERIFY2(run->errors.contains(archive), qPrintable(run->errors));
    // The genuine file is known by its MD5, so it is sorted and its source deleted as usual, and
    // the output holds its bytes and not the forged ones.
    if (genuine_elsewhere) {
      QCOMPARE(fixture::readFile(at(QStringLiteral("sorted/") + DELTA_NAME)), DELTA);
      QVERIFY(!QFileInfo::exists(at(QStringLiteral("in1/Delta.tap"))));
    }
  }

  // Every game file met, loose or in an archive, counts under exactly one
  // heading of the run's summary.
  void summaryCountsEveryFile_data() {
    QTest::addColumn<bool>("unknown_files");
    // sorted, already in place, duplicates, left out by a filter, unknown
    // kept, failed, passed over, changed during the run
    QTest::addColumn<QList<int>>("expected");
    // The three sorted files are one of the two m.tap, alt.tap and JSW.tzx; the other m.tap is the
    // duplicate. Left out are x.z80 and y.z80, Foo.tap is unknown, g.tap fails and big.zip is
    // passed over. That makes 9; notes.txt is no game file and counts nowhere.
    QTest::newRow("unknown files kept") << true << QList<int>{3, 0, 1, 2, 1, 1, 1, 0};
    // Foo.tap moves from the unknown files to those left out by a filter, and the total stays 9.
    QTest::newRow("unknown files left out") << false << QList<int>{3, 0, 1, 3, 0, 1, 1, 0};
  }
  void summaryCountsEveryFile() {
    QFETCH(bool, unknown_files);
    QFETCH(QList<int>, expected);
    QVERIFY(place(QStringLiteral("m.tap"), MANIC));
    QVERIFY(place(QStringLiteral("copy/m.tap"), MANIC));
    QVERIFY(place(QStringLiteral("alt.tap"), MANIC_ALT));
    QVERIFY(place(QStringLiteral("x.z80"), "excluded format"));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.zip")),
                                 {{"JSW.tzx", JSW}, {"y.z80", "excluded"}, {"notes.txt", "n"}}));
    QVERIFY(place(QStringLiteral("Foo.tap"), "not catalogued"));
    QVERIFY(place(QStringLiteral("g.tap"), GAMMA));
    // A folder that bears the destination's name makes the copy of g.tap fail.
    QVERIFY(QDir().mkpath(at(QStringLiteral("sorted/Gamma (1987)(Gamma Soft).tap"))));
    // Stored and not compressed, because 1100 KB of one letter would shrink far below the limit of
    // 1 MB. The archive is counted as one file, as its member is never seen.
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/big.zip")),
                                 {{"big.tap", QByteArray(1100 * 1024, 'b')}}, "zip", true));
    tw::SortOptions run_options = options();
    run_options.include_alternate = false;
    run_options.include_unknown_files = unknown_files;
    run_options.exclude_filter_on = true;
    run_options.exclude = QStringList{"z80"};
    const auto run = sort(run_options);
    const tw::RunCounts& counts = run->counts;
    QCOMPARE((QList<int>{counts.sorted, counts.already_in_place, counts.duplicates, counts.filtered,
                         counts.unknown_kept, counts.failed, counts.not_examined, counts.changed}),
             expected);
    QCOMPARE(counts.total(), 9);
    QCOMPARE(int(run->outcomes.size()), 9);
  }

  // Every game file met, loose or in an archive, is named once in the
  // records beside the report, with the place its content lies at after the
  // run; the counts are the lengths of the report's sections, and a run that
  // deletes its sources lists each it deleted.
  void reportNamesEveryFileOnce_data() {
    QTest::addColumn<bool>("delete_sources");
    QTest::newRow("sources kept") << false;
    QTest::newRow("sources deleted") << true;
  }
  void reportNamesEveryFileOnce() {
    QFETCH(bool, delete_sources);
    // The name marks it as a demo, and the run leaves demos out. The second copy in "more" is left
    // out as well and not counted as a duplicate.
    const QString demo = QStringLiteral("Nobody (demo) (1999)(Nobody).tap");
    // By source below "in", "archive#member" for a member; an empty content
    // for what is never written.
    const QHash<QString, QByteArray> files{
        {"m.tap", MANIC},
        {"copy/m.tap", MANIC},
        {"pack.zip#JSW.tzx", JSW},
        {"pack.zip#y.z80", "excluded"},
        {"a/loader.tap", "loader one"},
        {"b/loader.tap", "loader two"},
        {"c/loader.tap", "loader three"},
        {"two.7z#p/one.tap", "unknown one"},
        {"two.7z#q.tap", "unknown two"},
        {"x.z80", "excluded"},
        {demo, "a demo"},
        {"more/" + demo, "a demo"},
        {"al.tap", ALPHA},
        {"big.zip", {}},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
      // Members and big.zip are only listed here as expectations; their archives are built below,
      // in one piece each. The entry for big.zip has an empty content, which keeps it from being
      // written as a plain file.
      if (!it.key().contains(QLatin1Char('#')) && !it.value().isEmpty())
        QVERIFY(place(it.key(), it.value()));
    }
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.zip")),
                                 {{"JSW.tzx", JSW}, {"y.z80", "excluded"}, {"notes.txt", "n"}}));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/two.7z")),
                                 {{"p/one.tap", "unknown one"}, {"q.tap", "unknown two"}}, "7z"));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/big.zip")),
                                 {{"big.tap", QByteArray(1100 * 1024, 'b')}}, "zip", true));
    // A folder in the place of Alpha's destination, so that al.tap is the one file that fails.
    QVERIFY(QDir().mkpath(at(QStringLiteral("sorted/Alpha (1985)(Alpha Soft).tap"))));
    tw::SortOptions run_options = options();
    run_options.include_demos = false;
    run_options.exclude_filter_on = true;
    run_options.exclude = QStringList{"z80"};
    run_options.delete_source_files = delete_sources;
    const auto run = sort(run_options);

    QFile records(run->records_path);
    QVERIFY(records.open(QIODevice::ReadOnly));
    QHash<QString, int> by_outcome;
    QStringList named;
    for (const QByteArray& line : records.readAll().split('\n')) {
      // The records hold one JSON object a line, and the line break at the end leaves an empty
      // piece behind.
      if (line.isEmpty()) continue;
      const QJsonObject record = QJsonDocument::fromJson(line).object();
      const QString source =
          QDir(at(QStringLiteral("in"))).relativeFilePath(record.value("source").toString());
      const QString member = record.value("member").toString();
      // Rebuilds the keys of `files`: "m.tap" for a loose file, "pack.zip#JSW.tzx" for a member.
      const QString key = member.isEmpty() ? source : source + QLatin1Char('#') + member;
      named << key;
      const QString outcome = record.value("outcome").toString();
      ++by_outcome[outcome];
      const QString destination = record.value("destination").toString();
      // A destination is named exactly when the file's content lies there.
      QCOMPARE(destination.isEmpty(), outcome == QLatin1String("left out") ||
                                          outcome == QLatin1String("failed") ||
                                          outcome == QLatin1String("passed over"));
      if (!destination.isEmpty())
        QVERIFY2(fixture::readFile(destination) == files.value(key), qPrintable(key));
      const bool deleted = record.value("deleted").toBool();
      QCOMPARE(deleted, delete_sources && !destination.isEmpty());
      // Asked for loose files only. A deleted member's archive may stay for the sake of its other
      // members, as pack.zip does.
      if (deleted && member.isEmpty()) QVERIFY(!QFileInfo::exists(at("in/" + source)));
    }
    named.sort();
    QStringList expected = files.keys();
    expected.sort();
    QCOMPARE(named, expected);
    const tw::RunCounts& counts = run->counts;
    QCOMPARE(by_outcome, (QHash<QString, int>{{"sorted", counts.sorted},
                                              {"duplicate", counts.duplicates},
                                              {"left out", counts.filtered},
                                              {"unknown kept", counts.unknown_kept},
                                              {"failed", counts.failed},
                                              {"passed over", counts.not_examined}}));
    // Sorted are MANIC and JSW; one duplicate; left out are two z80 files and two demos; unknown
    // are three loaders and two members of two.7z; one failure and one archive passed over. That
    // makes the 14 entries of `files`. With deletion, the 2 sorted, 1 duplicate and 5 unknown
    // files lose their sources: 8.
    QCOMPARE((QList<int>{counts.sorted, counts.duplicates, counts.filtered, counts.unknown_kept,
                         counts.failed, counts.not_examined, counts.deleted}),
             (QList<int>{2, 1, 4, 5, 1, 1, delete_sources ? 8 : 0}));

    // Each heading of the report counts the lines below its rule.
    const QStringList lines = QString::fromUtf8(fixture::readFile(run->log_path)).split('\n');
    QHash<QString, int> sections;
    for (int i = 0; i + 1 < lines.size(); ++i) {
      // A heading is known by the rule of 20 dashes below it. The errors are free text without a
      // count, so that section is passed over.
      if (lines.at(i + 1) != QString(20, QLatin1Char('-')) || lines.at(i).startsWith("Errors"))
        continue;
      // Counts from the line after the rule to the next empty line, which ends a section.
      const int length = int(std::find(lines.cbegin() + i + 2, lines.cend(), QString()) -
                             (lines.cbegin() + i + 2));
      // "Known files sorted: 2" is split at its last ": ", which gives the number 2 here and the
      // name "Known files sorted" below.
      QCOMPARE(lines.at(i).section(QStringLiteral(": "), -1).toInt(), length);
      sections.insert(lines.at(i).section(QStringLiteral(": "), 0, -2), length);
    }
    QHash<QString, int> expected_sections{{"Known files sorted", counts.sorted},
                                          {"Duplicates of a file kept", counts.duplicates},
                                          {"Files left out by filters", counts.filtered},
                                          {"Files not in database, kept", counts.unknown_kept},
                                          {"Files failed", counts.failed},
                                          {"Files passed over", counts.not_examined}};
    // The section of deleted sources is expected only when the run deletes something.
    if (delete_sources) expected_sections.insert("Sources deleted", counts.deleted);
    QCOMPARE(sections, expected_sections);
  }

  void failedCopyIsRecorded() {
    QVERIFY(place(QStringLiteral("m.tap"), MANIC));
    // A folder already has the name the file should get, so the copy fails.
    QVERIFY(QDir().mkpath(at(QStringLiteral("sorted/") + MANIC_NAME)));
    tw::SortOptions run_options = options();
    run_options.delete_source_files = true;
    const auto run = sort(run_options);
    QCOMPARE(run->files_sorted, 0);
    QCOMPARE(run->files_skipped, 1);
    // The source was due for deletion but has not reached the output, so it must stay.
    QVERIFY(QFileInfo::exists(at(QStringLiteral("in/m.tap"))));
    QVERIFY2(run->errors.startsWith(QStringLiteral("Error while redistributing ") +
                                    at(QStringLiteral("in/m.tap")) + QStringLiteral(":\n")),
             qPrintable(run->errors));
    QVERIFY(run->errors.endsWith(QStringLiteral("\n\n")));
    QVERIFY(QFileInfo(run->log_path).isFile());
  }

  // Several members of one 7z archive, written to several folders: each
  // output file holds its member, the archive keeps what was not sorted and
  // no staging folder is left behind.
  void archiveMembersAreSortedTogether_data() {
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<bool>("delete_sources");
    QTest::addColumn<QStringList>("expected");  // "destination=member"
    const QStringList spread = {"Manic.tap", "games/JSW.tzx", "extra/Foo.tap", "notes.txt"};
    const QStringList spread_expected = {"Bug-Byte/" + MANIC_NAME + "=Manic.tap",
                                         "Software Projects/Jet Set Willy (1984)(Software "
                                         "Projects).tzx=games/JSW.tzx",
                                         "Unknown Files/extra/Foo.tap=extra/Foo.tap"};
    QTest::newRow("members to several folders") << spread << false << spread_expected;
    QTest::newRow("sources deleted") << spread << true << spread_expected;
    // Both Foo.tap files come from one archive and are written in one batch. Unpacked by their
    // base names alone, one would replace the other.
    QTest::newRow("one base name in two folders")
        << QStringList{"a/Foo.tap", "b/Foo.tap", "Manic.tap", "JSW.tzx", "notes.txt"} << true
        << QStringList{"Bug-Byte/" + MANIC_NAME + "=Manic.tap",
                       "Software Projects/Jet Set Willy (1984)(Software Projects).tzx=JSW.tzx",
                       "Unknown Files/a/Foo.tap=a/Foo.tap", "Unknown Files/b/Foo.tap=b/Foo.tap"};
  }
  void archiveMembersAreSortedTogether() {
    QFETCH(QStringList, members);
    QFETCH(bool, delete_sources);
    QFETCH(QStringList, expected);
    // Goes by the end of the name, so that "games/JSW.tzx" gets the catalogued content too. The
    // content of the others carries the member's full path, so two members that changed places
    // would be noticed.
    const auto contentOf = [](const QString& member) {
      if (member.endsWith(QLatin1String("Manic.tap"))) return MANIC;
      if (member.endsWith(QLatin1String("JSW.tzx"))) return JSW;
      return ("content of " + member).toUtf8();
    };
    fixture::Members packed;
    for (const QString& member : members) packed.emplace_back(member, contentOf(member));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.7z")), packed, "7z"));
    tw::SortOptions run_options = options();
    run_options.output_folder_structure = QStringLiteral("{Publisher}");
    run_options.delete_source_files = delete_sources;
    const auto run = sort(run_options);

    QStringList destinations;
    for (const QString& pair : expected) destinations << pair.section(QLatin1Char('='), 0, 0);
    QCOMPARE(sorted(), destinations);
    for (const QString& pair : expected) {
      QCOMPARE(fixture::readFile(at("sorted/" + pair.section(QLatin1Char('='), 0, 0))),
               contentOf(pair.section(QLatin1Char('='), 1)));
    }
    QCOMPARE(run->files_sorted, int(expected.size()));
    QCOMPARE(run->errors, QString());
    QVERIFY(!fixture::treeSnapshot(at(QStringLiteral("sorted"))).join('|').contains("tapewright"));
    QStringList left;
    for (const tw::ArchivedFile& member : tw::Archive(at(QStringLiteral("in/pack.7z"))).listFiles())
      left << member.path;
    // The sorted members are deleted from within the archive, while notes.txt, which is never
    // sorted, keeps the archive itself alive.
    QCOMPARE(left.contains(QStringLiteral("Manic.tap")), !delete_sources);
    QVERIFY(left.contains(QStringLiteral("notes.txt")));
  }

  // 7z deletes members by name: a sorted member that shares its name with a
  // member left out stays in the archive and is reported, so that the other
  // is never taken along; the archive's other sorted members go.
  void memberSharingItsNameWithAKeptOneStays() {
    const QString archive = at(QStringLiteral("in/pack.tar"));
    // Writes the file into "src" and runs tar from there, so that the member's name has no folder.
    // "src" is not an input location, so the loose files do not count. The comma runs start()
    // first and takes the value of waitForFinished().
    const auto tar = [&](const QString& mode, const QString& name, const QByteArray& content) {
      QProcess process;
      process.setWorkingDirectory(at(QStringLiteral("src")));
      return fixture::writeFile(at(QStringLiteral("src/") + name), content) &&
             (process.start(QStringLiteral("tar"), {mode, archive, name}),
              process.waitForFinished()) &&
             process.exitCode() == 0;
    };
    QVERIFY(QDir().mkpath(at(QStringLiteral("in"))));
    QVERIFY(tar(QStringLiteral("-cf"), QStringLiteral("x.tap"), MANIC));
    QVERIFY(tar(QStringLiteral("-rf"), QStringLiteral("y.tzx"), JSW));
    // Adding x.tap once more does not replace the first one: the tar now holds two members of that
    // name, the catalogued content first and an unknown one after it.
    QVERIFY(tar(QStringLiteral("-rf"), QStringLiteral("x.tap"), "not in the catalogue"));
    tw::SortOptions run_options = options();
    run_options.delete_source_files = true;
    // Leaves the second x.tap unsorted. It therefore has to stay in the archive, and a deletion by
    // name would take it along.
    run_options.include_unknown_files = false;
    const auto run = sort(run_options);
    QCOMPARE(sorted(), (QStringList{"Jet Set Willy (1984)(Software Projects).tzx", MANIC_NAME}));
    QVERIFY2(run->errors.contains(QStringLiteral("Kept x.tap in ") + archive +
                                  QStringLiteral(": another member of the same name stays")),
             qPrintable(run->errors));
    QStringList left;
    for (const tw::ArchivedFile& member : tw::Archive(archive).listFiles()) left << member.path;
    // y.tzx is gone and both members called x.tap remain, although the first of them has been
    // sorted.
    QCOMPARE(left, (QStringList{"x.tap", "x.tap"}));
  }

  // An archive read by 7z (Deflate64, which only 7z decodes) that cannot be
  // read any more when its members are written: each is reported, nothing is
  // written and the archive stays.
  void unreadableArchiveLosesNothing() {
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.7z")),
                                 {{"Manic.tap", MANIC}, {"JSW.tzx", JSW}, {"Foo.tap", "foo"}}, "7z",
                                 false, {QStringLiteral("-m0=Deflate64")}));
    tw::SortOptions run_options = options();
    run_options.output_folder_structure = QStringLiteral("{Publisher}");
    run_options.delete_source_files = true;
    tw::Sorter run(*db_, run_options);
    // The steps of a run are called one at a time here, so that the archive can be damaged after
    // its members were collected and before they are written.
    run.input_files = run.getInputFiles();
    run.collected_files = run.collectFiles(run.input_files);
    // Leaves the 32-byte signature header and 8 bytes more, so the list of members at the end of
    // the archive is lost.
    const QByteArray truncated = fixture::readFile(at(QStringLiteral("in/pack.7z"))).left(40);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/pack.7z")), truncated));
    run.redistributeFiles();

    QCOMPARE(run.files_sorted, 0);
    // The members fail one by one and not as one archive, so each has an error of its own.
    QCOMPARE(run.files_skipped, 3);
    QCOMPARE(run.errors.count(QStringLiteral("Error while redistributing ") +
                              at(QStringLiteral("in/pack.7z"))),
             3);
    QCOMPARE(sorted(), QStringList());
    QVERIFY(!fixture::treeSnapshot(at(QStringLiteral("sorted"))).join('|').contains("tapewright"));
    // The archive is left as it was found, with its sources due for deletion: nothing was sorted
    // from it.
    QCOMPARE(fixture::readFile(at(QStringLiteral("in/pack.7z"))), truncated);
  }

  // A member whose data fails its CRC check is reported, never written; the
  // members around it are still sorted, with or without the batch of its
  // archive.
  void damagedMemberIsNotWritten_data() {
    QTest::addColumn<QStringList>("members");
    QTest::newRow("alone") << QStringList{"Manic.tap"};
    QTest::newRow("in a batch") << QStringList{"Manic.tap", "JSW.tzx", "Foo.tap"};
  }
  void damagedMemberIsNotWritten() {
    QFETCH(QStringList, members);
    // A long run of one letter can be found again in the archive's bytes. It is no catalogued
    // content, so the member counts as unknown until it is written.
    const QByteArray damaged(4096, 'm');
    fixture::Members contents{{"Manic.tap", damaged}, {"JSW.tzx", JSW}, {"Foo.tap", "foo"}};
    // Keeps the first one or the first three members, so the damaged one, at the front, is part of
    // both rows.
    contents.resize(static_cast<std::size_t>(members.size()));
    const QString archive = at(QStringLiteral("in/pack.7z"));
    // Stored and not compressed, so that the member's bytes stand in the archive as they are and
    // indexOf() can find them.
    QVERIFY(fixture::makeArchive(archive, contents, "7z", true));
    QByteArray bytes = fixture::readFile(archive);
    const int at_data = bytes.indexOf(damaged);
    QVERIFY(at_data >= 0);
    // One changed byte is enough: the data no longer fits the CRC-32 the archive lists, while the
    // archive can still be opened and its members listed.
    bytes[at_data + 100] = 'x';
    QVERIFY(fixture::writeFile(archive, bytes));

    tw::SortOptions run_options = options();
    run_options.output_folder_structure = QStringLiteral("{Publisher}");
    const auto run = sort(run_options);
    QCOMPARE(run->files_skipped, 1);
    // All but the damaged member are sorted: none of one, or two of three.
    QCOMPARE(run->files_sorted, members.size() - 1);
    QVERIFY(run->errors.contains(QStringLiteral("Error while redistributing ") + archive));
    for (const QString& file : sorted()) {
      QVERIFY2(!file.contains(QStringLiteral("Manic")), qPrintable(file));
      QVERIFY(!file.contains(QStringLiteral("tapewright")));
    }
  }

  // Without 7z, archives are identified, sorted and, when they held nothing
  // else, deleted; deleting members of an archive that keeps others needs
  // 7z: the run says so and the archive keeps them.
  void archivesSortWithout7z() {
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/alone.7z")), {{"m.tap", MANIC}}, "7z"));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/two.tar")),
                                 {{"a.tap", ALPHA}, {"j.tzx", JSW}, {"notes.txt", "notes"}},
                                 "tar"));
    const QByteArray path = qgetenv("PATH");
    // With an empty PATH the 7z program cannot be found. It is set only after the archives were
    // made and put back by the guard, as the other slots need the programs again.
    qputenv("PATH", "");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    tw::SortOptions run_options = options();
    run_options.delete_source_files = true;
    const auto run = sort(run_options);

    const QString alpha = QStringLiteral("Alpha (1985)(Alpha Soft).tap");
    const QString jsw = QStringLiteral("Jet Set Willy (1984)(Software Projects).tzx");
    QCOMPARE(sorted(), (QStringList{alpha, jsw, MANIC_NAME}));
    QCOMPARE(fixture::readFile(at("sorted/" + alpha)), ALPHA);
    QCOMPARE(fixture::readFile(at("sorted/" + jsw)), JSW);
    QCOMPARE(fixture::readFile(at("sorted/" + MANIC_NAME)), MANIC);
    // Deleting an archive that held nothing else means removing one file, which needs no 7z.
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("in/alone.7z"))));
    // Alpha and Jet Set Willy were sorted but stay here too, because notes.txt keeps the archive
    // and its members cannot be taken out one by one.
    QCOMPARE(tw::Archive(at(QStringLiteral("in/two.tar"))).listFiles().size(), 3);
    QVERIFY2(run->errors.contains(QStringLiteral("apt-get install p7zip-full")),
             qPrintable(run->errors));
  }

  void unknownPlaceholderFailsTheDestinationTest() {
    QVERIFY(place(QStringLiteral("m.tap"), MANIC));
    QVERIFY(place(QStringLiteral("Foo.tap"), "not catalogued"));
    tw::SortOptions run_options = options();
    // {TOSECName} is accepted in a file name pattern but is not a folder level.
    run_options.output_folder_structure = QStringLiteral("{Genre}/{TOSECName}");
    tw::Sorter run(*db_, run_options);
    // The message is there as soon as the Sorter is built, before sortFiles() is called.
    QCOMPARE(run.errors, QStringLiteral("Invalid output path structure component: TOSECName\n"));
    run.sortFiles();
    // The catalogued file cannot be placed; the unknown one needs no pattern.
    QCOMPARE(sorted(), QStringList{"Unknown Files/Foo.tap"});
    QCOMPARE(run.files_skipped, 1);
    QVERIFY(
        run.errors.startsWith(QStringLiteral("Invalid output path structure component: TOSECName\n"
                                             "Error while examining ") +
                              at(QStringLiteral("in/m.tap")) + QLatin1Char('\n')));
    QVERIFY(QFileInfo(run.log_path).isFile());
  }

  // An output folder about `bytes` long below the work folder's "sorted",
  // of names the system takes.
  QString deepOutput(int bytes) const {
    // Adds folders of 200 letters while they fit, then one of the length that is missing. From 60
    // characters to 1000: four folders bring it to 864, and "/" with 135 letters gives 1000. No
    // name passes 200 letters, so it is the whole path that gets long and not a single name.
    QString folder = QDir(at(QStringLiteral("sorted"))).absolutePath();
    while (folder.size() + 201 <= bytes)
      folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    return folder + QLatin1Char('/') +
           QString(std::max(1, bytes - static_cast<int>(folder.size()) - 1), 'e');
  }

  // A destination too long for the system even when shortened keeps only its
  // own file out: it is reported, and the files examined after it are still
  // sorted. A long name far below the output is no such destination.
  void overlongDestinationSkipsOnlyItsFile_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("too_long");
    QTest::newRow("a long name 1000 bytes deep") << 1000 << false;
    // On Linux PATH_MAX is 4096, so the output is 3846 bytes deep. "/Unknown Files/" adds 15 and
    // the long name 244, which makes 4105: too long. "short.tap" in the same folder ends at 3870
    // and fits.
    QTest::newRow("beyond the system's path limit") << PATH_MAX - 250 << true;
  }
  void overlongDestinationSkipsOnlyItsFile() {
    QFETCH(int, depth);
    QFETCH(bool, too_long);
    // Three inputs fix the order: the long name is examined after one file and before two others,
    // so the row shows that the run goes on after the failure.
    tw::SortOptions run_options = options({"in1", "in2", "in3"});
    run_options.output_location = deepOutput(depth);
    const QString prefix = run_options.output_location + QStringLiteral("/Unknown Files/");
    const QString name = QString(240, QLatin1Char('n')) + ".tap";
    QVERIFY(fixture::writeFile(at(QStringLiteral("in1/short.tap")), "1"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in2/") + name), "2"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in3/later.tap")), "3"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in3/m.tap")), MANIC));
    const auto run = sort(run_options);
    QCOMPARE(run->files_skipped, too_long ? 1 : 0);
    QCOMPARE(run->files_sorted, too_long ? 3 : 4);
    const QStringList written = fixture::filesBelow(run_options.output_location);
    QCOMPARE(written.size(), too_long ? 3 : 4);
    QCOMPARE(written.contains("Unknown Files/" + name), !too_long);
    // Holds in both rows: in the first nothing had to be cut, and in the second the file was given
    // up, so no shortened name may be reported for it.
    QVERIFY(run->shortened_names.empty());
    if (too_long) {
      QCOMPARE(run->errors, QStringLiteral("Error while examining ") + at("in2/" + name) +
                                QStringLiteral("\nError: the destination is too long even when "
                                               "shortened: ") +
                                prefix + name + QStringLiteral("\n\n"));
      // Reported once, as a failure, not also as an unknown file.
      QCOMPARE(int(run->files_not_in_database.size()), 2);
    }
  }

  // Names are cut only where the file system asks it, and every cut is
  // reported: a long name 150 characters below the output keeps every word;
  // a name over 255 bytes gives way.
  void namesAreShortenedOnlyBeyondTheSystemsLimits_data() {
    QTest::addColumn<int>("publisher_words");
    QTest::addColumn<bool>("shortened");
    // The title has 69 characters. With 6 publisher words (35 characters) the file name comes to
    // 69 + 8 + 35 + 5 = 117 and fits.
    QTest::newRow("a long name 150 characters deep") << 6 << false;
    // With 30 words the publisher has 199 characters and the name 281, more than the 255 bytes a
    // name may have. The folder named after the publisher still fits.
    QTest::newRow("a name over 255 bytes") << 30 << true;
  }
  void namesAreShortenedOnlyBeyondTheSystemsLimits() {
    QFETCH(int, publisher_words);
    QFETCH(bool, shortened);
    tw::SortOptions run_options = options();
    run_options.output_location = deepOutput(150);
    run_options.output_folder_structure = QStringLiteral("{Publisher}/{Year}/{GameName}");
    tw::Sorter run(*db_, run_options);
    QStringList words;
    for (int i = 0; i < 10; ++i) words << QStringLiteral("Wordy%1").arg(i);
    const QString title = words.join(QLatin1Char(' '));
    words.clear();
    for (int i = 0; i < publisher_words; ++i) words << QStringLiteral("Soft%1").arg(i);
    const QString publisher = words.join(QLatin1Char(' '));
    // Owns the game, its release and the file for the rest of the slot. None of them is in the
    // catalogue; the file is tied to its game and release by hand, and the destination is asked
    // for directly.
    tw::RecordArena arena;
    tw::Game* game = arena.make<tw::Game>(title, 77);
    game->setPublisher(publisher);
    game->setYear(QStringLiteral("1985"));
    game->addRelease(arena.make<tw::GameRelease>(0, QStringLiteral("1985"), publisher,
                                                 QStringLiteral("GB"), game));
    tw::GameFile* file = arena.make<tw::GameFile>();
    file->game = game;
    file->release = game->releases.front();
    file->format = QStringLiteral("tap");
    file->dest = run.getDestination(file);
    // Taken before shortening, which changes file->dest, so that the report's "full" side can be
    // compared.
    const QString full = file->getAbsoluteDestPath();
    // True also when nothing had to be cut: it tells whether the destination can be used, not
    // whether it was changed.
    QVERIFY(run.shortenGameFileDestination(file));
    QVERIFY(tw::Sorter::fitsFileSystem(file->getAbsoluteDestPath()));
    const QString full_name = title + " (1985)(" + publisher + ").tap";
    QCOMPARE(file->dest.section(QLatin1Char('/'), -1) == full_name, !shortened);
    QCOMPARE(int(run.shortened_names.size()), shortened ? 1 : 0);
    if (!shortened) return;
    QCOMPARE(run.shortened_names.front().full, full);
    QCOMPARE(run.shortened_names.front().shortened, file->getAbsoluteDestPath());
    // No run took place, so the report is written by a direct call.
    run.saveLog();
    QVERIFY(fixture::readFile(run.log_path)
                .contains((full + " --> " + file->getAbsoluteDestPath()).toUtf8()));
  }

  // An archive that cannot be read stops only itself: the reason is its
  // archive program's own, a password it needs is said so, and the other
  // files are still sorted.
  void unreadableArchiveStopsOnlyItself_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("reason");
    // The members can be listed but not read, so the message is about the member x.tap. With
    // encrypted headers, in the next row, not even the list can be read, and the message is about
    // the archive.
    QTest::newRow("7z, content encrypted")
        << "enc.7z"
        << "Error while examining %1\nArchiveError: x.tap is encrypted and needs a password\n";
    QTest::newRow("7z, headers encrypted")
        << "henc.7z"
        << "Error while examining %1\nArchiveError: Could not open %1: it is encrypted and needs "
           "a password\n";
    QTest::newRow("zip, encrypted")
        << "enc.zip"
        << "Error while examining %1\nArchiveError: x.tap is encrypted and needs a password\n";
    // Each of the programs tried gives its own reason, and the message has to carry them all.
    QTest::newRow("7z, cut short")
        << "cut.7z"
        << "Error while examining %1\nArchiveError: Could not open %1: Cannot open the file as "
           "[7z] archive: Unexpected end of archive (also tried: libarchive: Damaged 7-Zip "
           "archive; unar: it knows no format for the file)\n";
    // Fails later than the others, while redistributing: the archive still lists the CRC-32 of the
    // whole content, so the member is identified, and the damage shows only when it is unpacked.
    QTest::newRow("7z, damaged data")
        << "damaged.7z"
        << "Error while redistributing %1:\nArchiveError: Could not extract x.tap from %1: "
           "libarchive: 7-Zip bad CRC: 0xf51a842b should be 0x9ffbab69; unar: its content fails "
           "the CRC-32 its archive lists; 7z: CRC Failed\n";
  }
  void unreadableArchiveStopsOnlyItself() {
    QFETCH(QString, archive);
    QFETCH(QString, reason);
    const QString path = at(QStringLiteral("in/") + archive);
    const fixture::Members members = {{"x.tap", MANIC}};
    const QStringList password = {QStringLiteral("-pSECRET")};
    if (archive == QLatin1String("enc.7z")) {
      QVERIFY(fixture::makeArchive(path, members, "7z", false, password));
    } else if (archive == QLatin1String("henc.7z")) {
      QVERIFY(fixture::makeArchive(path, members, "7z", false, password + QStringList{"-mhe=on"}));
    } else if (archive == QLatin1String("enc.zip")) {
      // Made with the zip program, run from the folder of the file so that the member is called
      // just "x.tap". The "in" folder is created first, because the archive is written there.
      QVERIFY(fixture::writeFile(at(QStringLiteral("zip/x.tap")), MANIC));
      QVERIFY(QDir().mkpath(at(QStringLiteral("in"))));
      QProcess zip;
      zip.setWorkingDirectory(at(QStringLiteral("zip")));
      zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"),
                                        QStringLiteral("SECRET"), path, QStringLiteral("x.tap")});
      QVERIFY(zip.waitForFinished() && zip.exitCode() == 0);
    } else {
      // Stored, so that the member's bytes lie right after the 32-byte
      // signature header.
      QVERIFY(fixture::makeArchive(path, members, "7z", true));
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      if (archive == QLatin1String("cut.7z")) {
        // A 7z archive keeps its list of members at the end, so cutting 20 bytes off makes it
        // impossible to open.
        QVERIFY(file.resize(file.size() - 20));
      } else {
        // The first byte of the member's data: its "m" becomes "X", and nothing else in the
        // archive changes.
        QVERIFY(file.seek(32));
        QVERIFY(file.write("X") == 1);
      }
    }
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/jsw.tzx")), JSW));
    tw::SortOptions run_options = options();
    run_options.delete_source_files = true;
    const auto run = sort(run_options);
    QCOMPARE(run->errors, reason.arg(path) + QLatin1Char('\n'));
    QCOMPARE(run->files_skipped, 1);
    QCOMPARE(sorted(), QStringList{"Jet Set Willy (1984)(Software Projects).tzx"});
    // Sources are to be deleted in this run, but an archive that gave nothing to the output has to
    // stay.
    QVERIFY(QFileInfo::exists(path));
    // The next run, which may take the archive's listing from the hash cache,
    // says the same.
    QCOMPARE(sort(run_options)->errors, run->errors);
  }

  void reportLayout_data() {
    QTest::addColumn<bool>("unknown_file");
    QTest::addColumn<bool>("name_only");
    QTest::addColumn<bool>("failing_copy");
    QTest::newRow("everything sorted") << false << false << false;
    QTest::newRow("one unknown file") << true << false << false;
    QTest::newRow("one file known by name only") << false << true << false;
    QTest::newRow("one failure") << false << false << true;
    QTest::newRow("all three") << true << true << true;
  }
  void reportLayout() {
    QFETCH(bool, unknown_file);
    QFETCH(bool, name_only);
    QFETCH(bool, failing_copy);
    const QString jsw_name = QStringLiteral("Jet Set Willy (1984)(Software Projects).tzx");
    QVERIFY(place(QStringLiteral("m.tap"), MANIC));
    if (unknown_file) QVERIFY(place(QStringLiteral("Foo.tap"), "not catalogued"));
    // The name is that of a catalogued release, the content is not, so the file is known by its
    // name only and is listed in two sections of the report.
    if (name_only) QVERIFY(place(jsw_name, "another dump"));
    if (failing_copy) QVERIFY(QDir().mkpath(at(QStringLiteral("sorted/") + MANIC_NAME)));
    // The report's name holds the minute at which it was written. The minute may change during the
    // run, so the name may match the time before it or the time after it.
    const QDateTime started = QDateTime::currentDateTime();
    const auto run = sort(options());
    const QDateTime finished = QDateTime::currentDateTime();

    const QString name = QFileInfo(run->log_path).fileName();
    QVERIFY2(name == started.toString("yyyy-MM-dd HH-mm") + " report.log" ||
                 name == finished.toString("yyyy-MM-dd HH-mm") + " report.log",
             qPrintable(name));
    QCOMPARE(run->log_path, at(QStringLiteral("logs/") + name));
    QCOMPARE(run->records_path, at(QStringLiteral("logs/") + QFileInfo(name).completeBaseName() +
                                   QStringLiteral(".jsonl")));

    // With all three cases at once: m.tap fails, the unknown file and the one known by name are
    // sorted, so 2 sorted, 1 skipped, name 1 and none 1. The "md5 1" is m.tap, which was
    // identified even when its copy fails.
    QString expected =
        QStringLiteral(
            "ZX Tapewright version: 1.5\n\nFiles sorted: %1\n"
            "Files skipped: %2\nHow files were known: md5 1, crc32 0, name %3, none %4\n\n")
            .arg((failing_copy ? 0 : 1) + (unknown_file ? 1 : 0) + (name_only ? 1 : 0))
            .arg(failing_copy ? 1 : 0)
            .arg(name_only ? 1 : 0)
            .arg(unknown_file ? 1 : 0);
    const QString rule = QStringLiteral("\n--------------------\n");
    const QString jsw_line = at(QStringLiteral("in/") + jsw_name) + QStringLiteral(" --> ") +
                             at(QStringLiteral("sorted/") + jsw_name);
    if (name_only) {
      expected += QStringLiteral("Files known by name only, their content not in database: 1") +
                  rule + jsw_line + QStringLiteral("\n\n");
    }
    // In the order of the report: the file known by name comes before m.tap.
    QStringList sorted_lines;
    if (name_only) sorted_lines << jsw_line;
    if (!failing_copy) {
      sorted_lines << at(QStringLiteral("in/m.tap")) + QStringLiteral(" --> ") +
                          at(QStringLiteral("sorted/") + MANIC_NAME);
    }
    if (!sorted_lines.isEmpty()) {
      expected += QStringLiteral("Known files sorted: %1").arg(sorted_lines.size()) + rule +
                  sorted_lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    }
    if (unknown_file)
      expected += QStringLiteral("Files not in database, kept: 1") + rule +
                  at(QStringLiteral("in/Foo.tap")) + QStringLiteral(" --> ") +
                  at(QStringLiteral("sorted/Unknown Files/Foo.tap")) + QStringLiteral("\n\n");
    if (failing_copy) {
      // The reason depends on the system's own message, so it is taken from the outcome, and what
      // is checked is that the outcome, the error text and the report agree.
      const auto failed = std::find_if(
          run->outcomes.cbegin(), run->outcomes.cend(),
          [](const tw::FileOutcome& outcome) { return outcome.kind == tw::FileOutcome::Failed; });
      QVERIFY(failed != run->outcomes.cend());
      const QString reason = failed->reason;
      QVERIFY2(!reason.isEmpty() && run->errors.contains(reason), qPrintable(reason));
      expected += QStringLiteral("Files failed: 1") + rule + at(QStringLiteral("in/m.tap")) +
                  QStringLiteral(": ") + reason + QStringLiteral("\n\n");
    }
    // This heading closes the report even when there were no errors, and then nothing follows its
    // rule.
    expected += QStringLiteral("Errors: ") + rule + run->errors;
    QCOMPARE(QString::fromUtf8(fixture::readFile(run->log_path)), expected);
    QCOMPARE(run->errors.isEmpty(), !failing_copy);
  }

  // Runs that end within one minute, or one second, keep a report each.
  void reportsNeverReplaceEachOther() {
    QVERIFY(place(QStringLiteral("Foo.tap"), "not catalogued"));
    QStringList reports;
    for (int run_number = 0; run_number < 3; ++run_number) {
      // Without this the later runs would find Foo.tap in place; here each of them does the same
      // work as the first.
      QDir(at(QStringLiteral("sorted"))).removeRecursively();
      const auto run = sort(options());
      QVERIFY(QFileInfo(run->log_path).isFile());
      QVERIFY(!reports.contains(run->log_path));
      reports << run->log_path;
    }
    // Accepts three forms: the minute alone, the minute with seconds, and the seconds with a
    // number behind them. Which ones appear depends on how fast the three runs follow one another.
    const QRegularExpression name(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d(-\\d\\d( \\d+)?)? report\\.log$"));
    const QStringList written =
        QDir(at(QStringLiteral("logs"))).entryList({"*.log"}, QDir::Files | QDir::Hidden);
    QCOMPARE(written.size(), 3);
    QCOMPARE(QDir(at(QStringLiteral("logs"))).entryList({"*.jsonl"}, QDir::Files).size(), 3);
    for (const QString& report : written)
      QVERIFY2(name.match(report).hasMatch(), qPrintable(report));
  }

  // A report that cannot be written ends nothing but says so, and leaves
  // no empty file.
  void unwritableReport() {
    QVERIFY(place(QStringLiteral("Foo.tap"), "not catalogued"));
    // A plain file bears the name of the report folder, so the folder can be neither used nor
    // created.
    QVERIFY(fixture::writeFile(at(QStringLiteral("logs")), "a file in the report folder's place"));
    const auto run = sort(options());
    QCOMPARE(run->log_path, QString());
    QVERIFY2(run->report_error.startsWith(QStringLiteral("Could not create the folder ")),
             qPrintable(run->report_error));
    // The sort itself is not affected: the file is in its place, and the failure shows only in
    // report_error.
    QCOMPARE(sorted(), QStringList{QStringLiteral("Unknown Files/Foo.tap")});
    QCOMPARE(fixture::readFile(at(QStringLiteral("logs"))),
             QByteArray("a file in the report folder's place"));
  }

  void leftOutFilesAreReported_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("format excluded")
        << "exclude"
        << "Files left out by filters"
        << QStringList{"format excluded: in/jsw.tzx", "format excluded: in/pack.zip#j.tzx"};
    QTest::newRow("format not in the include list")
        << "include"
        << "Files left out by filters"
        << QStringList{"format not included: in/jsw.tzx", "format not included: in/pack.zip#j.tzx"};
    // Counted as passed over, so listed there too.
    QTest::newRow("archive too large")
        << "archive size"
        << "Files passed over" << QStringList{"in/big.zip (archive over 1 MB, not examined)"};
    QTest::newRow("member too large")
        << "member size"
        << "Files passed over"
        << QStringList{"in/bomb.zip#big.tap (member over 1 MB, not examined)"};
  }
  void leftOutFilesAreReported() {
    QFETCH(QString, setting);
    QFETCH(QString, heading);
    QFETCH(QStringList, lines);
    QVERIFY(place(QStringLiteral("m.tap"), MANIC));
    QVERIFY(place(QStringLiteral("jsw.tzx"), JSW));
    QVERIFY(place(QStringLiteral("pack.zip#j.tzx"), JSW));
    tw::SortOptions run_options = options();
    if (setting == QLatin1String("exclude")) {
      run_options.exclude_filter_on = true;
      run_options.exclude = QStringList{QStringLiteral("tzx")};
    } else if (setting == QLatin1String("include")) {
      run_options.include_filter_on = true;
      run_options.include_only = QStringList{QStringLiteral("tap")};
    } else if (setting == QLatin1String("member size")) {
      run_options.max_member_size = 1;
      // One byte over 1 MB, but a single letter repeated packs into a small archive. The archive
      // passes its own limit, and only the member is too large.
      QVERIFY(place(QStringLiteral("bomb.zip#big.tap"), QByteArray(1024 * 1024 + 1, 'b')));
    } else {
      QVERIFY(place(QStringLiteral("big.zip"), QByteArray(1024 * 1024 + 1, 'z')));
    }
    const auto run = sort(run_options);
    QCOMPARE(run->errors, QString());
    // at() of an empty name is the work folder with a slash, so removing it turns the report's
    // full paths into the short ones the rows are written with.
    const QString report =
        QString::fromUtf8(fixture::readFile(run->log_path)).replace(at(QString()), QString());
    const QString section =
        QStringLiteral("%1: %2\n--------------------\n").arg(heading).arg(lines.size());
    QVERIFY2(report.contains(section + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n")),
             qPrintable(report));
    // Each setting fills one of the two counters and leaves the other at 0, so their sum has to be
    // the number of lines listed.
    QCOMPARE(run->counts.filtered + run->counts.not_examined, lines.size());
  }
};

// Creates a QCoreApplication and no window system, so the tests also run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestSorter)
#include "test_sorter.moc"
