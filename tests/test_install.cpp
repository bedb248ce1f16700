// The installed program: what `cmake --install` lays out, the desktop entry
// and metainfo as the desktop's own checkers see them, and a sort by the
// installed command line that keeps to the user's folders.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include "support/process.h"
#include "support/sort_fixture.h"

using fixture::CatalogueFile;

namespace {

// The desktop entry, the icon and the metainfo are all installed under this name, so the paths
// expected in layout() are built from it.
const QString APP_ID = QStringLiteral("org.zxtapewright.tapewright");
const QByteArray MANIC = "manic miner tape image";
const QByteArray ALPHA = "alpha contents";
const QString MANIC_NAME = QStringLiteral("Manic Miner (1983)(Bug-Byte).tap");

using fixture::Outcome;

// Without an environment of its own the program gets that of the test, which is enough for the
// checkers; the sorts below always pass a changed one.
Outcome run(const QString& program, const QStringList& args, const QString& folder,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  return fixture::runProgram(program, args, folder, environment, 300000);
}

// Every file and folder below `root`, relative to it.
QStringList entriesBelow(const QString& root) {
  QStringList entries;
  // Hidden entries have to be listed, as ".local" and ".cache" are exactly where a stray file
  // would turn up. Folders are listed as well, so that an empty one left behind is noticed.
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << QDir(root).relativeFilePath(it.next());
  return entries;
}

}  // namespace

// The program is installed once, into a temporary prefix, and all tests read that one tree. None
// of them may write into it: layout() compares its complete list of files, and the sort test
// compares its state before and after a run.
class TestInstall : public QObject {
  Q_OBJECT

  QTemporaryDir prefix_;

  QString installed(const QString& relative) const {
    return prefix_.path() + QLatin1Char('/') + relative;
  }

 private slots:
  // When a check fails in here, QtTest runs none of the tests, so they can take a complete
  // installation for granted.
  void initTestCase() {
    QVERIFY(prefix_.isValid());
    const Outcome outcome =
        run(QStringLiteral(TAPEWRIGHT_CMAKE_COMMAND),
            {"--install", TAPEWRIGHT_BINARY_DIR, "--prefix", prefix_.path()}, prefix_.path());
    QVERIFY2(outcome.code == 0, qPrintable(outcome.out + outcome.err));
  }

  void layout() {
    // The list is compared as a whole, so a file too many fails as surely as a missing one.
    // Whoever adds an installed file has to add it here, under the same build condition.
    QStringList expected{"bin/tapewright-cli", "share/man/man1/tapewright-cli.1",
                         "share/tapewright/README.txt"};
#ifdef TAPEWRIGHT_FULL_CATALOGUE
    // The two kinds of catalogue go to different places, so just one of these paths may be there.
    expected << "share/tapewright/tapewright.db";
#else
    expected << "share/tapewright/minified_database/tapewright.db";
#endif
#ifdef TAPEWRIGHT_GUI
    expected << "bin/tapewright"
             << "share/applications/" + APP_ID + ".desktop"
             << "share/icons/hicolor/256x256/apps/" + APP_ID + ".png"
             << "share/metainfo/" + APP_ID + ".metainfo.xml";
#endif
    // The optional entries were appended at the end, and the comparison goes by position.
    expected.sort();
    QCOMPARE(fixture::filesBelow(prefix_.path()), expected);
    // Of the expected paths only those of the programs contain "bin/".
    for (const QString& program : expected.filter(QStringLiteral("bin/")))
      QVERIFY2(QFileInfo(installed(program)).isExecutable(), qPrintable(program));
    // With warnings switched on, man reports faults in the page's markup on the error stream. That
    // is why the stream has to be empty, beyond an exit code of 0.
    const Outcome manual =
        run(QStringLiteral("man"),
            {"--warnings", "-l", installed("share/man/man1/tapewright-cli.1")}, prefix_.path());
    QCOMPARE(manual.code, 0);
    QCOMPARE(manual.err, QString());
    QVERIFY(manual.out.contains(QStringLiteral("tapewright-cli sort")));
  }

