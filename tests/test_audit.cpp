// The audit tried as a collector would: a catalogue built by the real program
// from a DAT of contents this test makes, a collection folder with files
// removed, renamed and added, and the fixdat built back into a catalogue.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

#include "classes/catalogue/database.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/sort/audit.h"
#include "support/files.h"
#include "support/process.h"

namespace {

// The path is joined at compile time from the build folder the build system defines, so these
// tests run the program just built and not one installed elsewhere.
const QString CLI = QStringLiteral(TAPEWRIGHT_BINARY_DIR "/tapewright-cli");

// One catalogue file, from which both sides of a test are made: the DAT's size and hashes and the
// bytes put in the collection come from the same content, so they agree without any hash typed in
// by hand.
struct Entry {
  QString dat;  // the DAT's name
  // The full file name with its extension; datText cuts the extension off for the set's name.
  QString name;
  QByteArray content;
};

// The middle part of each DAT name is what the audit later reports as the category, Games or
// Applications, and what --category selects by.
const QString GAMES_TAP = QStringLiteral("Sinclair ZX Spectrum - Games - [TAP]");
const QString APPLICATIONS_TZX = QStringLiteral("Sinclair ZX Spectrum - Applications - [TZX]");

// These entries copy the DAT names above, so they must stay below them: constants of one source
// file are initialised in the order they are written. Each content differs, which gives each entry
// hashes of its own.
const Entry ALPHA{GAMES_TAP, "Alpha (1985)(Alpha Soft).tap", "alpha, where it belongs"};
const Entry BETA{GAMES_TAP, "Beta (1986)(Beta Soft).tap", "beta, under another name"};
const Entry GAMMA{GAMES_TAP, "Gamma (1987)(Gamma Soft).tap", "gamma, inside an archive"};
const Entry DELTA{GAMES_TAP, "Delta (1988)(Delta Soft).tap", "delta, removed"};
// The [cr Cracker] flag makes this the one entry that --no-hacks leaves out.
const Entry EPSILON{GAMES_TAP, "Epsilon (1984)(Epsilon Soft)[cr Cracker].tap", "epsilon, removed"};
const Entry WRITER{APPLICATIONS_TZX, "Writer (1985)(Word Soft).tzx", "writer, removed"};

// `with_sha1` off gives a DAT of the kind that lists CRC-32 and MD5 only.
QByteArray datText(const QString& dat_name, const QList<Entry>& entries, bool with_sha1 = true) {
  // Names go into the XML as they are, so a DAT or entry name must not hold an ampersand, an angle
  // bracket or a double quote.
  QByteArray text = "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>" + dat_name.toUtf8() +
                    "</name></header>\n";
  for (const Entry& entry : entries) {
    // A caller may pass the same list for each DAT. Of the six entries init passes, the games DAT
    // takes five and the applications DAT takes one.
    if (entry.dat != dat_name) continue;
    // The cut is at the last dot, so "Alpha (1985)(Alpha Soft).tap" gives the set "Alpha
    // (1985)(Alpha Soft)".
    const QString set = entry.name.left(entry.name.lastIndexOf(QLatin1Char('.')));
    // The attribute brings its own leading space, so leaving it out leaves well-formed XML with no
    // gap before the closing slash.
    const QString sha1 =
        with_sha1 ? QStringLiteral(" sha1=\"%1\"").arg(fixture::sha1Of(entry.content)) : QString();
    // The two-name call fills %1 and %2 in one pass, so a marker inside the set's name is not
    // replaced by the file's. The later calls fill %3 and then %4 to %6.
    text += QStringLiteral(
                "<game name=\"%1\"><rom name=\"%2\" size=\"%3\" crc=\"%4\" md5=\"%5\"%6/>"
                "</game>\n")
                .arg(set, entry.name)
                .arg(entry.content.size())
                .arg(fixture::crc32Of(entry.content), fixture::md5Of(entry.content), sha1)
                .toUtf8();
  }
  return text + "</datafile>\n";
}

using fixture::Outcome;

// The tests pass relative names such as "catalogue.db" and "collection", which hold only because
// the program is started in the test's folder.
Outcome runCli(const QString& folder, const QStringList& args) {
  return fixture::runProgram(CLI, args, folder);
}

// Name, size and hashes of every file of a catalogue, sorted.
QStringList catalogueFiles(const QString& path) {
  tw::Database database(path);
  QStringList files;
  for (const tw::Game* game : database.getAllGames()) {
    for (const tw::GameFile* file : game->getFiles()) {
      // The catalogue stores a backslash path, of which only the last part is the file's name. The
      // fields must stay in the order entryLines uses, as the two lists are compared as plain
      // text.
      files << QStringList{file->tosec_path.section(QLatin1Char('\\'), -1),
                           QString::number(file->size), file->crc32, file->md5, file->sha1}
                   .join(QLatin1Char(' '));
    }
  }
  files.sort();
  return files;
}

// The expected side of catalogueFiles. It does not look at the DAT an entry belongs to, so files
// of both categories may be listed together.
QStringList entryLines(const QList<Entry>& entries) {
  QStringList lines;
  for (const Entry& entry : entries) {
    lines << QStringList{entry.name, QString::number(entry.content.size()),
                         fixture::crc32Of(entry.content), fixture::md5Of(entry.content),
                         fixture::sha1Of(entry.content)}
                 .join(QLatin1Char(' '));
  }
  // The catalogue gives its files by game and not in the order a test names them, so both sides
  // are sorted before they are compared.
  lines.sort();
  return lines;
}

// The damaged count comes last here because it defaults to zero, though it is printed third. So
// counts(2, 1, 3, 1) reads Have 2, Misnamed 1, Damaged 0, Missing 3, Unknown 1. Tests compare the
// whole output with it, so an extra line fails them too.
QString counts(int have, int misnamed, int missing, int unknown, int damaged = 0) {
  return QStringLiteral("Have: %1\nMisnamed: %2\nDamaged: %3\nMissing: %4\nUnknown: %5\n")
      .arg(have)
      .arg(misnamed)
      .arg(damaged)
      .arg(missing)
      .arg(unknown);
}

}  // namespace

