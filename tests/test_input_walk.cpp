// The walk over the input folders: which locations are walked, and that
// every folder, name and archive kind it meets is either read or reported.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>
#include <cstring>
#include <memory>

#include "classes/catalogue/database.h"
#include "classes/sort/audit.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "functions/file_name_bytes.h"
#include "support/sort_fixture.h"

namespace {

// The catalogue that init() writes is built from these same bytes, so a file holding them counts
// as the game whatever it is called, as with "m.tap" or "Manic.tap" below.
const QByteArray MANIC = "manic miner tape image";
const QByteArray JSW = "jet set willy tape";
// The names a sort is expected to give: title, then year, then publisher, each of the last two in
// its own brackets, taken from the catalogue rows in init().
const QString MANIC_NAME = QStringLiteral("Manic Miner (1983)(Bug-Byte).tap");
const QString JSW_NAME = QStringLiteral("Jet Set Willy (1984)(Software Projects).tzx");

// Writes `content` under the name's own bytes, making missing folders.
bool writeRaw(const QByteArray& path, const QByteArray& content) {
  // Makes each parent in turn: for "/t/in/a.tap" first "/t", then "/t/in". The search starts at
  // index 1 so that the leading slash is not taken for a folder of no name. The result of mkdir is
  // ignored because most parents are there already; a folder that is really missing makes the open
  // below fail.
  for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
    ::mkdir(path.left(slash).constData(), 0755);
  // O_EXCL turns a name that is already there into a failure, so a test cannot quietly write over
  // one of its own files.
  const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (file < 0) return false;
  const bool written = ::write(file, content.constData(), content.size()) == content.size();
  // The close stands first so that the descriptor is released even when the write came up short.
  return ::close(file) == 0 && written;
}

// The names in a folder as the system gives them, bytes as they are.
QList<QByteArray> rawNames(const QByteArray& folder) {
  // A folder that cannot be opened gives the same empty list as an empty one; callers compare with
  // names they expect, so either case fails there.
  QList<QByteArray> names;
  DIR* listing = ::opendir(folder.constData());
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing)) {
    // The name is copied at once, since the next readdir may reuse the entry.
    const QByteArray name(entry->d_name);
    if (name != "." && name != "..") names << name;
  }
  ::closedir(listing);
  // readdir promises no order. The sort is by byte value, so expected lists must be written that
  // way: "E" (0x45) before "c" (0x63) before "n" (0x6e).
  std::sort(names.begin(), names.end());
  return names;
}

// One member in an archive that libarchive writes, in the format and with
// the filter (none when empty) of libarchive's names for them.
bool writeWithLibarchive(const QString& path, const QByteArray& format, const QByteArray& filter,
                         const QByteArray& name, const QByteArray& content) {
  // The deleters are libarchive's own, so each early return below frees the writer and the entry.
  std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(),
                                                                   archive_write_free);
  std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                               archive_entry_free);
  const QByteArray native = QFile::encodeName(path);
  // libarchive wants this order: format and filter before the open, the header before the data,
  // and the close last.
  if (archive_write_set_format_by_name(writer.get(), format.constData()) != ARCHIVE_OK)
    return false;
  if (!filter.isEmpty() &&
      archive_write_add_filter_by_name(writer.get(), filter.constData()) != ARCHIVE_OK)
    return false;
  if (archive_write_open_filename(writer.get(), native.constData()) != ARCHIVE_OK) return false;
  archive_entry_set_pathname(entry.get(), name.constData());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  // The size has to be known before the header is written, since formats such as cpio record it
  // there, ahead of the contents.
  archive_entry_set_size(entry.get(), content.size());
  // A fixed time keeps the member's date from depending on the clock.
  archive_entry_set_mtime(entry.get(), 1000000000, 0);
  // archive_write_data returns the number of bytes it took, so a short write fails the comparison.
  // The close is called here, not left to the deleter, because buffered data may be written only
  // then and the deleter would throw its result away.
  return archive_write_header(writer.get(), entry.get()) == ARCHIVE_OK &&
         archive_write_data(writer.get(), content.constData(), content.size()) == content.size() &&
         archive_write_close(writer.get()) == ARCHIVE_OK;
}

