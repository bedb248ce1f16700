// The sort command tried as a user would: a real program, real folders and a
// real catalogue.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstring>
#include <memory>

#include "support/process.h"
#include "support/sort_fixture.h"

using fixture::CatalogueFile;
using fixture::CatalogueGame;

namespace {

// The folder comes from the build as a string literal, which the compiler joins to the file name,
// so these tests run the program just built and not one found on the search path.
const QString CLI = QStringLiteral(TAPEWRIGHT_BINARY_DIR "/tapewright-cli");
// The contents are what the catalogue recognises, not the file names: init enters these bytes in
// it, so in/m.tap holding them is sorted under MANIC_NAME.
const QByteArray MANIC = "manic miner tape image";
const QByteArray ALPHA = "alpha contents";
// Doubles as the path of an obstacle: exitStatusAndReport puts a folder here to make the copy
// fail.
const QString MANIC_NAME = QStringLiteral("Manic Miner (1983)(Bug-Byte).tap");

// What the command prints at the end: the two totals, then a count under each
// heading (sorted, already in place, duplicates, left out by a filter,
// unknown kept, failed, passed over, changed during the run).
QString summary(int sorted, int skipped, const QList<int>& counts) {
  // The position of a heading is the position of its count in `counts`, so the order here must
  // match both the program's output and the lists the tests pass. The loop below runs over
  // `counts`, which may therefore be shorter than this array but never longer.
  const char* const headings[] = {"known, sorted",        "already in place",      "duplicates",
                                  "left out by a filter", "unknown, kept",         "failed",
                                  "passed over",          "changed during the run"};
  // summary(2, 0, {1, 0, 0, 0, 1, 0, 0, 0}) starts with "Files sorted: 2" and "Files skipped: 0",
  // followed by eight indented lines, among them "  known, sorted: 1" and "  unknown, kept: 1".
  QString text = QStringLiteral("Files sorted: %1\nFiles skipped: %2\n").arg(sorted).arg(skipped);
  for (int i = 0; i < counts.size(); ++i)
    text += QStringLiteral("  %1: %2\n").arg(QLatin1String(headings[i])).arg(counts.at(i));
  return text;
}

using fixture::Outcome;

// The report's path from the command's output; empty when it names none.
QString reportIn(const QString& out) {
  const int at = out.indexOf(QStringLiteral("Report: "));
  if (at < 0) return {};
  // The label is eight characters long, so the path starts at `at + 8`. It is cut at the line end
  // and not at a blank, because the report's own name holds one before "report.log".
  return out.mid(at + 8).section(QLatin1Char('\n'), 0, 0);
}

// The processes whose parent is `parent` and, when `argument` is given, whose
// first few arguments hold it.
QList<pid_t> childrenOf(qint64 parent, const QByteArray& argument = {}) {
  QList<pid_t> children;
  // Only the folders of /proc whose whole name is a number are processes; the conversion's success
  // flag sorts out the rest.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    const QByteArray stat = fixture::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Counting from the last parenthesis, "412 (7z) R 400 ..." leaves "R 400 ...", so field 0 is
    // the state and field 1 the parent. A process can end between the listing and this read; an
    // empty stat splits into a single field, and the size test drops it before field 1 is touched.
    if (fields.size() < 2 || fields.at(1).toLongLong() != parent) continue;
    const QList<QByteArray> arguments =
        fixture::readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    // Arguments in cmdline are separated by zero bytes. The comparison is with whole arguments, so
    // "e" matches the 7z command of that name but not a word containing the letter, and looking at
    // the first three alone keeps a later file name from matching.
    if (argument.isEmpty() || arguments.mid(0, 3).contains(argument)) children << pid;
  }
  return children;
}

// A Unix socket file at `path`; it stays while the returned descriptor is open.
int bindSocket(const QString& path) {
  const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  // The path must leave room for a closing zero byte, so one that fills sun_path completely is
  // refused too. The structure was zeroed above, which is why memcpy needs to add no terminator.
  if (handle < 0 || native.size() >= int(sizeof address.sun_path)) return -1;
  std::memcpy(address.sun_path, native.constData(), native.size());
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return handle;
}