  void desktopFilesValidate_data() {
    // The paths are relative because the checkers are started in the prefix.
    QTest::addColumn<QString>("checker");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("desktop entry")
        << "desktop-file-validate" << QStringList{"share/applications/" + APP_ID + ".desktop"};
    // The check must not depend on a network connection, hence "--no-net"; "--pedantic" asks for
    // the finer remarks too.
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList{"validate", "--no-net", "--pedantic",
                                             "share/metainfo/" + APP_ID + ".metainfo.xml"};
  }
  void desktopFilesValidate() {
#ifndef TAPEWRIGHT_GUI
    // The skip leaves the function, so without the window no checker is started on files that were
    // never installed.
    QSKIP("built without the window");
#endif
    QFETCH(QString, checker);
    QFETCH(QStringList, args);
    const Outcome outcome = run(checker, args, prefix_.path());
    QVERIFY2(outcome.code == 0, qPrintable(checker + QLatin1Char(' ') + outcome.out + outcome.err));
    // desktop-file-validate prints warnings and hints without failing.
    if (checker == QLatin1String("desktop-file-validate")) QCOMPARE(outcome.out, QString());
  }

  // The installed command line started in a folder of the user's: the sort
  // writes into the output folder and the report into the state folder, and
  // nothing beside the programs, into the working folder or left in the
  // temporary folder.
  void sortKeepsToUserFolders_data() {
    // The two settings change together: the second row moves the data folder away from home and
    // puts a catalogue into it.
    QTest::addColumn<bool>("own_catalogue");
    QTest::addColumn<bool>("xdg_set");
    QTest::newRow("shipped catalogue, folders below home") << false << false;
    QTest::newRow("own catalogue, XDG folders") << true << true;
  }
  void sortKeepsToUserFolders() {
    QFETCH(bool, own_catalogue);
    QFETCH(bool, xdg_set);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString root = home.path();
    const QString work = root + QStringLiteral("/work");
    // These follow the XDG defaults below home when the variables are unset. The program has to
    // arrive at the same paths by itself.
    const QString data =
        root + (xdg_set ? QStringLiteral("/xdg/data") : QStringLiteral("/.local/share"));
    const QString state =
        root + (xdg_set ? QStringLiteral("/xdg/state") : QStringLiteral("/.local/state"));
    // A loose file with known contents, an unknown one, and a known one inside an archive; the
    // archive also makes the program unpack something.
    QVERIFY(fixture::writeFile(work + QStringLiteral("/in/m.tap"), MANIC));
    QVERIFY(fixture::writeFile(work + QStringLiteral("/in/Foo.tap"), "foo"));
    QVERIFY(fixture::makeArchive(work + QStringLiteral("/in/pack.7z"), {{"a.tap", ALPHA}}, "7z"));
    // TMPDIR points here later on. The folder starts empty, so anything found in it after the run
    // was left by the program.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/tmp")));
    if (own_catalogue) {
      // The installed catalogue is still in place in this row. The names checked at the end show
      // that the user's own one was used instead.
      QVERIFY(fixture::writeSharedCrcCatalogue(data + QStringLiteral("/tapewright/tapewright.db"),
                                               MANIC, ALPHA));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables of the session that runs the tests would otherwise send the program to the real
    // folders of that user.
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("HOME"), root);
    environment.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    if (xdg_set) {
      // XDG_CACHE_HOME stays unset in both rows, so the hash cache is expected in ".cache" below
      // home even here.
      environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/xdg/config"));
      environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
      environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    }

    // All three are taken after the setup and right before the run, so that a difference can come
    // only from the program.
    const QStringList installed_before = fixture::treeSnapshot(prefix_.path());
    const QStringList work_before = fixture::treeSnapshot(work);
    const QStringList home_before = entriesBelow(root);
    // The input "in" is relative and is found from the working folder; the output is absolute and
    // lies outside it, so the working folder must come out unchanged.
    const Outcome outcome =
        run(installed(QStringLiteral("bin/tapewright-cli")),
            {"sort", "--input", "in", "--output", root + QStringLiteral("/sorted"), "--quiet"},
            work, environment);
    QVERIFY2(outcome.code == 0, qPrintable(outcome.out + outcome.err));
    // The option lets "^" and "$" match at each line, as the report line may stand anywhere in the
    // output.
    const QRegularExpressionMatch report =
        QRegularExpression(QStringLiteral("^Report: (.+)$"), QRegularExpression::MultilineOption)
            .match(outcome.out);
    QVERIFY2(report.hasMatch(), qPrintable(outcome.out));
    const QString logs = state + QStringLiteral("/tapewright/logs");
    // The folder is compared exactly; the file's own name is left open and read from the output.
    QCOMPARE(QFileInfo(report.captured(1)).path(), logs);
    QVERIFY(QFileInfo(report.captured(1)).isFile());

    QCOMPARE(fixture::treeSnapshot(prefix_.path()), installed_before);
    QCOMPARE(fixture::treeSnapshot(work), work_before);
    QCOMPARE(entriesBelow(root + QStringLiteral("/tmp")), QStringList());
    const QStringList sorted = fixture::filesBelow(root + QStringLiteral("/sorted"));
    // The user's catalogue knows two of the three contents. The shipped one knows none of them, so
    // all three, the archive's member among them, end up as unknown.
    if (own_catalogue) {
      QCOMPARE(sorted,
               (QStringList{"Alpha (1985)(Alpha Soft).tap", MANIC_NAME, "Unknown Files/Foo.tap"}));
    } else {
      QCOMPARE(sorted.filter(QStringLiteral("Unknown Files/")).size(), 3);
    }
    // Apart from the sorted tree and the hash cache, only the report folder,
    // the report and its records are new.
    const QString records = QDir(root).relativeFilePath(report.captured(1).chopped(4) + ".jsonl");
    // Made relative to the home folder, since entriesBelow() gives its entries that way.
    const QString relative_logs = QDir(root).relativeFilePath(logs);
    for (const QString& entry : entriesBelow(root)) {
      if (home_before.contains(entry) || entry == QLatin1String("sorted") ||
          entry.startsWith(QLatin1String("sorted/")) || entry == QLatin1String(".cache") ||
          entry.startsWith(QLatin1String(".cache/tapewright")))
        continue;
      // A new folder may be a parent of the report folder: for ".local/state/tapewright/logs"
      // these are ".local", ".local/state" and ".local/state/tapewright". The slash added to the
      // entry makes it match whole folder names, so ".local/sta" would not pass.
      QVERIFY2(relative_logs.startsWith(entry + QLatin1Char('/')) || entry == relative_logs ||
                   entry == QDir(root).relativeFilePath(report.captured(1)) || entry == records,
               qPrintable(entry));
    }
  }