// The calling thread without the capabilities that let root read any
// folder, while this lives: the walk runs on the calling thread.
class WithoutReadingAnyFolder {
 public:
  WithoutReadingAnyFolder() {
    // Version 3 of the interface describes 64 capabilities in two structures of 32 bits each,
    // which is why the arrays here have two elements.
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    // A pid of 0 stands for the calling thread.
    header_.pid = 0;
    // When the present state cannot be read, nothing is lowered and the destructor has nothing to
    // put back.
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    // Both capabilities have numbers below 32, so both bits lie in the first structure. Only the
    // effective set is cleared; the permitted set keeps them, and that is what allows the
    // destructor to raise them again. For an ordinary user the bits are clear already and the call
    // changes nothing.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutReadingAnyFolder() {
    // Runs only after a lowering that succeeded, and puts back the whole state read in the
    // constructor.
    if (lowered_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would also restore on its end, giving the thread its capabilities back while the first
  // guard still lives.
  WithoutReadingAnyFolder(const WithoutReadingAnyFolder&) = delete;
  WithoutReadingAnyFolder& operator=(const WithoutReadingAnyFolder&) = delete;

 private:
  // Kept as a member because the destructor must pass the same version and thread as the
  // constructor did.
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool lowered_ = false;
};

}  // namespace

// Each test writes its input below a fresh work folder, runs a sort, a listing or an audit against
// a small catalogue of two games, and then checks three things together: the files on disk, the
// counts, and the text of the errors. The last matters most here, since a place that was passed
// over without a word would leave the other two looking plausible.
class TestInputWalk : public QObject {
  Q_OBJECT

  std::unique_ptr<fixture::WorkFolder> work_;
  // Declared after work_, so that it is also destroyed before the folder its file lies in.
  std::unique_ptr<tw::Database> db_;

  QString at(const QString& relative) const { return work_->at(relative); }
  // Joined as bytes, not as text, so that a relative part that is not valid UTF-8 reaches the
  // system unchanged.
  QByteArray rawAt(const QByteArray& relative) const {
    return QFile::encodeName(work_->path()) + '/' + relative;
  }

  // The inputs are written relative to the work folder, as in "in" or "in/sub/..".
  tw::SortOptions options(const QStringList& inputs) const {
    return fixture::sortOptionsBelow(work_->path(), inputs);
  }
  // The sorter is handed back after its run because the tests read its counts, errors and dropped
  // inputs.
  std::unique_ptr<tw::Sorter> sort(const tw::SortOptions& run_options) {
    return fixture::runSort(*db_, run_options);
  }

  QStringList sorted() const { return fixture::filesBelow(at(QStringLiteral("sorted"))); }

 private slots:
  // Called once, ahead of the first test, so that each file name the tests turn into text or back
  // is handled under the same setting.
  void initTestCase() { tw::keepFileNameBytes(); }

  // QtTest calls this before each data row, not just before each test, so a row never meets files
  // that the row before it moved or deleted.
  void init() {
    work_ = std::make_unique<fixture::WorkFolder>();
    QVERIFY(work_->isValid());
    // The catalogue file has to be complete before the database is opened on it below. The second
    // game names "tzx" as its type and the first leaves the type at its default, which the
    // expected names show as ".tap".
    QVERIFY(fixture::writeCatalogue(at(QStringLiteral("catalogue.db")),
                                    {{1,
                                      "Manic Miner",
                                      "Bug-Byte",
                                      "1983",
                                      "Arcade Game - Action",
                                      {fixture::CatalogueFile{MANIC}}},
                                     {2,
                                      "Jet Set Willy",
                                      "Software Projects",
                                      "1984",
                                      "Arcade Game - Action",
                                      {fixture::CatalogueFile{JSW, "tzx"}}}}));
    db_ = std::make_unique<tw::Database>(at(QStringLiteral("catalogue.db")));
  }

  void cleanup() {
    // The database goes first, since its file is inside the folder that goes next.
    db_.reset();
    work_.reset();
  }