// A tar archive holding one member of `size` zero bytes; the member's data is
// a hole, so the archive takes no room on the disk.
bool writeSparseTar(const QString& path, const QByteArray& member, qint64 size) {
  // One header block of 512 bytes. Each replace below puts in as many bytes as it takes out, which
  // keeps the later offsets right, and the fields written one byte short keep a zero as their
  // terminator. The member name must fit the 100 bytes before the next field.
  QByteArray header(512, '\0');
  header.replace(0, member.size(), member);
  header.replace(100, 7, "0000644");
  header.replace(108, 7, "0000000");
  header.replace(116, 7, "0000000");
  // The size is written as eleven octal digits: 3500000000 becomes 32047341400. From 8 GiB on, a
  // twelfth digit would lengthen the header to 513 bytes, and the check on the written length at
  // the end would return false.
  header.replace(124, 11, QByteArray::number(size, 8).rightJustified(11, '0'));
  header.replace(136, 11, "00000000000");
  header[156] = '0';
  header.replace(257, 6, QByteArray("ustar\0", 6));
  header.replace(263, 2, "00");
  // The checksum is taken over the header with its own eight bytes counted as blanks, so they must
  // be set before the sum and replaced after it. Any field changed after this point would make the
  // sum wrong.
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  // The cast keeps bytes above 127, as in a name that is not ASCII, from being added as negative
  // numbers where char is signed.
  for (const char byte : header) sum += static_cast<unsigned char>(byte);
  // Six octal digits and a zero byte are written over the first seven blanks; the eighth blank
  // stays, as the format has it.
  header.replace(148, 7, QByteArray(QByteArray::number(sum, 8).rightJustified(6, '0') + '\0'));
  QFile file(path);
  if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly)) return false;
  // After the header come the data, rounded up to whole blocks of 512, and two empty blocks that
  // end the archive. For 3500000000 bytes the data take 3500000256, and the file is 3500001792
  // bytes long. Growing it with resize instead of writing zeros is what leaves the hole.
  return file.write(header) == 512 && file.resize(512 + (size + 511) / 512 * 512 + 1024);
}

// A zip holding one stored member of `size` zero bytes under a made-up CRC-32;
// the member's data is a hole, so the archive takes no room on the disk.
bool writeSparseZip(const QString& path, const QByteArray& member, quint32 size, quint32 crc) {
  // Zip numbers are stored lowest byte first whatever the machine: le32(0x04034b50) gives the
  // bytes 50 4b 03 04, the "PK" mark at the start of a local header.
  const auto le16 = [](quint16 value) {
    QByteArray bytes;
    bytes.append(char(value & 0xff)).append(char(value >> 8));
    return bytes;
  };
  const auto le32 = [&](quint32 value) -> QByteArray {
    return le16(value & 0xffff) + le16(value >> 16);
  };
  // The 26 bytes that the local header and the central entry have in common: version, flags,
  // method, time, date, CRC-32, both sizes, and the lengths of name and extra field. Method 0
  // means stored, so the packed and unpacked sizes are the same number.
  const QByteArray common = le16(10) + le16(0) + le16(0) + le16(0) + le16(0) + le32(crc) +
                            le32(size) + le32(size) + le16(member.size()) + le16(0);
  const QByteArray local = le32(0x04034b50) + common + member;
  // The last four-byte zero is the offset of the local header, which is right only because that
  // header opens the file.
  const QByteArray central = le32(0x02014b50) + le16(10) + common + le16(0) + le16(0) + le16(0) +
                             le32(0) + le32(0) + member;
  // The central directory follows the member's data. The sum is held in 32 bits, so header and
  // data together must stay below 4 GiB: with the name "huge.tap" the local header is 38 bytes,
  // and 3500000000 bytes of data put the directory at 3500000038.
  const quint32 central_at = quint32(local.size()) + size;
  const QByteArray end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1) +
                         le32(central.size()) + le32(central_at) + le16(0);
  QFile file(path);
  if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly)) return false;
  // Seeking past the end and writing there leaves the gap as a hole that reads as zeros. The
  // CRC-32 in the headers is the caller's and need not be that of the data.
  return file.write(local) == local.size() && file.seek(central_at) &&
         file.write(central + end) == central.size() + end.size();
}

}  // namespace