// QtTest calls init before and cleanup after each test, so every test starts from the same
// catalogue and collection and may change them freely. Most tests run the program and compare its
// output and written files; findings and perCategory run the audit in process to see entries and
// categories directly.
class TestAudit : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // The value the test run was started with, read once and put back after each test, because one
  // test points the variable into its own folder.
  QByteArray cache_home_;

  // Valid only between init and cleanup, while dir_ holds a folder.
  QString at(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

  // Kind, file, name and hashes of every entry of an audit run in process.
  QStringList findings() const {
    // The database and the audit are made anew on each call, so only the hash cache can carry
    // anything from one call to the next. The lines are left in the audit's own order, which makes
    // a comparison of two runs check the order as well.
    tw::Database database(at("catalogue.db"));
    tw::AuditOptions options;
    options.folders = QStringList{at("collection")};
    tw::Audit audit(database, options);
    audit.run();
    QStringList lines;
    for (const tw::AuditEntry& entry : audit.entries()) {
      lines << QStringList{tw::auditKindName(entry.kind), entry.file, entry.name, entry.crc32,
                           entry.md5}
                   .join(QLatin1Char(' '));
    }
    return lines;
  }

  // The usual catalogue is named before the caller's arguments. Some rows of unusableArguments
  // name a second one and expect the message to be about that one.
  Outcome audit(const QStringList& args) const {
    return runCli(dir_->path(),
                  QStringList{QStringLiteral("audit"), QStringLiteral("--quiet"),
                              QStringLiteral("--catalogue"), QStringLiteral("catalogue.db")} +
                      args);
  }

 private slots:
  // The catalogue knows six files; the collection has two where they
  // belong, one under another name, three not at all, and a stranger that
  // bears a missing file's name.
  void init() {
    // A failed check in init makes QtTest skip the test function, so no test runs on half a
    // collection.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Both DATs are given the whole list; datText picks out the entries of each.
    const QList<Entry> all{ALPHA, BETA, GAMMA, DELTA, EPSILON, WRITER};
    QVERIFY(fixture::writeFile(at("dats/games.dat"), datText(GAMES_TAP, all)));
    QVERIFY(fixture::writeFile(at("dats/applications.dat"), datText(APPLICATIONS_TZX, all)));
    const Outcome built =
        runCli(dir_->path(), {"catalogue", "build", "--quiet", "--output", "catalogue.db",
                              "dats/games.dat", "dats/applications.dat"});
    QVERIFY2(built.code == 0, qPrintable(built.err));

    QVERIFY(fixture::writeFile(at("collection/") + ALPHA.name, ALPHA.content));
    // Known content under a foreign name: misnamed, and therefore not missing.
    QVERIFY(fixture::writeFile(at("collection/tapes/beta.tap"), BETA.content));
    QVERIFY(fixture::makeArchive(at("collection/tapes/gamma.zip"), {{GAMMA.name, GAMMA.content}}));
    // The audit goes by content, so this file counts as unknown and the real Delta stays missing.
    // With Epsilon and Writer, which are never written, that makes three missing.
    QVERIFY(fixture::writeFile(at("collection/") + DELTA.name, "not delta at all"));
  }

  void cleanup() {
    // The process's hash cache opens again where the test runs keep theirs.
    tw::HashCache::setEnabled(false);
    // The order matters: the cache is switched off while it may still be the one in the test's
    // folder, then the variable is put back, and only then is the cache switched on, so that it
    // opens at the restored place. The folder goes last, when nothing in it is in use.
    qputenv("XDG_CACHE_HOME", cache_home_);
    tw::HashCache::setEnabled(true);
    dir_.reset();
  }

  // This runs before the first init. Read any later, the value could already be the one a test has
  // set.
  void initTestCase() { cache_home_ = qgetenv("XDG_CACHE_HOME"); }

  void fourKindsFixdatAndCsv() {
    const Outcome outcome = audit({"--fixdat", "missing.dat", "--csv", "audit.csv", "collection"});
    QVERIFY2(outcome.code == 0, qPrintable(outcome.err));
    // Alpha and the archived Gamma are had, Beta is misnamed, Delta, Epsilon and Writer are
    // missing, and the false Delta is unknown.
    QCOMPARE(outcome.out, counts(2, 1, 3, 1));

    // The fixdat is exactly the removed files, as the catalogue build reads it.
    const Outcome rebuilt = runCli(
        dir_->path(), {"catalogue", "build", "--quiet", "--output", "fixdat.db", "missing.dat"});
    QVERIFY2(rebuilt.code == 0, qPrintable(rebuilt.err));
    // One fixdat serves both DATs: Writer comes from the applications and the other two from the
    // games.
    QCOMPARE(catalogueFiles(at("fixdat.db")), entryLines({DELTA, EPSILON, WRITER}));

    // Rows end in CR LF, so the split leaves an empty piece after the last one, which is dropped.
    const QStringList rows = QString::fromUtf8(fixture::readFile(at("audit.csv")))
                                 .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The header, then one row for each finding: 2 had, 1 misnamed, 3 missing and 1 unknown.
    QCOMPARE(rows.size(), 1 + 7);
    QCOMPARE(rows.first(), QStringLiteral("kind,file,name,category,size,crc32,md5,sha1"));
    // Gives the first row holding the text, or an empty string when there is none, so a lost row
    // fails the check that follows and nothing is read past the end of the list.
    const auto row_of = [&rows](const QString& file) {
      const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                      [&](const QString& row) { return row.contains(file); });
      return found == rows.cend() ? QString() : *found;
    };
    QVERIFY(row_of("tapes/beta.tap").startsWith("Misnamed,"));
    // A misnamed file's row gives the name the catalogue has for it, which is the name it should
    // bear.
    QVERIFY(row_of("tapes/beta.tap").contains(",Beta (1986)(Beta Soft).tap,Games,"));
    // A file in an archive is written as the archive, a hash sign and the member's name.
    QVERIFY(row_of("gamma.zip#" + GAMMA.name).startsWith("Have,"));
    // The folder belongs in the search text. The missing Delta has a row with the same name but an
    // empty file cell, and the name alone could find that row instead.
    QVERIFY(row_of("collection/" + DELTA.name).startsWith("Unknown,"));
    // A missing file has no place in the collection, hence the two commas in a row after the kind.
    QVERIFY(rows.contains("Missing,,Writer (1985)(Word Soft).tzx,Applications," +
                          QString::number(WRITER.content.size()) + "," +
                          fixture::crc32Of(WRITER.content) + "," + fixture::md5Of(WRITER.content) +
                          "," + fixture::sha1Of(WRITER.content)));

    // A second audit of the unchanged collection finds the same.
    QCOMPARE(audit({"collection"}).out, outcome.out);
  }

  // A catalogue from DATs without SHA-1s gives a fixdat the build takes again.
  void fixdatWithoutSha1sBuildsAgain() {
    // Alpha is in the collection and Delta is not, so the fixdat should list one file.
    const QList<Entry> all{ALPHA, DELTA};
    QVERIFY(fixture::writeFile(at("dats/md5-only.dat"), datText(GAMES_TAP, all, false)));
    const Outcome built = runCli(dir_->path(), {"catalogue", "build", "--quiet", "--output",
                                                "md5-only.db", "dats/md5-only.dat"});
    QVERIFY2(built.code == 0, qPrintable(built.err));
    const Outcome outcome = runCli(dir_->path(), {"audit", "--quiet", "--catalogue", "md5-only.db",
                                                  "--fixdat", "missing.dat", "collection"});
    QVERIFY2(outcome.code == 0, qPrintable(outcome.err));
    // An unknown SHA-1 must be left out altogether, not written as an empty attribute.
    QVERIFY(!fixture::readFile(at("missing.dat")).contains("sha1="));
    const Outcome rebuilt = runCli(
        dir_->path(), {"catalogue", "build", "--quiet", "--output", "fixdat.db", "missing.dat"});
    QVERIFY2(rebuilt.code == 0, qPrintable(rebuilt.err));
    // Only the number is compared: entryLines would expect a SHA-1, which this catalogue never
    // had.
    QCOMPARE(catalogueFiles(at("fixdat.db")).size(), 1);
  }

  // A cell a spreadsheet would take for a formula is written as text: here
  // the name of a catalogue file, which a DAT of anyone's may give.
  void csvCellsAreNeutralised_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cell");
    // A leading apostrophe is what makes a spreadsheet show the cell as text.
    QTest::newRow("equals") << "=1+2 (1985).tap"
                            << "'=1+2 (1985).tap";
    QTest::newRow("plus") << "+1 (1985).tap"
                          << "'+1 (1985).tap";
    QTest::newRow("minus") << "-1 (1985).tap"
                           << "'-1 (1985).tap";
    QTest::newRow("at") << "@sum (1985).tap"
                        << "'@sum (1985).tap";
    // The apostrophe goes on first and the quoting for the comma second, so it stands inside the
    // quotes.
    QTest::newRow("with a comma") << "=a,b (1985).tap"
                                  << "\"'=a,b (1985).tap\"";
    // The equals sign is harmless past the first character, so this name must come through
    // unchanged.
    QTest::newRow("plain") << "x=1 (1985).tap"
                           << "x=1 (1985).tap";
  }
  void csvCellsAreNeutralised() {
    QFETCH(QString, name);
    QFETCH(QString, cell);
    const Entry formula{GAMES_TAP, name, "a formula's content"};
    QVERIFY(fixture::writeFile(at("formula/games.dat"), datText(GAMES_TAP, {formula})));
    const Outcome built = runCli(dir_->path(), {"catalogue", "build", "--quiet", "--output",
                                                "formula.db", "formula/games.dat"});
    QVERIFY2(built.code == 0, qPrintable(built.err));
    // With an empty folder the entry can only be missing, so its name is sure to reach the CSV.
    QVERIFY(QDir().mkpath(at("empty")));
    const Outcome outcome = runCli(dir_->path(), {"audit", "--quiet", "--catalogue", "formula.db",
                                                  "--csv", "audit.csv", "empty"});
    QVERIFY2(outcome.code == 0, qPrintable(outcome.err));
    const QString csv = QString::fromUtf8(fixture::readFile(at("audit.csv")));
    // The text around the cell pins it down: it must follow the empty file cell of a missing row,
    // and the comma after it shows that nothing was added at its end.
    QVERIFY2(csv.contains(QStringLiteral("\r\nMissing,,") + cell + QLatin1Char(',')),
             qPrintable(csv));
  }

  void scope_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    // The category is matched without regard to case. Writer falls outside it, which takes the
    // missing from three to two.
    QTest::newRow("one category") << QStringList{"--category", "games"} << counts(2, 1, 2, 1);
    // Alpha, Beta and Gamma are recognised but belong to the other category, so they are counted
    // on a line of their own. The false Delta matches nothing in the catalogue and stays unknown
    // in any category.
    QTest::newRow("the other category: the games are outside it")
        << QStringList{"--category", "Applications"}
        << "Outside the scope: 3\n" + counts(0, 0, 1, 1);
    // The collection holds no .tzx file, so even the false Delta, a .tap, goes uncounted. Writer
    // is the one catalogue file of that format.
    QTest::newRow("a format: others are not looked at")
        << QStringList{"--format", "tzx"} << counts(0, 0, 1, 0);
    // The two formats cover the whole catalogue, so the counts are those of an audit without
    // options.
    QTest::newRow("two formats, one option")
        << QStringList{"--format", "tzx,tap"} << counts(2, 1, 3, 1);
    // Epsilon leaves the scope, so only Delta and Writer are missing.
    QTest::newRow("without hacks") << QStringList{"--no-hacks"} << counts(2, 1, 2, 1);
  }
  void scope() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const Outcome outcome = audit(args + QStringList{"collection"});
    QCOMPARE(outcome.code, 0);
    QCOMPARE(outcome.out, out);
  }

  // The hash cache changes nothing of what an audit finds, archives listed
  // from the cache included: with an empty cache, with the cache that run
  // left, and without one.
  void sameFindingsWarmAndCold() {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(at("cache")));
    // Switching the cache off and on makes it open again, now below the folder just set. Without
    // this it would stay where the test run keeps it, perhaps already filled.
    tw::HashCache::setEnabled(false);
    tw::HashCache::setEnabled(true);
    QVERIFY(fixture::makeArchive(at("collection/pack.7z"),
                                 {{EPSILON.name, EPSILON.content}, {"extra.tap", "unknown tape"}},
                                 "7z"));
    QVERIFY(fixture::makeArchive(at("collection/two.zip"),
                                 {{WRITER.name, WRITER.content}, {"Beta.tap", BETA.content}}));
    // This first run finds an empty cache and fills it.
    const QStringList cold = findings();
    QVERIFY(cold.contains("Have " + at("collection/pack.7z#") + EPSILON.name + " " + EPSILON.name +
                          " " + fixture::crc32Of(EPSILON.content) + " " +
                          fixture::md5Of(EPSILON.content)));
    // The member's bytes are Beta's but its name is only "Beta.tap", so it is misnamed inside its
    // archive just as a loose file would be.
    QVERIFY(cold.contains("Misnamed " + at("collection/two.zip#Beta.tap ") + BETA.name + " " +
                          fixture::crc32Of(BETA.content) + " " + fixture::md5Of(BETA.content)));
    {
      // One listing for each archive: gamma.zip from init, pack.7z and two.zip. This shows that
      // the next run can really draw on the cache. The braces close this second handle before
      // then.
      tw::HashCache cache(tw::HashCache::defaultPath());
      QCOMPARE(cache.listingCount(), 3);
    }
    QCOMPARE(findings(), cold);
    // The last run must hash everything again. The cache is switched on again in cleanup.
    tw::HashCache::setEnabled(false);
    QCOMPARE(findings(), cold);
  }

  // A member whose listed CRC-32 names a catalogue file but whose data is not
  // that file's is damaged, not have: its catalogue file stays missing, and
  // in the fixdat, unless a sound copy is elsewhere (gamma's). So again on a
  // second audit, which has the members' digests from the hash cache.
  void damagedMemberIsCountedApart() {
    for (const Entry& entry : {GAMMA, DELTA}) {
      // Both titles have five letters, which gives Gamma.zip and Delta.zip.
      const QString archive = at("collection/rot/") + entry.name.left(5) + ".zip";
      QVERIFY(fixture::makeArchive(archive, {{entry.name, entry.content}}));
      QVERIFY(fixture::damageFirstZipMember(archive));
    }
    for (int audit_run = 0; audit_run < 2; ++audit_run) {
      const Outcome outcome =
          audit({"--fixdat", "missing.dat", "--csv", "audit.csv", "collection"});
      QVERIFY2(outcome.code == 0, qPrintable(outcome.err));
      // Each broken archive adds one to the damaged and changes nothing else: Gamma is still had
      // through gamma.zip, and Delta is still missing.
      QCOMPARE(outcome.out, counts(2, 1, 3, 1, 2));
      const Outcome rebuilt = runCli(
          dir_->path(), {"catalogue", "build", "--quiet", "--output", "fixdat.db", "missing.dat"});
      QVERIFY2(rebuilt.code == 0, qPrintable(rebuilt.err));
      QCOMPARE(catalogueFiles(at("fixdat.db")), entryLines({DELTA, EPSILON, WRITER}));
      // Removed so that the second round cannot pass on the catalogue the first one built.
      QVERIFY(QFile::remove(at("fixdat.db")));
      // The row names the catalogue file the member claims to be, with its category, beside the
      // place it was found.
      QVERIFY(fixture::readFile(at("audit.csv"))
                  .contains(("Damaged," + at("collection/rot/Delta.zip") + "#" + DELTA.name + "," +
                             DELTA.name + ",Games,")
                                .toUtf8()));
    }
  }

  // An archive over the size limit is not opened, as in a sort: the output
  // names it, and its files count as missing. A larger limit opens it.
  void archiveOverTheLimitIsNotOpened() {
    // The filler is 1200 * 1024 = 1,228,800 bytes, which puts the archive over 1 MB but under the
    // 2 MB the second audit allows.
    QVERIFY(fixture::makeArchive(
        at("collection/big.zip"),
        {{WRITER.name, WRITER.content}, {"filler.bin", QByteArray(1200 * 1024, 'f')}}, "zip",
        true));
    QCOMPARE(audit({"collection"}).out, "Not opened (archive over 1 MB): " +
                                            at("collection/big.zip") + "\n" + counts(2, 1, 3, 1));
    // Once the archive is opened, Writer moves from missing to had. The filler does not raise the
    // unknown count, which stays at the one false Delta.
    QCOMPARE(audit({"--max-archive-size", "2", "collection"}).out, counts(3, 1, 2, 1));
  }

  // Run in process because the quiet output gives totals only.
  void perCategory() {
    tw::Database database(at("catalogue.db"));
    tw::AuditOptions options;
    options.folders = QStringList{at("collection")};
    tw::Audit audit(database, options);
    audit.run();
    const std::vector<tw::AuditCategory> categories = audit.categories();
    // The categories come sorted by name, not in the order of the DATs, where the games came
    // first. The unknown file belongs to neither and adds no third category.
    QCOMPARE(categories.size(), std::size_t(2));
    QCOMPARE(categories[0].name, QStringLiteral("Applications"));
    QCOMPARE(categories[0].catalogue_files, 1);
    QCOMPARE(categories[0].missing, 1);
    QCOMPARE(categories[1].name, QStringLiteral("Games"));
    QCOMPARE(categories[1].have, 2);
    QCOMPARE(categories[1].misnamed, 1);
    // The games add up: 2 had, 1 misnamed and 2 missing make the 5 in the catalogue.
    QCOMPARE(categories[1].catalogue_files, 5);
    QCOMPARE(categories[1].missing, 2);
  }

  void unusableArguments_data() {
    QTest::addColumn<QStringList>("args");
    // A word the error message must hold, so that a row cannot pass by failing for some other
    // reason.
    QTest::addColumn<QString>("mentioned");
    QTest::newRow("no folder") << QStringList{} << "folder";
    QTest::newRow("folder missing") << QStringList{"absent"} << "absent";
    QTest::newRow("unknown option") << QStringList{"--bogus", "collection"} << "bogus";
    QTest::newRow("not a game format") << QStringList{"--format", "doc", "collection"} << "doc";
    QTest::newRow("not a size") << QStringList{"--max-archive-size", "lots", "collection"}
                                << "lots";
    QTest::newRow("not a language code")
        << QStringList{"--language", "english", "collection"} << "english";
    QTest::newRow("fixdat in a missing folder")
        << QStringList{"--fixdat", "nowhere/f.dat", "collection"} << "nowhere";
    QTest::newRow("catalogue missing")
        << QStringList{"--catalogue", "nope.db", "collection"} << "nope.db";
    // This file exists and can be read but is no database, unlike the one in the row above, which
    // is not there at all.
    QTest::newRow("catalogue not a database")
        << QStringList{"--catalogue", "dats/games.dat", "collection"} << "games.dat";
  }
  void unusableArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, mentioned);
    const Outcome outcome = audit(args);
    QCOMPARE(outcome.code, 2);
    // Nothing may go to standard output, where a script could take it for the result of an audit.
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.contains(mentioned), qPrintable(outcome.err));
  }
};

// Gives a main without a graphical application, so the tests need no display. The moc output is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestAudit)
#include "test_audit.moc"