  // Each place is walked once, however it is written: every file is sorted
  // once, its sources go, and the structure kept is that below the outer
  // folder.
  void overlappingInputsAreWalkedOnce_data() {
    // The rows differ in how many inputs they give, but all of them come down to the one folder
    // "in".
    QTest::addColumn<QStringList>("inputs");
    QTest::newRow("folder, with separator, subfolder") << QStringList{"in", "in/", "in/sub"};
    QTest::newRow("subfolder first") << QStringList{"in/sub", "in"};
    QTest::newRow("dot segments") << QStringList{"in/sub/..", "in/./sub"};
    QTest::newRow("through a link") << QStringList{"link", "in/sub"};
  }
  void overlappingInputsAreWalkedOnce() {
    QFETCH(QStringList, inputs);
    // Three things to sort: a known file at the top, an unknown one in the subfolder, and a known
    // one inside an archive there.
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Manic.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/sub/b.tap")), "unknown beta"));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/sub/pack.zip")), {{"j.tzx", JSW}}));
    QVERIFY(QFile::link(at(QStringLiteral("in")), at(QStringLiteral("link"))));
    tw::SortOptions run_options = options(inputs);
    run_options.delete_source_files = true;
    // With the structure kept, the path of the unknown file tells which folder was taken as its
    // root. "Unknown Files/sub/b.tap" means "in", even in the row that gives "in/sub" first.
    run_options.retain_relative_structure = true;
    const auto run = sort(run_options);
    QCOMPARE(run->errors, QString());
    QCOMPARE(run->counts.duplicates, 0);
    // Manic.tap, b.tap and the member j.tzx, each counted once; the archive itself does not count.
    QCOMPARE(run->counts.sorted + run->counts.unknown_kept, 3);
    QCOMPARE(sorted(), (QStringList{JSW_NAME, MANIC_NAME, "Unknown Files/sub/b.tap"}));
    // The archive has to be gone too, not only the loose files.
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("in"))), QStringList());
    // One location is left to walk and the others are reported: three inputs give two dropped
    // ones, two give one.
    QCOMPARE(run->dropped_inputs.size(), inputs.size() - 1);
  }

  void normalisedInputLocations() {
    QVERIFY(QDir().mkpath(at(QStringLiteral("in/sub"))));
    QVERIFY(QDir().mkpath(at(QStringLiteral("in2"))));
    // The five inputs cover one rule each. "in/sub" falls away although its outer folder comes
    // later; "in2" stays although its name begins with "in"; "in/" loses its separator;
    // "missing/../gone" is resolved although neither folder exists; "in2/." repeats "in2".
    const tw::InputLocations inputs = tw::normaliseInputLocations(
        {at("in/sub"), at("in2"), at("in/"), at("missing/../gone"), at("in2/.")});
    // What is left keeps the order in which it was given, in its shortened spelling.
    QCOMPARE(inputs.walked, (QStringList{at("in2"), at("in"), at("gone")}));
    // The dropped ones are reported as the user wrote them, as in "in2/.", each with the reason.
    QCOMPARE(inputs.dropped, (QStringList{at("in/sub") + " (inside the input folder " + at("in") +
                                              ", walked with it)",
                                          at("in2/.") + " (given twice, walked once)"}));
  }

  // An output folder that is an input folder written otherwise is sorted in
  // place, swapped with a sorted copy, never written into beside its files.
  void outputEqualToAnInputIsSortedInPlace_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("separator") << "box/";
    QTest::newRow("dot segments") << "box/../box";
    QTest::newRow("through a link") << "boxlink";
  }
  void outputEqualToAnInputIsSortedInPlace() {
    QFETCH(QString, output);
    QVERIFY(fixture::writeFile(at(QStringLiteral("box/Manic.tap")), MANIC));
    // The link is made for each row, though only the last one goes through it.
    QVERIFY(QFile::link(at(QStringLiteral("box")), at(QStringLiteral("boxlink"))));
    tw::SortOptions run_options = options({"box"});
    run_options.output_location = at(output);
    const auto run = sort(run_options);
    QCOMPARE(run->errors, QString());
    // All three spellings have to come out as the real folder, the one behind the link included;
    // the swap renames that folder and not the link.
    QCOMPARE(run->original_output_location, at(QStringLiteral("box")));
    // After the swap "box" holds only the sorted copy, and the original file is still there under
    // its old name in "box_old".
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("box"))), QStringList{MANIC_NAME});
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("box_old"))), QStringList{"Manic.tap"});
  }

  void unreadableFolderIsAFailure() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/a.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/locked/b.tap")), JSW));
    const QString locked = at(QStringLiteral("in/locked"));
    // An empty set of permissions is mode 000: the folder can be seen in its parent but not
    // listed.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // The test macros leave the function on a failure or a skip, so the permissions are put back
    // by a guard. Otherwise the work folder could not be emptied afterwards.
    const auto restore = qScopeGuard([&] {
      QFile::setPermissions(
          locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    // Built by hand instead of through sort(), so that the listing alone can be run while the
    // capabilities are lowered.
    tw::Sorter run(*db_, options({"in"}));
    QStringList found;
    {
      // The block ends the guard right after the listing, before the comparisons.
      const WithoutReadingAnyFolder guard;
      // A probe: if the locked folder still opens here, the walk would read it as well and the
      // test could show nothing.
      DIR* listing = ::opendir(QFile::encodeName(locked).constData());
      if (listing) {
        ::closedir(listing);
        QSKIP("this process reads any folder");
      }
      found = run.getInputFiles();
    }
    // The readable neighbour is still found; one locked folder does not end the walk.
    QCOMPARE(found, QStringList{at(QStringLiteral("in/a.tap"))});
    QVERIFY2(run.errors.contains(locked + "\nCould not read the folder: Permission denied"),
             qPrintable(run.errors));
    // The folder counts as one skipped entry, as the number of files in it cannot be known.
    QCOMPARE(run.files_skipped, 1);
  }

  // Any bytes survive the way from a name to a text and back; only bytes
  // outside valid UTF-8 are shown escaped.
  void namesKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    // In UTF-8 the byte 0xe9 opens a sequence of three, and the dot after it cannot continue one,
    // so the name is not valid and that byte is escaped.
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.tap") << "caf\\xe9.tap";
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.tap") << QString::fromUtf8("caf\xc3\xa9.tap");
    // U+10080: its second half is a code of the range the kept bytes take.
    QTest::newRow("beyond U+FFFF")
        << QByteArray("\xf0\x90\x82\x80") << QString::fromUtf8("\xf0\x90\x82\x80");
    // These two bytes would decode to "/" (U+002F), which UTF-8 allows in its one-byte form only.
    // They must not pass as valid.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
    // The three bytes would decode to U+D800, half of a surrogate pair, which is no character of
    // its own.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
    // The first two bytes of a sequence of three; the "a" before them is shown as it is.
    QTest::newRow("cut short") << QByteArray("a\xe2\x82") << "a\\xe2\\x82";
  }
  void namesKeepTheirBytes() {
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    // Decoding an invalid name puts replacement characters where the escapes should be, so the two
    // texts are equal just for the valid names, and the comparison yields the expected answer.
    QCOMPARE(tw::isUtf8(name), shown == QString::fromUtf8(name));
    QCOMPARE(tw::printableName(name), shown);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The way there and back is checked with Qt before version 6 only; the tests below split at
    // the same point.
    QCOMPARE(QFile::encodeName(QFile::decodeName(name)), name);
    QCOMPARE(tw::printableName(QFile::decodeName(name)), shown);
#endif
  }

  // Latin-1 names of old collections, of a file and of a folder: read under
  // their own bytes and named in the report, never passed over in silence.
  void namesNotInUtf8AreSortedUnderTheirBytes() {
    QVERIFY(writeRaw(rawAt("in/caf\xe9.tap"), MANIC));
    QVERIFY(writeRaw(rawAt("in/Espa\xf1ol/j.tzx"), JSW));
    QVERIFY(writeRaw(rawAt("in/Espa\xf1ol/d\xe9mo.tap"), "unknown demo"));
    // Neither a game nor an archive: it is expected in no count and in no line of the report,
    // although its name is not UTF-8 either.
    QVERIFY(writeRaw(rawAt("in/notes \xe9.txt"), "not a game file"));
    const auto run = sort(options({"in"}));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCOMPARE(run->counts.sorted, 2);
    QCOMPARE(run->counts.unknown_kept, 1);
    // The third entry is left out because its name is not valid text; the next check reads it as
    // bytes.
    QCOMPARE(sorted().mid(0, 2), (QStringList{JSW_NAME, MANIC_NAME}));
    QCOMPARE(rawNames(rawAt("sorted/Unknown Files")), QList<QByteArray>{"d\xe9mo.tap"});
    // Each name once: the file, the folder, and the file in the folder.
    QCOMPARE(run->errors.count(QLatin1Char('\n')), 3);
    // The line end belongs to the text searched for. Without it the folder's name would also be
    // found at the start of the line for the file inside it.
    for (const char* name :
         {"in/caf\\xe9.tap\n", "in/Espa\\xf1ol\n", "in/Espa\\xf1ol/d\\xe9mo.tap\n"})
      QVERIFY2(run->errors.contains(at(QString::fromLatin1(name))), qPrintable(run->errors));
#else
    // With Qt 6 the file and the folder are each a failure. The two games in the folder are not
    // reached and so are not counted.
    QCOMPARE(run->counts.failed, 2);
    // Whatever failed stays where it was, under its own bytes.
    QCOMPARE(rawNames(rawAt("in")),
             (QList<QByteArray>{"Espa\xf1ol", "caf\xe9.tap", "notes \xe9.txt"}));
    QVERIFY2(run->errors.contains(at(QStringLiteral("in/caf\\xe9.tap\n"))),
             qPrintable(run->errors));
    QVERIFY2(run->errors.contains(at(QStringLiteral("in/Espa\\xf1ol\n"))), qPrintable(run->errors));
#endif
  }

  // The audit walks as the sort does: a file in a folder of a Latin-1 name
  // is present, not missing.
  void auditFindsFilesInFoldersNotInUtf8() {
    // Between them the two files cover both games of the catalogue, so a walk that missed this
    // folder would report one as missing.
    QVERIFY(writeRaw(rawAt("in/Espa\xf1ol/m.tap"), MANIC));
    QVERIFY(writeRaw(rawAt("in/j.tzx"), JSW));
    tw::AuditOptions options;
    options.folders = QStringList{at(QStringLiteral("in"))};
    tw::Audit audit(*db_, options);
    audit.run();
    // Finding the files is not enough: the folder's name has to be reported with either version of
    // Qt.
    QVERIFY(!audit.errors().isEmpty());
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCOMPARE(audit.count(tw::AuditKind::Missing), 0);
#endif
  }

  // Every archive kind libarchive reads is walked into: a member of each is
  // sorted.
  void everyArchiveKindIsRead_data() {
    // The last part of the name is what differs between some rows: "pack.tar.zst" and "pack.tzst"
    // are written in the same way.
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QByteArray>("format");  // empty: a cabinet, which gcab writes
    QTest::addColumn<QByteArray>("filter");
    QTest::newRow("cpio") << "pack.cpio" << QByteArray("newc") << QByteArray();
    QTest::newRow("xar") << "pack.xar" << QByteArray("xar") << QByteArray();
    QTest::newRow("ar") << "pack.ar" << QByteArray("ar") << QByteArray();
    QTest::newRow("tar.zst") << "pack.tar.zst" << QByteArray("paxr") << QByteArray("zstd");
    QTest::newRow("tzst") << "pack.tzst" << QByteArray("paxr") << QByteArray("zstd");
    QTest::newRow("tar.lz4") << "pack.tar.lz4" << QByteArray("paxr") << QByteArray("lz4");
    // The raw format records no member name, so the "m.tap" handed to the writer is not stored
    // anywhere in the file.
    QTest::newRow("lone zst") << "m.tap.zst" << QByteArray("raw") << QByteArray("zstd");
    QTest::newRow("lone lz4") << "m.tap.lz4" << QByteArray("raw") << QByteArray("lz4");
    QTest::newRow("cab") << "pack.cab" << QByteArray() << QByteArray();
  }
  void everyArchiveKindIsRead() {
    QFETCH(QString, archive);
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, filter);
    const QString path = at(QStringLiteral("in/") + archive);
    // The folder has to exist first, since opening the archive for writing does not make it.
    QVERIFY(QDir().mkpath(at(QStringLiteral("in"))));
    if (!format.isEmpty()) {
      QVERIFY(writeWithLibarchive(path, format, filter, "m.tap", MANIC));
    } else {
      const QString gcab = QStandardPaths::findExecutable(QStringLiteral("gcab"));
      // A missing tool fails the row and does not skip it, so the cabinet kind cannot go untested
      // unnoticed.
      QVERIFY2(!gcab.isEmpty(), "gcab writes the cabinet; scripts/install-deps.sh installs it");
      // Kept outside "in", or the sort would find the loose file as well as the cabinet's member.
      QVERIFY(fixture::writeFile(at(QStringLiteral("member/m.tap")), MANIC));
      QProcess maker;
      // Started in the member's folder so that the cabinet holds the bare name "m.tap" and no
      // path.
      maker.setWorkingDirectory(at(QStringLiteral("member")));
      maker.start(gcab, {QStringLiteral("-c"), path, QStringLiteral("m.tap")});
      // Also false when the tool could not be started, as there is then nothing to wait for.
      QVERIFY(maker.waitForFinished(60000) && maker.exitCode() == 0);
    }
    const auto run = sort(options({"in"}));
    QCOMPARE(run->errors, QString());
    QCOMPARE(sorted(), QStringList{MANIC_NAME});
    QCOMPARE(run->counts.sorted, 1);
  }
};

// No window is needed, but QProcess relies on the application object that this main creates.
QTEST_GUILESS_MAIN(TestInputWalk)
#include "test_input_walk.moc"