// Qt Test runs init before and cleanup after every test function, and again for each row of a
// _data function, so each case has a folder and catalogue of its own in dir_. A test lays out
// files with at(), runs the program with that folder as its working directory, and then checks
// exit status, both output streams and the files left. sort() hands back a finished run; startIn()
// gives a live process, for tests that send signals or set their own time limit.
class TestCliSort : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;

  // Valid only between init and cleanup, while dir_ is set. Arguments given to the program may
  // stay relative, but expected output often needs this absolute form, since the sort prints its
  // inputs that way.
  QString at(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

  // Returns without waiting for the program, so the caller must wait for it to start before using
  // its process id. The caller owns the process and has to see to its end.
  void startIn(QProcess& process, const QStringList& args, const QString& program = CLI) const {
    process.setWorkingDirectory(dir_->path());
    process.start(program, QStringList{QStringLiteral("sort")} + args);
  }

  Outcome sort(const QStringList& args, const QString& program = CLI) const {
    return fixture::runProgram(program, QStringList{QStringLiteral("sort")} + args, dir_->path());
  }

  // The build folder holds a catalogue, so the program there is a portable
  // copy: started elsewhere, it writes its report beside itself and leaves
  // the working folder alone. Takes the report away again.
  void checkReportBesideProgram(const QString& report) const {
    // A failing check here returns from this helper only, and the calling test then runs on
    // although it is marked as failed. Call it last: it deletes the report and the records, so
    // whatever a test reads from them must be read before.
    QCOMPARE(QFileInfo(report).path(), QStringLiteral(TAPEWRIGHT_BINARY_DIR "/logs"));
    QVERIFY(report.endsWith(QStringLiteral(" report.log")));
    // Taking the four characters of ".log" off the report's path and adding ".jsonl" gives the
    // records' path. Both files lie in the build folder, which cleanup does not empty, so they are
    // removed here.
    QVERIFY(QFile::remove(report));
    // Its records lie beside it.
    QVERIFY(QFile::remove(report.chopped(4) + QStringLiteral(".jsonl")));
    for (const char* folder : {"logs", "_temp"}) QVERIFY(!QFileInfo::exists(at(folder)));
  }

  // The option goes at the end, so arguments that stop at an option still waiting for its value
  // must not pass through here: that option would be followed by "--catalogue".
  static QStringList withCatalogue(const QStringList& args) {
    return args + QStringList{QStringLiteral("--catalogue"), QStringLiteral("catalogue.db")};
  }

 private slots:
  // When a check in init fails, Qt Test does not run the test function, so the tests can rely on
  // the folder and the catalogue being there.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(fixture::writeSharedCrcCatalogue(at(QStringLiteral("catalogue.db")), MANIC, ALPHA));
  }

  // Destroying the QTemporaryDir deletes the folder with everything in it. This runs after a
  // failed test too.
  void cleanup() { dir_.reset(); }

  void helpText() {
    const Outcome outcome = sort({QStringLiteral("--help")});
    QCOMPARE(outcome.code, 0);
    QVERIFY2(outcome.out.startsWith(QStringLiteral("Usage: tapewright-cli sort [--settings FILE] "
                                                   "[--input DIR]... [--output DIR]")),
             qPrintable(outcome.out));
    for (const char* option : {"--catalogue DB", "--dry-run", "--quiet", "Exit status"})
      QVERIFY(outcome.out.contains(QLatin1String(option)));
    QCOMPARE(outcome.err, QString());
  }

  // Each row holds one thing wrong and a word the error message must contain. The files under "in"
  // that the rows refer to are made by the test function below.
  void unusableInputIsRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings");  // written as settings.json when not empty
    QTest::addColumn<QString>("mentioned");
    const QStringList input{"--input", "in"};
    QTest::newRow("unknown option") << withCatalogue(input + QStringList{"--bogus"}) << ""
                                    << "bogus";
    QTest::newRow("stray argument") << withCatalogue(input + QStringList{"stray"}) << ""
                                    << "stray";
    // Built without withCatalogue, so that "--input" really is the last argument.
    QTest::newRow("option without its value") << QStringList{"--input"} << ""
                                              << "input";
    QTest::newRow("no input folder") << withCatalogue({}) << ""
                                     << "input";
    QTest::newRow("input folder missing") << withCatalogue({"--input", "absent"}) << ""
                                          << "absent";
    QTest::newRow("settings file missing")
        << withCatalogue(input + QStringList{"--settings", "nope.json"}) << ""
        << "nope.json";
    QTest::newRow("settings not JSON") << withCatalogue(input) << "{\"include_hacks\": "
                                       << "JSON";
    QTest::newRow("settings value of the wrong type")
        << withCatalogue(input) << "{\"include_hacks\": \"no\"}"
        << "include_hacks";
    QTest::newRow("unknown placeholder in a pattern")
        << withCatalogue(input) << "{\"output_folder_structure\": \"{TOSECName}\"}"
        << "TOSECName";
    // in/junk.tap is a plain file, so no folder can be made beneath it, whatever rights the user
    // has.
    QTest::newRow("output cannot be created")
        << withCatalogue(input + QStringList{"--output", "in/junk.tap/out"}) << ""
        << "in/junk.tap/out";
    QTest::newRow("catalogue missing") << input + QStringList{"--catalogue", "nope.db"} << ""
                                       << "nope.db";
    // The file exists but holds 4096 letters "j", which separates this case from the missing
    // catalogue above and from the next one, a file of no bytes at all.
    QTest::newRow("catalogue not a database")
        << input + QStringList{"--catalogue", "in/junk.tap"} << ""
        << "junk.tap";
    QTest::newRow("catalogue without tables")
        << input + QStringList{"--catalogue", "in/empty.tap"} << ""
        << "empty.tap";
  }
  void unusableInputIsRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, settings);
    QFETCH(QString, mentioned);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/junk.tap")), QByteArray(4096, 'j')));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/empty.tap")), QByteArray()));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    if (!settings.isEmpty())
      QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")), settings.toUtf8()));
    // Taken once all the inputs are written and compared after the run, so a refusal that had
    // already made an output, report or scratch folder here would show up as a difference.
    const QStringList before = fixture::treeSnapshot(dir_->path());
    const Outcome outcome = sort(args);
    QCOMPARE(outcome.code, 2);
    QCOMPARE(outcome.out, QString());
    // A single line end means one message of one line; a usage text or a second complaint after it
    // would fail.
    QCOMPARE(outcome.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(outcome.err.contains(mentioned), qPrintable(outcome.err));
    QCOMPARE(fixture::treeSnapshot(dir_->path()), before);
  }

  void sortsAndSummarises() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    QCOMPARE(outcome.code, 0);
    const QString report = reportIn(outcome.out);
    // The report's name cannot be known beforehand, so the path found in the output is put back
    // into the expected text. That pins down every other character, including the order of the
    // lines; where the path leads is checked separately by checkReportBesideProgram.
    QCOMPARE(outcome.out, summary(1, 0, {1, 0, 0, 0, 0, 0, 0, 0}) + QStringLiteral("Report: ") +
                              report + QStringLiteral("\nRecords: ") + report.chopped(4) +
                              QStringLiteral(".jsonl\n"));
    QCOMPARE(outcome.err, QString());
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), QStringList{MANIC_NAME});
    checkReportBesideProgram(report);
  }

  void settingsFileWithOverrides() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("other/o.tap")), MANIC));
    // The input and output folders set here are both given again on the command line, while the
    // folder structure is not. The result therefore has to be out/Bug-Byte/ and the file: the
    // folder from the options, the layout from the settings.
    QVERIFY(fixture::writeFile(at(QStringLiteral("my settings.json")),
                               R"({"input_locations": ["other"], "output_location": "elsewhere",
                                   "output_folder_structure": "{Publisher}",
                                   "patterns": ["/{TOSECName}"]})"));
    const Outcome outcome = sort(withCatalogue(
        {"--settings", "my settings.json", "--input", "in", "--output", "out", "--quiet"}));
    QCOMPARE(outcome.code, 0);
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), QStringList{"Bug-Byte/" + MANIC_NAME});
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("elsewhere"))));
    QVERIFY(QFileInfo::exists(at(QStringLiteral("other/o.tap"))));
  }

  // Expected summaries are built in the rows because the test function's own variable `summary`
  // hides the helper of that name. In the first row the total of 2 is one known file and one
  // unknown file kept; in the second the failed file counts as skipped and turns the exit status
  // into 3.
  void exitStatusAndReport_data() {
    QTest::addColumn<bool>("unknown_file");
    QTest::addColumn<bool>("failing_copy");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("summary");
    QTest::newRow("unknown file: report, no failure")
        << true << false << 0 << summary(2, 0, {1, 0, 0, 0, 1, 0, 0, 0});
    QTest::newRow("failed copy") << false << true << 3 << summary(0, 1, {0, 0, 0, 0, 0, 1, 0, 0});
  }
  void exitStatusAndReport() {
    QFETCH(bool, unknown_file);
    QFETCH(bool, failing_copy);
    QFETCH(int, code);
    QFETCH(QString, summary);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    if (unknown_file) QVERIFY(fixture::writeFile(at(QStringLiteral("in/Foo.tap")), "foo"));
    // A folder already standing at the path the sorted file should get makes the copy fail. Unlike
    // a folder without write permission, this also works when the tests run as root.
    if (failing_copy) QVERIFY(QDir().mkpath(at(QStringLiteral("out/") + MANIC_NAME)));
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    QCOMPARE(outcome.code, code);
    QVERIFY2(outcome.out.startsWith(summary + QStringLiteral("Report: ")), qPrintable(outcome.out));
    checkReportBesideProgram(reportIn(outcome.out));
  }

  // A run that deletes its sources says how many, and the report lists them.
  void deletedSourcesAreCountedAndListed() {
    // Two files with the same contents: one is sorted and the other is a duplicate, and with the
    // setting below both sources go, hence one duplicate but two sources deleted.
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/copy/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")),
                               R"({"delete_source_files": true})"));
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    QCOMPARE(outcome.code, 0);
    QVERIFY2(outcome.out.contains(QStringLiteral("  duplicates: 1\n")) &&
                 outcome.out.contains(QStringLiteral("  sources deleted: 2\n")),
             qPrintable(outcome.out));
    // Read before checkReportBesideProgram takes the report away.
    const QString report = QString::fromUtf8(fixture::readFile(reportIn(outcome.out)));
    // The blank line after the second path closes the expected text, so a third file in the list
    // would fail the check, as would the two in the other order.
    QVERIFY2(report.contains(QStringLiteral("Sources deleted: 2\n--------------------\n") +
                             at(QStringLiteral("in/m.tap")) + QLatin1Char('\n') +
                             at(QStringLiteral("in/copy/m.tap")) + QStringLiteral("\n\n")),
             qPrintable(report));
    checkReportBesideProgram(reportIn(outcome.out));
  }

  // An archive member is written "archive#member" by identify, by a dry run
  // and in the sort's records alike.
  void membersAreNamedAlikeEverywhere() {
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.zip")),
                                 {{"dir/m.tap", MANIC}, {"notes.txt", "n"}}));
    const QString member = QStringLiteral("in/pack.zip#dir/m.tap");
    const Outcome identified =
        fixture::runProgram(CLI, withCatalogue({"identify", "in/pack.zip"}), dir_->path());
    QVERIFY2(identified.out.endsWith(QLatin1Char('\t') + member + QLatin1Char('\n')),
             qPrintable(identified.out));
    // The dry run comes before the real one, while "out" is still absent and nothing in it can
    // affect the plan.
    const Outcome dry =
        sort(withCatalogue({"--input", "in", "--output", "out", "--dry-run", "--quiet"}));
    // The sort walks its inputs as absolute paths.
    QVERIFY2(dry.out.startsWith(at(member) + QStringLiteral(" --> ")), qPrintable(dry.out));
    const Outcome sorted = sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    // The records are one JSON object a line, so reading the first line is enough. Archive and
    // member are separate values there, and joining them with "#" gives the form the other two
    // commands print.
    QFile records(reportIn(sorted.out).chopped(4) + QStringLiteral(".jsonl"));
    QVERIFY(records.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(records.readLine()).object();
    QCOMPARE(
        record.value("source").toString() + QLatin1Char('#') + record.value("member").toString(),
        at(member));
    records.close();
    checkReportBesideProgram(reportIn(sorted.out));
  }

  // A report that cannot be written is told, counts as a failure and leaves
  // nothing behind: a portable copy of the program whose reports folder is
  // taken by a file.
  void unwritableReport() {
    const QString program = at(QStringLiteral("program/tapewright-cli"));
    QVERIFY(QDir().mkpath(at(QStringLiteral("program"))));
    QVERIFY(QFile::copy(CLI, program));
    QVERIFY(QFile::copy(at(QStringLiteral("catalogue.db")),
                        at(QStringLiteral("program/tapewright.db"))));
    // A file where the program needs a folder, so the report cannot be created. The sort itself
    // still succeeds, which is why one file is counted as sorted although the exit status is 3.
    QVERIFY(fixture::writeFile(at(QStringLiteral("program/logs")), "not a folder"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Foo.tap")), "foo"));
    const Outcome outcome =
        sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}), program);
    QCOMPARE(outcome.code, 3);
    QVERIFY2(outcome.out.startsWith(QStringLiteral("Files sorted: 1\nFiles skipped: 0\n")),
             qPrintable(outcome.out));
    QVERIFY(!outcome.out.contains(QStringLiteral("Report:")));
    QVERIFY2(outcome.err.startsWith(
                 QStringLiteral("tapewright-cli sort: the report could not be written: ")),
             qPrintable(outcome.err));
    QCOMPARE(fixture::readFile(at(QStringLiteral("program/logs"))), QByteArray("not a folder"));
  }

  void progressOnStandardError_data() {
    QTest::addColumn<bool>("quiet");
    QTest::newRow("shown") << false;
    QTest::newRow("quiet") << true;
  }
  void progressOnStandardError() {
    QFETCH(bool, quiet);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QStringList args = withCatalogue({"--input", "in", "--output", "out"});
    if (quiet) args << QStringLiteral("--quiet");
    const Outcome outcome = sort(args);
    QCOMPARE(outcome.code, 0);
    if (quiet) {
      QCOMPARE(outcome.err, QString());
      return;
    }
    // Not a terminal: plain lines, nothing redrawn.
    QVERIFY(!outcome.err.contains(QLatin1Char('\r')));
    for (const QString& label : QStringList{QStringLiteral("Loading database cache..."),
                                            "Traversing " + at(QStringLiteral("in")),
                                            QStringLiteral("Examining files... 0 of 1"),
                                            QStringLiteral("Redistributing files... 1 of 2")})
      QVERIFY2(outcome.err.contains(label), qPrintable(outcome.err));
  }

  void dryRunTouchesNothing() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Foo.tap")), "foo"));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.7z")), {{"a.tap", ALPHA}}, "7z"));
    // Deleting sources is switched on so that a dry run which obeyed it would lose files and
    // change the snapshot. Making "in" the output as well covers the plan for sorting a folder in
    // place.
    QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")),
                               R"({"delete_source_files": true, "output_location": "in"})"));
    const QStringList before = fixture::treeSnapshot(dir_->path());
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--dry-run", "--quiet"}));
    QCOMPARE(outcome.code, 0);
    // The output lies among the inputs: the run would write into "in_temp",
    // which then takes the place of "in", where the files will lie. Input
    // folders are walked as absolute paths.
    QCOMPARE(outcome.out, QStringLiteral("%1/pack.7z#a.tap --> %1/Alpha (1985)(Alpha Soft).tap\n"
                                         "%1/m.tap --> %1/Manic Miner (1983)(Bug-Byte).tap\n"
                                         "%1/Foo.tap --> %1/Unknown Files/Foo.tap\n"
                                         "Files sorted: 0\nFiles skipped: 0\n")
                              .arg(at(QStringLiteral("in"))));
    QCOMPARE(fixture::treeSnapshot(dir_->path()), before);
  }

  // Sorting a card or drive in place: its top cannot be renamed, and a
  // temporary folder on another device would take a copy of everything.
  // Refused before anything is written.
  void inPlaceSortOfAMountIsRefused_data() {
    // The column holds shell commands, which the script runs with eval in the test's folder before
    // it starts the sort.
    QTest::addColumn<QString>("mount");  // the output "card" is also the input
    QTest::addColumn<QString>("reason");
    QTest::newRow("the output is a mount point") << "mount -t tmpfs tmpfs card"
                                                 << "the top of a file system";
    QTest::newRow("the output is a bind mount") << "mkdir elsewhere && mount --bind elsewhere card"
                                                << "the top of a file system";
    // Here "card" itself stays on the ordinary file system and only the temporary folder beside it
    // is on another one, so the refusal has to give the other reason.
    QTest::newRow("its temporary folder is a mount point") << "mount -t tmpfs tmpfs card_temp"
                                                           << "lies on another file system";
  }
  void inPlaceSortOfAMountIsRefused() {
    QFETCH(QString, mount);
    QFETCH(QString, reason);
    // The trial run of unshare happens for root only. It also covers a system without the program,
    // since execute then returns a negative value, and one that forbids new namespaces.
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("unshare"),
                                              {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
      QSKIP("mounting a file system for the test needs root and unshare(1)");
    // The files are prepared outside "card" because a mount would hide whatever was there before.
    // The script copies them in after mounting, and later compares "card" with this untouched
    // original.
    QVERIFY(fixture::writeFile(at(QStringLiteral("seed/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("seed/sub/Foo.tap")), "foo"));
    QVERIFY(QDir().mkpath(at(QStringLiteral("card"))));
    QVERIFY(QDir().mkpath(at(QStringLiteral("card_temp"))));
    // The file system is mounted in a mount namespace of the script's own,
    // and goes with it.
    const QString script = QStringLiteral(
        "eval \"$1\" || exit 90\n"
        "cp -R seed/. card/ || exit 91\n"
        "\"$2\" sort --input card --output card --catalogue catalogue.db --quiet\n"
        "code=$?\n"
        "diff -r seed card >&2 || exit 92\n"
        "[ -z \"$(ls -A card_temp)\" ] || exit 93\n"
        "exit $code\n");
    // The argument after the script becomes $0 of the shell, so "sh" fills that place, the mount
    // commands are $1 and the program is $2. The script's own statuses 90 to 93 cannot be taken
    // for the refusal, which is status 2.
    const Outcome outcome =
        fixture::runProgram(QStringLiteral("unshare"),
                            {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                             script, QStringLiteral("sh"), mount, CLI},
                            dir_->path());
    QVERIFY2(outcome.code == 2, qPrintable(QString::number(outcome.code) + outcome.err));
    QVERIFY2(outcome.err.contains(reason) && outcome.err.contains(QStringLiteral("card/sorted")),
             qPrintable(outcome.err));
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("card_old"))));
  }

  // FIFOs, sockets, devices and links to them or to nothing are never opened:
  // each is named in the report, and the run neither waits nor reads for ever.
  void filesThatAreNotRegularArePassedOver() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    // Opening a FIFO for reading waits until something opens it for writing, and nothing here
    // does. One that were opened would hold the run up for good.
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("in/fifo.tap"))).constData(), 0644), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("in/fifo.zip"))).constData(), 0644), 0);
    // Beside m.tap, where a supplementary file would be.
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("in/m.txt"))).constData(), 0644), 0);
    QVERIFY(QFile::link(at(QStringLiteral("in/fifo.tap")), at(QStringLiteral("in/to-fifo.tap"))));
    // Reading through this link would never reach an end, so it tests the endless read where the
    // FIFOs test the endless wait.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), at(QStringLiteral("in/zero.tap"))));
    QVERIFY(QFile::link(at(QStringLiteral("in/gone")), at(QStringLiteral("in/nowhere.tap"))));
    const int socket = bindSocket(at(QStringLiteral("in/socket.tap")));
    QVERIFY(socket >= 0);
    const auto closeSocket = qScopeGuard([socket] { ::close(socket); });
    QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")),
                               R"({"include_supplementary_files": true})"));

    // Run as a live process so that the test sets the limit: a program still blocked after a
    // minute is killed, and the failure says why.
    QProcess process;
    startIn(process, withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    const bool ended = process.waitForFinished(60000);
    if (!ended) process.kill();
    QVERIFY2(ended, "the run blocked on an input");
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), QStringList{MANIC_NAME});
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // The six are the five other odd entries named *.tap and fifo.zip. The FIFO m.txt is not among
    // them; it must merely not block the run or reach the output, which holds the sorted tape
    // alone.
    QVERIFY2(out.contains(QStringLiteral("  passed over: 6\n")), qPrintable(out));
    QVERIFY2(!reportIn(out).isEmpty(), qPrintable(out));
    const QString report = QString::fromUtf8(fixture::readFile(reportIn(out)));
    QVERIFY2(report.contains(QStringLiteral("Files passed over: 6\n")), qPrintable(report));
    for (const char* name :
         {"fifo.tap", "fifo.zip", "to-fifo.tap", "zero.tap", "nowhere.tap", "socket.tap"}) {
      QVERIFY2(report.contains(QStringLiteral("in/%1 (not a regular file)\n").arg(name)),
               qPrintable(report));
    }
  }

  // Ctrl-C or SIGTERM ends the run within moments whatever it is doing, a
  // 7z child with it; the report is written and nothing is left half done.
  void stopIsPromptAndClean_data() {
    QTest::addColumn<QString>("busy");
    QTest::addColumn<int>("signal");
    QTest::newRow("hashing a huge file, SIGTERM") << "hashing" << int(SIGTERM);
    QTest::newRow("reading a huge tar member, SIGTERM") << "tar" << int(SIGTERM);
    QTest::newRow("7z reading a huge member, SIGTERM") << "7z" << int(SIGTERM);
    QTest::newRow("reading a huge zip member, Ctrl-C") << "zip" << int(SIGINT);
  }
  void stopIsPromptAndClean() {
    QFETCH(QString, busy);
    QFETCH(int, signal);
    // Tens of seconds of work, at the least; the files take no room.
    const qint64 huge = 3500000000;
    if (busy == QLatin1String("hashing")) {
      QFile file(at(QStringLiteral("in/huge.tap")));
      QVERIFY(QDir().mkpath(at(QStringLiteral("in"))));
      // Four times the size, 14000000000 bytes, because hashing a plain file is the quickest of
      // the four jobs to get through per byte and must still be going when the signal arrives.
      QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(huge * 4));
    } else if (busy == QLatin1String("tar")) {
      // A tar lists no CRC-32: the member is read to be hashed.
      QVERIFY(writeSparseTar(at(QStringLiteral("in/huge.tar")), "huge.tap", huge));
    } else if (busy == QLatin1String("7z")) {
      // A filter only 7z knows: the member is extracted by a 7z child. Smaller,
      // since the archive takes its full size on the disk.
      QFile file(at(QStringLiteral("src/huge.tap")));
      QVERIFY(QDir().mkpath(at(QStringLiteral("src"))));
      QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(huge / 2));
      file.close();
      QProcess seven_zip;
      seven_zip.start(QStringLiteral("7z"),
                      {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mf=ARM64"),
                       QStringLiteral("-m0=Copy"), QStringLiteral("-bd"),
                       at(QStringLiteral("in/huge.7z")), file.fileName()});
      QVERIFY(seven_zip.waitForFinished(120000) && seven_zip.exitCode() == 0);
      QVERIFY(file.remove());
    } else {
      // A CRC-32 the catalogue lists twice: the member is read to be hashed.
      QVERIFY(writeSparseZip(at(QStringLiteral("in/huge.zip")), "huge.tap", quint32(huge),
                             fixture::crc32Of(ALPHA).toUInt(nullptr, 16)));
    }
    // Members of any size are read here.
    QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")),
                               R"({"max_archive_size": 10000, "max_member_size": 100000})"));
    QProcess process;
    // Started without "--quiet", since the loop below learns from the progress on standard error
    // when the examining has begun.
    startIn(process, withCatalogue({"--input", "in", "--output", "out"}));
    QVERIFY(process.waitForStarted());
    const auto stopAll = qScopeGuard([&] {
      for (const pid_t child : childrenOf(process.processId())) ::kill(child, SIGKILL);
      process.kill();
      process.waitForFinished();
    });
    QByteArray progress;
    // Waits at most 100 ms at a time and then takes what standard error holds. The loop also ends
    // when the program does, so an early failure does not hang the test.
    while (!progress.contains("Examining files...") && process.state() == QProcess::Running) {
      process.waitForReadyRead(100);
      progress += process.readAllStandardError();
    }
    // Kept outside the loop because the same process ids are looked up again after the stop.
    QList<pid_t> children;
    QElapsedTimer busy_for;
    busy_for.start();
    // The 7z child at work, or a moment of hashing.
    while (busy_for.elapsed() < (busy == QLatin1String("7z") ? 30000 : 300) &&
           process.state() == QProcess::Running) {
      // The extraction, not the listing before it.
      children = childrenOf(process.processId(), "e");
      // For 7z the wait ends as soon as the extracting child is seen, with 30 seconds as the
      // limit. The other jobs have no child to watch for and simply get 300 ms.
      if (busy == QLatin1String("7z") && !children.isEmpty()) break;
      QThread::msleep(10);
    }
    QCOMPARE(process.state(), QProcess::Running);
    if (busy == QLatin1String("7z")) QVERIFY(!children.isEmpty());

    QElapsedTimer stopping;
    stopping.start();
    // The signal goes to the program alone and not to its process group, so a 7z child ends only
    // if the program sees to it.
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    // The wait is longer than the five seconds allowed, so a stop that is merely slow is reported
    // with the time it took.
    const bool ended = process.waitForFinished(10000);
    const qint64 took = stopping.elapsed();
    QVERIFY2(ended && took < 5000, qPrintable(QStringLiteral("stopped after %1 ms").arg(took)));
    // A normal exit means the program caught the signal and ended by itself. Its status is 130,
    // that is 128 plus the number of SIGINT, for SIGTERM as well.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit,
             process.readAllStandardError().right(3000).constData());
    QCOMPARE(process.exitCode(), 130);
    // Signal 0 is not delivered; the call only tells whether the process exists. A failure is
    // therefore the wanted result, and a child left as a zombie would still count as existing.
    for (const pid_t child : children) QVERIFY(::kill(child, 0) != 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(!reportIn(out).isEmpty(), qPrintable(out));
    const QByteArray report = fixture::readFile(reportIn(out));
    QVERIFY2(report.contains("The run was stopped before its end.\n"), report.constData());
    // No output file, and no scratch or staging folder left anywhere.
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), QStringList());
    // Folders whose names start with a dot are listed only with the Hidden flag; without it this
    // search could not find what it looks for. It covers the whole test folder, inputs included.
    QDirIterator it(dir_->path(), QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString folder = it.next();
      QVERIFY2(!it.fileName().startsWith(QLatin1String(".tapewright-")), qPrintable(folder));
    }
  }

  void interruptCancelsTheRun() {
    const int count = 4000;
    // Each file holds its own number, so no two are duplicates of each other, and there are enough
    // of them for the signal to arrive with work still to do.
    for (int i = 0; i < count; ++i)
      QVERIFY(fixture::writeFile(at(QStringLiteral("in/f%1.tap").arg(i)), QByteArray::number(i)));
    QProcess process;
    startIn(process, withCatalogue({"--input", "in", "--output", "out"}));
    QVERIFY(process.waitForStarted());
    QByteArray progress;
    while (!progress.contains("Examining files...") && process.state() == QProcess::Running) {
      process.waitForReadyRead(100);
      progress += process.readAllStandardError();
    }
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Fewer files in the output than in the input shows the copying was cut short, while a report
    // being named shows that the closing steps still took place.
    QVERIFY2(!reportIn(out).isEmpty(), qPrintable(out));
    // The run stopped early; the phases after the loops still ran.
    QVERIFY(fixture::filesBelow(at(QStringLiteral("out"))).size() < count);
    checkReportBesideProgram(reportIn(out));
  }
};

// Supplies a main with a QCoreApplication, so the tests need no display. The include after it
// brings in the code moc generates for the Q_OBJECT class, needed here because the class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCliSort)
#include "test_cli_sort.moc"
