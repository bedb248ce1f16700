// The sort command tried as a user would: a real program, real folders and a
// real catalogue.
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/sort_fixture.h"

using fixture::CatalogueFile;
using fixture::CatalogueGame;

namespace {

const QString CLI = QStringLiteral(TAPEWRIGHT_BINARY_DIR "/tapewright-cli");
const QByteArray MANIC = "manic miner tape image";
const QByteArray ALPHA = "alpha contents";
const QString MANIC_NAME = QStringLiteral("Manic Miner (1983)(Bug-Byte).tap");

// What the command prints at the end: the two totals, then a count under each
// heading (sorted, already in place, duplicates, left out by a filter,
// unknown kept, unknown left out, failed, not examined).
QString summary(int sorted, int skipped, const QList<int>& counts) {
  const char* const headings[] = {
      "sorted",        "already in place",  "duplicates", "left out by a filter",
      "unknown, kept", "unknown, left out", "failed",     "not examined"};
  QString text = QStringLiteral("Files sorted: %1\nFiles skipped: %2\n").arg(sorted).arg(skipped);
  for (int i = 0; i < counts.size(); ++i)
    text += QStringLiteral("  %1: %2\n").arg(QLatin1String(headings[i])).arg(counts.at(i));
  return text;
}

struct Outcome {
  int code = -1;
  QString out;
  QString err;
};

}  // namespace