  // A portable copy, the command line in a folder with its catalogue, keeps
  // its reports and its hash cache beside itself: nothing goes below home or
  // into the working folder.
  void portableCopyKeepsToItsFolder() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString root = home.path();
    const QString program = root + QStringLiteral("/stick/tapewright-cli");
    const QString work = root + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/stick")));
    // The copy takes the permissions along, so the program can be started from its new place.
    QVERIFY(QFile::copy(installed(QStringLiteral("bin/tapewright-cli")), program));
    // The catalogue beside the program is what sets this copy apart from the installed one.
    QVERIFY(fixture::writeSharedCrcCatalogue(root + QStringLiteral("/stick/tapewright.db"), MANIC,
                                             ALPHA));
    QVERIFY(fixture::writeFile(work + QStringLiteral("/in/m.tap"), MANIC));
    QVERIFY(fixture::writeFile(work + QStringLiteral("/in/Foo.tap"), "foo"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
      environment.remove(QString::fromLatin1(variable));
    // This folder is deliberately not made. If it exists after the run, the program has written
    // below home.
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    const QStringList work_before = fixture::treeSnapshot(work);
    const Outcome outcome = run(
        program, {"sort", "--input", "in", "--output", root + QStringLiteral("/sorted"), "--quiet"},
        work, environment);
    QVERIFY2(outcome.code == 0, qPrintable(outcome.out + outcome.err));

    QCOMPARE(fixture::treeSnapshot(work), work_before);
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/home")));
    // The cache has to be beside the program, not merely absent from home; a run that kept none
    // would fail here.
    QVERIFY(QFileInfo(root + QStringLiteral("/stick/cache/hashes.db")).isFile());
    // The report and its records.
    QCOMPARE(QDir(root + QStringLiteral("/stick/logs")).entryList(QDir::Files).size(), 2);
  }
};

// A core application without a window is enough, as the programs under test are started as
// processes.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