class TestCliSort : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;

  QString at(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

  void startIn(QProcess& process, const QStringList& args) const {
    process.setWorkingDirectory(dir_->path());
    process.start(CLI, QStringList{QStringLiteral("sort")} + args);
  }

  Outcome sort(const QStringList& args) const {
    QProcess process;
    startIn(process, args);
    Outcome outcome;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
      return outcome;
    outcome.code = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
  }

  // The build folder holds a catalogue, so the program there is a portable
  // copy: started elsewhere, it writes its report beside itself and leaves
  // the working folder alone. Takes the report away again.
  void checkReportBesideProgram(const QString& report) const {
    QCOMPARE(QFileInfo(report).path(), QStringLiteral(TAPEWRIGHT_BINARY_DIR "/logs"));
    QVERIFY(report.endsWith(QStringLiteral(" report.log")));
    QVERIFY(QFile::remove(report));
    for (const char* folder : {"logs", "_temp"}) QVERIFY(!QFileInfo::exists(at(folder)));
  }

  static QStringList withCatalogue(const QStringList& args) {
    return args + QStringList{QStringLiteral("--catalogue"), QStringLiteral("catalogue.db")};
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Alpha and Beta share a listed CRC-32, so Alpha's members are hashed.
    QVERIFY(fixture::writeCatalogue(
        at(QStringLiteral("catalogue.db")),
        {{1, "Manic Miner", "Bug-Byte", "1983", "Arcade Game - Action", {CatalogueFile{MANIC}}},
         {3, "Alpha", "Alpha Soft", "1985", "Arcade Game - Action", {CatalogueFile{ALPHA}}},
         {4,
          "Beta",
          "Beta Soft",
          "1986",
          "Arcade Game - Action",
          {CatalogueFile{"beta", "tap", fixture::crc32Of(ALPHA)}}}}));
  }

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

  void unusableInputIsRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings");  // written as settings.json when not empty
    QTest::addColumn<QString>("mentioned");
    const QStringList input{"--input", "in"};
    QTest::newRow("unknown option") << withCatalogue(input + QStringList{"--bogus"}) << ""
                                    << "bogus";
    QTest::newRow("stray argument") << withCatalogue(input + QStringList{"stray"}) << ""
                                    << "stray";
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
    QTest::newRow("output cannot be created")
        << withCatalogue(input + QStringList{"--output", "in/junk.tap/out"}) << ""
        << "in/junk.tap/out";
    QTest::newRow("catalogue missing") << input + QStringList{"--catalogue", "nope.db"} << ""
                                       << "nope.db";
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
    const QStringList before = fixture::treeSnapshot(dir_->path());
    const Outcome outcome = sort(args);
    QCOMPARE(outcome.code, 2);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(outcome.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(outcome.err.contains(mentioned), qPrintable(outcome.err));
    QCOMPARE(fixture::treeSnapshot(dir_->path()), before);
  }

  void sortsAndSummarises() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    QCOMPARE(outcome.code, 0);
    QCOMPARE(outcome.out, summary(1, 0, {1, 0, 0, 0, 0, 0, 0, 0}));
    QCOMPARE(outcome.err, QString());
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("out"))), QStringList{MANIC_NAME});
    QVERIFY(!QFileInfo::exists(at(QStringLiteral("logs"))));
  }

  void settingsFileWithOverrides() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("other/o.tap")), MANIC));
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

  void exitStatusAndReport_data() {
    QTest::addColumn<bool>("unknown_file");
    QTest::addColumn<bool>("failing_copy");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("summary");
    QTest::newRow("unknown file: report, no failure")
        << true << false << 0 << summary(2, 0, {1, 0, 0, 0, 1, 0, 0, 0});
    QTest::newRow("failed copy") << false << true << 3 << summary(0, 1, {0, 0, 0, 0, 0, 0, 1, 0});
  }
  void exitStatusAndReport() {
    QFETCH(bool, unknown_file);
    QFETCH(bool, failing_copy);
    QFETCH(int, code);
    QFETCH(QString, summary);
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    if (unknown_file) QVERIFY(fixture::writeFile(at(QStringLiteral("in/Foo.tap")), "foo"));
    if (failing_copy) QVERIFY(QDir().mkpath(at(QStringLiteral("out/") + MANIC_NAME)));
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--output", "out", "--quiet"}));
    QCOMPARE(outcome.code, code);
    QVERIFY2(outcome.out.startsWith(summary + QStringLiteral("Report: ")), qPrintable(outcome.out));
    checkReportBesideProgram(outcome.out.mid(summary.size() + 8).trimmed());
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
    for (const char* label : {"Loading database cache...", "Traversing in",
                              "Examining files... 0 of 1", "Redistributing files... 0 of 1"})
      QVERIFY2(outcome.err.contains(QLatin1String(label)), qPrintable(outcome.err));
  }

  void dryRunTouchesNothing() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/Foo.tap")), "foo"));
    QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.7z")), {{"a.tap", ALPHA}}, "7z"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")),
                               R"({"delete_source_files": true, "output_location": "in"})"));
    const QStringList before = fixture::treeSnapshot(dir_->path());
    const Outcome outcome = sort(withCatalogue({"--input", "in", "--dry-run", "--quiet"}));
    QCOMPARE(outcome.code, 0);
    // The output lies among the inputs, so the run writes into "in_temp".
    QCOMPARE(outcome.out,
             QStringLiteral("in/pack.7z#a.tap --> in_temp/Alpha (1985)(Alpha Soft).tap\n"
                            "in/m.tap --> in_temp/Manic Miner (1983)(Bug-Byte).tap\n"
                            "in/Foo.tap --> in_temp/Unknown Files/Foo.tap\n"
                            "Files sorted: 0\nFiles skipped: 0\n"));
    QCOMPARE(fixture::treeSnapshot(dir_->path()), before);
  }

  void interruptCancelsTheRun() {
    const int count = 4000;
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
    const int report = out.indexOf(QStringLiteral("\nReport: "));
    QVERIFY2(report >= 0, qPrintable(out));
    // The run stopped early; the phases after the loops still ran.
    QVERIFY(fixture::filesBelow(at(QStringLiteral("out"))).size() < count);
    checkReportBesideProgram(out.mid(report + 9).trimmed());
  }
};

QTEST_GUILESS_MAIN(TestCliSort)
#include "test_cli_sort.moc"
